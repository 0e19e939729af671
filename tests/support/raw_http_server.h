#pragma once
// An HTTP or HTTPS server on 127.0.0.1 that keeps every request exactly as
// the bytes arrived (request line, headers in their order and as sent,
// empty values included, body) and answers each, closing the connection
// after it. For tests of what a client puts on the wire; the HTTPS one
// presents a test chain's leaf and intermediate, so that a pinned, trusted
// connection can be read too.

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

class RawHttpServer {
 public:
  // Takes a whole request and gives the whole response.
  using Answer = std::function<std::string(const std::string& request)>;

  static constexpr const char* kEmptyOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

  // Plain HTTP, answering every request with `response`.
  explicit RawHttpServer(std::string response = kEmptyOk);
  // Plain HTTP, answering each request with what `answer` gives.
  explicit RawHttpServer(Answer answer);
  // HTTPS with `chain`, answering each request with what `answer` gives.
  RawHttpServer(const TestChain& chain, Answer answer);
  // HTTPS with `chain`, answering every request with `response`.
  explicit RawHttpServer(const TestChain& chain, std::string response = kEmptyOk);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string BaseUrl() const {
    return std::string(context_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }

  // Each request as received: everything up to the blank line, then the body.
  std::vector<std::string> Requests() const;

  // The header lines of a request, without the request line and line ends.
  static std::vector<std::string> HeaderLines(const std::string& request);

 private:
  void Serve();
  void ServeOne(loopback::Socket connection);

  Answer answer_;
  SSL_CTX* context_ = nullptr;  // none for plain HTTP
  int port_ = 0;
  loopback::Socket listener_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tavlin::testing
