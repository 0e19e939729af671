#include "support/raw_http_server.h"

#include <cstdlib>

namespace tavlin::testing {
namespace {

// The Content-Length of a header block, 0 when it has none.
std::size_t ContentLength(const std::string& head) {
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    constexpr std::string_view kName = "content-length:";
    if (head.size() - pos < kName.size()) break;
    bool match = true;
    for (std::size_t i = 0; i < kName.size(); ++i) {
      char c = head[pos + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kName[i]) match = false;
    }
    if (match) return static_cast<std::size_t>(std::strtoull(head.c_str() + pos + kName.size(), nullptr, 10));
  }
  return 0;
}

}  // namespace

RawHttpServer::RawHttpServer(std::string response)
    : RawHttpServer(Responder([response = std::move(response)](const std::string&) { return response; })) {}

RawHttpServer::RawHttpServer(Responder respond)
    : respond_(std::move(respond)), listener_(loopback::Listen(&port_)), thread_([this] { Serve(); }) {}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  thread_.join();
  loopback::Close(listener_);
}

std::vector<std::string> RawHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> RawHttpServer::HeaderLines(const std::string& request) {
  std::vector<std::string> lines;
  const std::size_t end = request.find("\r\n\r\n");
  std::size_t pos = request.find("\r\n");
  while (pos != std::string::npos && pos < end) {
    const std::size_t next = request.find("\r\n", pos + 2);
    lines.push_back(request.substr(pos + 2, next - pos - 2));
    pos = next;
  }
  return lines;
}

void RawHttpServer::Serve() {
  while (!stopping_) {
    if (!loopback::WaitReadable(listener_, 20)) continue;
    const loopback::Socket connection = loopback::Accept(listener_);
    if (connection == loopback::kNoSocket) continue;
    ServeOne(connection);
    loopback::Close(connection);
  }
}

void RawHttpServer::ServeOne(loopback::Socket connection) {
  std::string received;
  char buffer[65536];
  std::size_t head_end = std::string::npos;
  while (!stopping_) {
    if (!loopback::WaitReadable(connection, 20)) continue;
    const long n = loopback::Receive(connection, buffer, sizeof buffer);
    if (n <= 0) return;
    received.append(buffer, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) head_end = received.find("\r\n\r\n");
    if (head_end != std::string::npos &&
        received.size() >= head_end + 4 + ContentLength(received.substr(0, head_end + 2))) {
      break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(received);
  }
  loopback::SendAll(connection, respond_(received));
}

}  // namespace tavlin::testing
