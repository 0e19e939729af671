/*
 * Downloads a certificate and its private key as two PEM texts, joins them into one object and
 * publishes that through an atomic pointer. DownloadAsync returns at once when the pointer is set;
 * otherwise a pool task runs Download, which sends both requests, checks the answers, has FromPem
 * parse and match the halves, and stores the result. Readers load the pointer without a lock, so a
 * stored holder is not freed, even when a test resets it. The mutex guards just the test overrides
 * and the list of retired holders.
 */
#include "TavlinVerify.App/certificate/ssl_certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "sdk/maker_settings.h"
#include "sdk/net/http_client.h"
#include "sdk/net/http_errors.h"

namespace tavlin::app {
namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct EvpPkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// OpenSSL keeps its errors per thread; a failed read must not leave them
// behind for the next TLS work on this pool thread.
struct ClearOpenSslErrors {
  ~ClearOpenSslErrors() { ERR_clear_error(); }
};

// An encrypted key is refused rather than asked for a password on a console.
int NoPassword(char*, int, int, void*) { return 0; }

// The BIO reads the caller's bytes in place, without a copy, so `text` must outlive it. The length
// is passed as an int, and OpenSSL takes a negative one to mean a null-terminated string, hence
// the size check before the cast.
BioPtr ReadOnlyBio(std::string_view text, const char* what) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    throw CertificateError(std::string("The ") + what + " text is too large");
  }
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) throw CertificateError(std::string("No memory to read the ") + what + " text");
  return bio;
}

// Never destroyed: the TLS listener may read the holder until the process ends.
std::atomic<const LocalCertificate*> held{nullptr};

// `mutex` guards the other three fields. `held` stays outside it, so that readers of the
// certificate take no lock.
struct Overrides {
  std::mutex mutex;
  std::optional<std::string> base_url;
  std::optional<std::chrono::milliseconds> timeout;
  std::vector<const LocalCertificate*> retired;  // forgotten by tests, still alive
};
Overrides& TestOverrides() {
  static Overrides* const overrides = new Overrides;
  return *overrides;
}

net::HttpRequest Get(std::string url) {
  net::HttpRequest request;
  request.url = std::move(url);
  return request;
}

// The answer's body as text, or the request's failure.
std::string TextOf(const async::Task<net::HttpResponse>& answer, std::string_view path) {
  // Get throws the error of a failed exchange, so the status test sees only real answers: 204
  // passes, 304 or 404 throws.
  const net::HttpResponse response = answer.Get();
  if (response.status_code < 200 || response.status_code > 299) {
    throw net::HttpRequestError(net::HttpRequestErrorKind::Unknown,
                                "Response status code does not indicate success: " +
                                    std::to_string(response.status_code) + " (GET " +
                                    std::string(path) + ").");
  }
  return response.ReadAsString();
}

void Download() {
  // Both settings are read once, so the two requests use the same host and time-out even if an
  // override changes in between.
  const std::string base_url = SslCertificate::ApplicationHostUrl();
  const std::chrono::milliseconds timeout = SslCertificate::RequestTimeout();
  // One client each: a client runs one exchange at a time, and the two
  // requests run side by side. Both are waited for before either client
  // goes, so no exchange outlives this call.
  net::HttpClient certificate_client(std::make_unique<net::HttpClientHandler>());
  net::HttpClient key_client(std::make_unique<net::HttpClientHandler>());
  certificate_client.SetTimeout(timeout);
  key_client.SetTimeout(timeout);
  const auto certificate_answer =
      certificate_client.SendAsync(Get(base_url + std::string(SslCertificate::kCertificatePath)));
  const auto key_answer = key_client.SendAsync(Get(base_url + std::string(SslCertificate::kPrivateKeyPath)));
  certificate_answer.Wait();
  key_answer.Wait();

  // The certificate's answer is examined first: when both requests failed, its error is the one
  // thrown.
  const std::string certificate_pem = TextOf(certificate_answer, SslCertificate::kCertificatePath);
  const std::string key_pem = TextOf(key_answer, SslCertificate::kPrivateKeyPath);
  auto built = std::make_unique<const LocalCertificate>(LocalCertificate::FromPem(certificate_pem, key_pem));

  // The exchange succeeds only while `held` is still null. Ownership then passes to `held`, and
  // release() keeps `built` from freeing the published object; otherwise `built` frees its own
  // copy.
  const LocalCertificate* expected = nullptr;
  // The first certificate stored stays; a download that lost a race is dropped unseen.
  if (held.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel)) built.release();
}

}  // namespace

