#pragma once
// HttpClientHandler: the connection side of the SDK's HTTP client, on
// libcurl with OpenSSL. One handler holds one set of connections and one
// cookie store; everything sent through it may reuse a connection it opened
// (so one TLS handshake can serve several requests), and the cookies that an
// answer sets go with later requests through the same handler.
//
// Its fixed behaviour: HTTP/1.1; the system's default proxy for each URL
// (platform/default_proxy.h, never libcurl's own reading of the
// environment); no compressed answer asked for; redirects followed (300,
// 301, 302, 303, 307, 308; at most 50 in a row, after which the last
// redirect is the answer; never from https to http; POST becomes GET after
// 300, 301, 302 and 303; Authorization is not sent on after a redirect); the
// platform's standard certificate validation (trusted chain and host name:
// OpenSSL over the system's trusted roots, which the process loads once and
// shares, or on Windows the Windows chain engine and its SSL policy), and
// then the server-certificate hook when one is set.
//
// Thread contract: any thread may use a handler, one exchange at a time
// (concurrent Sends wait for each other). Send blocks; on a worker of the
// pool it announces that with a BlockingScope.

#include <openssl/x509.h>

#include <chrono>
#include <functional>
#include <memory>

#include "sdk/net/http_message.h"

namespace tavlin::net {

// What the standard validation found, as flags.
enum class SslPolicyErrors : unsigned {
  None = 0,
  RemoteCertificateNotAvailable = 1,
  RemoteCertificateNameMismatch = 2,
  RemoteCertificateChainErrors = 4,
};
constexpr SslPolicyErrors operator|(SslPolicyErrors a, SslPolicyErrors b) {
  return static_cast<SslPolicyErrors>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasFlag(SslPolicyErrors set, SslPolicyErrors flag) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// Called once for each new TLS connection, on the thread of its handshake,
// with the server's certificate (may be null), the chain that the standard
// validation built for it, from the server's certificate towards the root
// (may be null), and that validation's findings. True accepts the server.
// The certificates belong to the TLS layer: the hook neither keeps nor
// frees them. An exception thrown here refuses the server, and the request
// fails with SecureConnectionError carrying its message.
using ServerCertificateValidator =
    std::function<bool(X509* certificate, STACK_OF(X509)* chain, SslPolicyErrors errors)>;

class HttpClientHandler {
 public:
  static constexpr int kMaxAutomaticRedirections = 50;

  HttpClientHandler();
  ~HttpClientHandler();
  HttpClientHandler(const HttpClientHandler&) = delete;
  HttpClientHandler& operator=(const HttpClientHandler&) = delete;

  // Without a hook, a server passes when the standard validation finds nothing.
  void SetServerCertificateValidator(ServerCertificateValidator validator);

  // Off by default. On: every content encoding that libcurl can decode
  // (gzip, deflate, brotli) is asked for, and answers arrive decoded.
  // Only the error-reporting client, which accepts them all, turns it on.
  void SetAcceptAnyContentEncoding(bool accept);

  // From now on only https is spoken: a request for another scheme throws
  // NotSupportedError before anything is sent, and no redirect leads
  // anywhere else.
  void SpeakHttpsOnly();

  // One exchange: the request, the redirects it leads to and the whole
  // answer, within `timeout`. Throws HttpTimeoutError when the time runs
  // out, HttpRequestError for a failed exchange, NotSupportedError for a
  // scheme other than http and https (or than https, see SpeakHttpsOnly),
  // the proxy lookup's errors (InvalidArgumentError for a URL that is not
  // absolute), and what taking in the answer threw (std::bad_alloc for an
  // answer too large to hold).
  HttpResponse Send(const HttpRequest& request, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Tests only: while it lives, every handler also trusts `root` as an anchor
// of the standard validation, beside the platform's own roots (on Windows,
// through a chain engine whose roots are the user's and this one). The
// shipped program never creates one.
class ScopedTrustedRootForTesting {
 public:
  explicit ScopedTrustedRootForTesting(X509* root);
  ~ScopedTrustedRootForTesting();
  ScopedTrustedRootForTesting(const ScopedTrustedRootForTesting&) = delete;
  ScopedTrustedRootForTesting& operator=(const ScopedTrustedRootForTesting&) = delete;

 private:
  X509* root_;
};

}  // namespace tavlin::net
