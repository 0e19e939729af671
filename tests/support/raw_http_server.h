#pragma once
// A plain HTTP server on 127.0.0.1 that keeps every request exactly as the
// bytes arrived (request line, headers in their order, body) and answers
// each with the same canned response, closing the connection after it.
// For tests of what a client puts on the wire.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace tavlin::testing {

class RawHttpServer {
 public:
  explicit RawHttpServer(std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Each request as received: everything up to the blank line, then the body.
  std::vector<std::string> Requests() const;

  // The header lines of a request, without the request line and line ends.
  static std::vector<std::string> HeaderLines(const std::string& request);
  // True once `received` holds a whole request: its head and as many body
  // bytes as its Content-Length says.
  static bool HoldsWholeRequest(const std::string& received);

 private:
  void Serve();
  void ServeOne(loopback::Socket connection);

  std::string response_;
  int port_ = 0;
  loopback::Socket listener_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tavlin::testing