LocalCertificate LocalCertificate::FromPem(std::string_view certificate_pem,
                                           std::string_view private_key_pem) {
  // Declared first, so it is destroyed last: the error queue is cleared after the frees below, on
  // the throwing paths too.
  const ClearOpenSslErrors clear;
  std::unique_ptr<X509, X509Deleter> certificate;
  {
    const BioPtr bio = ReadOnlyBio(certificate_pem, "certificate");
    certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr));
  }
  if (!certificate) throw CertificateError("The certificate text holds no readable PEM certificate");

  std::unique_ptr<EVP_PKEY, EvpPkeyDeleter> key;
  {
    const BioPtr bio = ReadOnlyBio(private_key_pem, "private-key");
    key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
  }
  if (!key) {
    throw CertificateError("The private-key text holds no readable unencrypted PEM private key");
  }
  // The halves come from separate requests, so each can be readable and still belong to a
  // different pair, for example when the host replaces both between the two answers.
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    throw CertificateError("The private key does not belong to the certificate's public key");
  }
  return LocalCertificate(certificate.release(), key.release());
}

// The source is left with null pointers, which the OpenSSL free functions ignore, so each
// reference is freed once.
LocalCertificate::LocalCertificate(LocalCertificate&& other) noexcept
    : certificate_(std::exchange(other.certificate_, nullptr)),
      private_key_(std::exchange(other.private_key_, nullptr)) {}

LocalCertificate::~LocalCertificate() {
  X509_free(certificate_);
  EVP_PKEY_free(private_key_);
}

async::Task<void> SslCertificate::DownloadAsync() {
  if (localCertificate() != nullptr) return async::CompletedTask();
  // What Download throws becomes the failure of the returned task; `held` is then unchanged and a
  // later call downloads again.
  return async::Run([] { Download(); });
}

// The acquire load pairs with the exchange in Download: a reader that sees the pointer also sees
// the finished certificate and key.
const LocalCertificate* SslCertificate::localCertificate() { return held.load(std::memory_order_acquire); }

std::string SslCertificate::ApplicationHostUrl() {
  Overrides& overrides = TestOverrides();
  std::lock_guard lock(overrides.mutex);
  return overrides.base_url ? *overrides.base_url : std::string(maker::kApplicationHostUrl);
}

std::chrono::milliseconds SslCertificate::RequestTimeout() {
  Overrides& overrides = TestOverrides();
  std::lock_guard lock(overrides.mutex);
  return overrides.timeout.value_or(kRequestTimeout);
}

SslCertificate::ScopedApplicationHostForTesting::ScopedApplicationHostForTesting(
    std::string base_url, std::optional<std::chrono::milliseconds> timeout) {
  Overrides& overrides = TestOverrides();
  std::lock_guard lock(overrides.mutex);
  // The replaced values are kept for the destructor, so nested scopes must end in reverse order:
  // with A outside B, ending B brings A back. An absent `timeout` also replaces an outer scope's
  // value, giving the usual 30 seconds.
  previous_url_ = std::exchange(overrides.base_url, std::move(base_url));
  previous_timeout_ = std::exchange(overrides.timeout, timeout);
}

SslCertificate::ScopedApplicationHostForTesting::~ScopedApplicationHostForTesting() {
  Overrides& overrides = TestOverrides();
  std::lock_guard lock(overrides.mutex);
  overrides.base_url = std::move(previous_url_);
  overrides.timeout = previous_timeout_;
}

// The retired list keeps the old holder reachable instead of freeing it under a reader.
void SslCertificate::ResetForTesting() {
  Overrides& overrides = TestOverrides();
  std::lock_guard lock(overrides.mutex);
  if (const LocalCertificate* old = held.exchange(nullptr, std::memory_order_acq_rel)) {
    overrides.retired.push_back(old);
  }
}

}  // namespace tavlin::app
