// The cost of the pinned connection of one call: a new pinned client and
// one HTTPS request to a TLS server on loopback, against the same request
// made with bare libcurl (a new handle, a full handshake, trusting the
// server's root and nothing else) in the same run, printed as the counter
// "ratio" (pinned time / bare time). Beside it, what creating the client
// alone costs, and what one reading of the system's trusted roots costs
// (which the process now pays once, not every client).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "sdk/net/http_client.h"
#include "sdk/net/ssl_pinning.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

namespace tavlin {
namespace {

using Clock = std::chrono::steady_clock;

// A TLS server on 127.0.0.1 whose root the SDK's clients trust and whose
// key is pinned. Never destroyed: it serves until the process ends.
struct LoopbackTls {
  testing::TestChain chain = testing::MakeTestChain();
  std::unique_ptr<testing::TestHttpServer> server = testing::TestHttpServer::StartTls(chain);
  net::ScopedTrustedRootForTesting trust{chain.root.get()};
  SslPinning::ScopedPinsForTesting pins{{SslPinning::ComputeSpkiHash(chain.leaf.get())}};
  std::string root_pem = chain.root.CertificatePem();
  std::string url = server->BaseUrl() + "/v1/config";

  LoopbackTls() {
    server->server().Get("/v1/config", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"dk":"dGhlLXNpZ25pbmcta2V5","meta":{"code":200}})", "application/json");
    });
  }
};

LoopbackTls& Tls() {
  static LoopbackTls* const tls = new LoopbackTls;
  return *tls;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The same GET with a new libcurl handle that trusts the test root alone.
std::size_t BareLibcurlRequest(const LoopbackTls& tls) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
  std::string body;
  curl_blob root{const_cast<char*>(tls.root_pem.data()), tls.root_pem.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(curl, CURLOPT_URL, tls.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &root);
  curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&body));
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK || status != 200) throw std::runtime_error("the bare request failed");
  return body.size();
}

std::size_t PinnedRequest(const LoopbackTls& tls) {
  net::HttpClient client(SslPinning::CreatePinnedHandler());
  client.SetTimeout(std::chrono::seconds(10));
  net::HttpRequest request;
  request.url = tls.url;
  const net::HttpResponse response = client.Send(request);
  if (response.status_code != 200) throw std::runtime_error("the pinned request failed");
  return response.body.size();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Both requests in every iteration, in turn first, so that the machine's
// load weighs on both alike; the iteration time is the pinned request's.
void BM_NewPinnedClientAndOneRequestVsBareLibcurl(benchmark::State& state) {
  const LoopbackTls& tls = Tls();
  PinnedRequest(tls);  // the one reading of the roots, before the clock runs
  BareLibcurlRequest(tls);
  double pinned = 0;
  double bare = 0;
  bool pinned_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool run_pinned = (turn == 0) == pinned_first;
      const auto start = Clock::now();
      benchmark::DoNotOptimize(run_pinned ? PinnedRequest(tls) : BareLibcurlRequest(tls));
      const double took = Seconds(Clock::now() - start);
      if (run_pinned) {
        pinned += took;
        state.SetIterationTime(took);
      } else {
        bare += took;
      }
    }
    pinned_first = !pinned_first;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["pinned_us"] = pinned / n * 1e6;
  state.counters["bare_us"] = bare / n * 1e6;
  state.counters["ratio"] = bare > 0 ? pinned / bare : 0;
}
BENCHMARK(BM_NewPinnedClientAndOneRequestVsBareLibcurl)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CreatePinnedClient(benchmark::State& state) {
  Tls();
  for (auto _ : state) {
    net::HttpClient client(SslPinning::CreatePinnedHandler());
    client.SetTimeout(std::chrono::seconds(10));
    benchmark::DoNotOptimize(client);
  }
}
BENCHMARK(BM_CreatePinnedClient)->Unit(benchmark::kMicrosecond);

// What every client paid before the roots were shared.
void BM_ReadSystemTrustedRoots(benchmark::State& state) {
  for (auto _ : state) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_set_default_paths(store);
    benchmark::DoNotOptimize(store);
    X509_STORE_free(store);
  }
}
BENCHMARK(BM_ReadSystemTrustedRoots)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavlin
