#pragma once
// A plain HTTP server on 127.0.0.1 that keeps every request exactly as the
// bytes arrived (request line, headers in their order, body) and answers
// each with the same canned response (or one made for it), closing the
// connection after it.
// For tests of what a client puts on the wire.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace tavlin::testing {

class RawHttpServer {
 public:
  // The whole answer to one request (status line, headers, body), made
  // from the request as received; on the server's thread.
  using Responder = std::function<std::string(const std::string& request)>;

  explicit RawHttpServer(std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  explicit RawHttpServer(Responder respond);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Each request as received: everything up to the blank line, then the body.
  std::vector<std::string> Requests() const;

  // The header lines of a request, without the request line and line ends.
  static std::vector<std::string> HeaderLines(const std::string& request);

 private:
  void Serve();
  void ServeOne(loopback::Socket connection);

  Responder respond_;
  int port_ = 0;
  loopback::Socket listener_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tavlin::testing
