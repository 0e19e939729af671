// What the client does when taking in an answer fails for want of memory:
// the failure comes back to the caller after libcurl has ended the
// transfer (it never unwinds through libcurl's C frames), and the client
// serves the next request. This program replaces the global operator new,
// so that a test can make the large allocations of its own thread fail as
// they would when memory runs out; every other allocation is malloc's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <new>

#include "sdk/net/http_client.h"
#include "support/sdk_test.h"
#include "support/test_http_server.h"

namespace {

thread_local std::size_t failing_from = std::numeric_limits<std::size_t>::max();

// While it lives, allocations of `bytes` or more on this thread fail.
class ScopedAllocationLimit {
 public:
  explicit ScopedAllocationLimit(std::size_t bytes) { failing_from = bytes; }
  ~ScopedAllocationLimit() { failing_from = std::numeric_limits<std::size_t>::max(); }
  ScopedAllocationLimit(const ScopedAllocationLimit&) = delete;
  ScopedAllocationLimit& operator=(const ScopedAllocationLimit&) = delete;
};

}  // namespace

// Not inlined: the compiler would otherwise see malloc's memory reach
// operator delete and free, and call that a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (size >= failing_from) throw std::bad_alloc();
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace tavlin::net {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kLimit = 64 * 1024;

class HttpClientAllocationTest : public testing::SdkTest {
 protected:
  HttpClientAllocationTest() : server(testing::TestHttpServer::StartPlain()) {
    server->server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("fits", "text/plain");
    });
  }

  HttpResponse Send(HttpClient& client, const std::string& path) {
    HttpRequest request;
    request.url = server->BaseUrl() + path;
    return client.Send(request);
  }

  std::unique_ptr<testing::TestHttpServer> server;
};

TEST_F(HttpClientAllocationTest, ABodyTooLargeToHoldFailsWithTheAllocationErrorAndTheClientGoesOn) {
  server->server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(16 * kLimit, 'x'), "text/plain");
  });
  HttpClient client(std::make_unique<HttpClientHandler>());
  client.SetTimeout(10s);
  {
    ScopedAllocationLimit limit(kLimit);
    EXPECT_THROW(Send(client, "/big"), std::bad_alloc);
  }
  EXPECT_EQ(Send(client, "/small").ReadAsString(), "fits");
}

TEST_F(HttpClientAllocationTest, AHeaderTooLargeToHoldFailsWithTheAllocationErrorAndTheClientGoesOn) {
  server->server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Large", std::string(kLimit + 1024, 'h'));
  });
  HttpClient client(std::make_unique<HttpClientHandler>());
  client.SetTimeout(10s);
  {
    ScopedAllocationLimit limit(kLimit);
    EXPECT_THROW(Send(client, "/big"), std::bad_alloc);
  }
  EXPECT_EQ(Send(client, "/small").ReadAsString(), "fits");
}

}  // namespace
}  // namespace tavlin::net
