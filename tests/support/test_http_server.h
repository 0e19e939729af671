#pragma once
// An HTTP or HTTPS server on 127.0.0.1 that a test starts itself, on a port
// the system picks, with handlers of the test's own. It records every
// request it answers and counts the TLS handshakes it accepted. It stops
// (and joins its thread) when it is destroyed. Its header values are as
// cpp-httplib reads them (empty ones dropped, percent escapes decoded);
// RawHttpServer shows the bytes.

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_pki.h"

namespace tavlin::testing {

// A request as the server read it; recorded before the answer goes out.
struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line
  httplib::Headers headers;
  std::string body;

  // The header's value, or none when the request had no such header.
  std::optional<std::string> Header(const std::string& name) const;
};

class TestHttpServer {
 public:
  // A TLS server presenting `leaf` with the certificates of `chain_to_send`
  // (intermediates; the root may be included too).
  static std::unique_ptr<TestHttpServer> StartTls(const TestCertificate& leaf,
                                                  const std::vector<const TestCertificate*>& chain_to_send);
  // A TLS server presenting the chain's leaf and intermediate.
  static std::unique_ptr<TestHttpServer> StartTls(const TestChain& chain);
  static std::unique_ptr<TestHttpServer> StartPlain();

  ~TestHttpServer();

  // Handlers are registered on the server before the first request.
  httplib::Server& server() { return *server_; }
  int port() const { return port_; }
  // "https://127.0.0.1:PORT" or "http://127.0.0.1:PORT".
  std::string BaseUrl() const;

  std::vector<RecordedRequest> Requests() const;
  // TLS handshakes that the server started (0 for a plain server).
  long Handshakes() const;

 private:
  explicit TestHttpServer(std::unique_ptr<httplib::Server> server, bool tls);
  void Start();

  std::unique_ptr<httplib::Server> server_;
  bool tls_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tavlin::testing
