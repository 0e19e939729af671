#pragma once
// An HTTP server on 127.0.0.1 that keeps every request exactly as the
// bytes arrived (request line, headers in their order, body) and answers
// each with the same canned response, closing the connection after it.
// For tests of what a client puts on the wire. Plain, or TLS with a test
// chain.

#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"
#include "support/test_pki.h"

namespace tavlin::testing {

class RawHttpServer {
 public:
  static constexpr const char* kEmptyOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

  explicit RawHttpServer(std::string response = kEmptyOk);
  // Over TLS, presenting the chain's leaf and intermediate.
  explicit RawHttpServer(const TestChain& tls, std::string response = kEmptyOk);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string BaseUrl() const {
    return std::string(tls_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }

  // Each request as received: everything up to the blank line, then the body.
  std::vector<std::string> Requests() const;

  // The header lines of a request, without the request line and line ends.
  static std::vector<std::string> HeaderLines(const std::string& request);

 private:
  class Channel;
  void Serve();
  void ServeOne(Channel& channel);

  SSL_CTX* tls_ = nullptr;
  std::string response_;
  int port_ = 0;
  loopback::Socket listener_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tavlin::testing
