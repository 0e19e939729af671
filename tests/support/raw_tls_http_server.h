#pragma once
// An HTTPS server on 127.0.0.1 that keeps every request exactly as its
// bytes arrived (request line, headers in their order and as sent, empty
// values included, body) and answers each with the bytes that the test's
// answer function gives for it, closing the connection after it. The TLS
// side presents a test chain's leaf and intermediate. For tests of what a
// client puts on the wire through a pinned, trusted connection.

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"
#include "support/test_pki.h"

namespace tavlin::testing {

class RawTlsHttpServer {
 public:
  // Takes a whole request and gives the whole response.
  using Answer = std::function<std::string(const std::string& request)>;

  RawTlsHttpServer(const TestChain& chain, Answer answer);
  ~RawTlsHttpServer();
  RawTlsHttpServer(const RawTlsHttpServer&) = delete;
  RawTlsHttpServer& operator=(const RawTlsHttpServer&) = delete;

  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // Each request as received: everything up to the blank line, then the body.
  std::vector<std::string> Requests() const;

 private:
  void Serve();
  void ServeOne(loopback::Socket connection);

  Answer answer_;
  SSL_CTX* context_ = nullptr;
  int port_ = 0;
  loopback::Socket listener_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tavlin::testing
