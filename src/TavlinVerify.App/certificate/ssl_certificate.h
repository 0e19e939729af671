#pragma once
// SslCertificate: the certificate and private key of the local TLS
// listener. The maker publishes both halves on its application host as PEM
// texts; DownloadAsync fetches them, builds one certificate with its key and
// holds it for the life of the process. Until a download has succeeded,
// every start attempt downloads again; afterwards none does.
//
// The texts are fetched over HTTPS with the platform's standard validation
// (trusted chain and host name, no pinning), each on an HTTP client of its
// own so that the two requests run side by side, each bounded by a 30-second
// time-out: a host that does not answer fails the call after about 30
// seconds. Failures:
//   - a failed exchange: net::HttpRequestError of the client's kind, or
//     net::HttpTimeoutError;
//   - an answer whose status is not 2xx: net::HttpRequestError of kind
//     Unknown, as every other failure of a request that the client cannot
//     classify (so the error-reporting filter counts it among those);
//   - texts that do not give a certificate and its key: CertificateError.
// No message quotes the downloaded texts.
//
// Thread contract: DownloadAsync runs one download at a time (the start
// attempts that call it hold the start-up gate); localCertificate may be
// read from any thread.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/async/task.h"

namespace tavlin::app {

// Texts that do not make a certificate with its private key: not PEM, not
// readable, or a key of another key pair.
class CertificateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A certificate with the private key that belongs to it, as OpenSSL holds
// them. The holder owns one reference to each; a TLS server that takes them
// (cpp-httplib's SSLServer(X509*, EVP_PKEY*)) takes references of its own.
class LocalCertificate {
 public:
  // Throws CertificateError. The certificate is the first one of its text.
  static LocalCertificate FromPem(std::string_view certificate_pem, std::string_view private_key_pem);

  LocalCertificate(LocalCertificate&& other) noexcept;
  LocalCertificate& operator=(LocalCertificate&&) = delete;
  LocalCertificate(const LocalCertificate&) = delete;
  ~LocalCertificate();

  X509* certificate() const { return certificate_; }
  EVP_PKEY* private_key() const { return private_key_; }

 private:
  LocalCertificate(X509* certificate, EVP_PKEY* private_key)
      : certificate_(certificate), private_key_(private_key) {}

  X509* certificate_;
  EVP_PKEY* private_key_;
};

class SslCertificate {
 public:
  SslCertificate() = delete;

  static constexpr std::string_view kCertificatePath = "/mac/c.pem";
  static constexpr std::string_view kPrivateKeyPath = "/mac/k.pem";
  static constexpr std::chrono::milliseconds kRequestTimeout{30000};

  // Completes at once when the certificate is held; otherwise downloads both
  // texts and completes when the certificate they make is held. Fails with
  // the error of either request (the certificate's first) or of the
  // certificate's construction, holding nothing then.
  static async::Task<void> DownloadAsync();

  // The held certificate, or null before the first successful download.
  // Once set it is never replaced nor destroyed.
  static const LocalCertificate* localCertificate();

  // The https base address of the maker's application host (a build
  // setting), and the time-out of each request.
  static std::string ApplicationHostUrl();
  static std::chrono::milliseconds RequestTimeout();

  // Tests only: while it lives, the texts come from `base_url` with that
  // time-out (none: the usual one); then the previous setting is back. The
  // shipped program never creates one.
  class ScopedApplicationHostForTesting {
   public:
    explicit ScopedApplicationHostForTesting(
        std::string base_url, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    ~ScopedApplicationHostForTesting();
    ScopedApplicationHostForTesting(const ScopedApplicationHostForTesting&) = delete;
    ScopedApplicationHostForTesting& operator=(const ScopedApplicationHostForTesting&) = delete;

   private:
    std::optional<std::string> previous_url_;
    std::optional<std::chrono::milliseconds> previous_timeout_;
  };

  // Tests only: forgets the held certificate, so that the next call
  // downloads again. The old holder is kept alive, since a reader may still
  // use it.
  static void ResetForTesting();
};

}  // namespace tavlin::app
