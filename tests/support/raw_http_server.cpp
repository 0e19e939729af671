#include "support/raw_http_server.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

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

// One accepted connection, plain or TLS. TLS runs over memory BIOs pumped
// through the loopback calls, so that a peer that goes away never raises a
// signal and every wait stops with the server.
class RawHttpServer::Channel {
 public:
  Channel(loopback::Socket socket, SSL_CTX* tls, const std::atomic<bool>& stopping)
      : socket_(socket), stopping_(stopping) {
    if (tls == nullptr) return;
    ssl_ = SSL_new(tls);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (ssl_ == nullptr || in == nullptr || out == nullptr) throw std::runtime_error("raw test server: no TLS state");
    SSL_set_bio(ssl_, in, out);
    SSL_set_accept_state(ssl_);
  }
  ~Channel() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    loopback::Close(socket_);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // False when the TLS handshake failed.
  bool Open() {
    if (ssl_ == nullptr) return true;
    for (;;) {
      const int done = SSL_do_handshake(ssl_);
      if (!Flush()) return false;
      if (done == 1) return true;
      if (SSL_get_error(ssl_, done) != SSL_ERROR_WANT_READ || !Feed()) return false;
    }
  }

  // The bytes read; 0 at the end of the stream or on an error.
  long Receive(char* buffer, std::size_t size) {
    if (ssl_ == nullptr) {
      if (!WaitForBytes()) return 0;
      return std::max(0L, loopback::Receive(socket_, buffer, size));
    }
    for (;;) {
      const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
      if (n > 0) return n;
      if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ || !Feed()) return 0;
    }
  }

  void Send(std::string_view data) {
    if (ssl_ == nullptr) {
      loopback::SendAll(socket_, data);
      return;
    }
    if (!data.empty() && SSL_write(ssl_, data.data(), static_cast<int>(data.size())) > 0) Flush();
  }

 private:
  bool WaitForBytes() {
    while (!stopping_) {
      if (loopback::WaitReadable(socket_, 20)) return true;
    }
    return false;
  }

  // Moves what the peer sent into the TLS state.
  bool Feed() {
    char buffer[16384];
    if (!WaitForBytes()) return false;
    const long n = loopback::Receive(socket_, buffer, sizeof buffer);
    return n > 0 && BIO_write(SSL_get_rbio(ssl_), buffer, static_cast<int>(n)) == n;
  }

  // Sends what the TLS state wrote.
  bool Flush() {
    char buffer[16384];
    int n;
    while ((n = BIO_read(SSL_get_wbio(ssl_), buffer, sizeof buffer)) > 0) {
      if (!loopback::SendAll(socket_, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
    }
    return true;
  }

  loopback::Socket socket_;
  const std::atomic<bool>& stopping_;
  SSL* ssl_ = nullptr;
};

RawHttpServer::RawHttpServer(std::string response)
    : response_(std::move(response)), listener_(loopback::Listen(&port_)), thread_([this] { Serve(); }) {}

RawHttpServer::RawHttpServer(const TestChain& tls, std::string response)
    : tls_(SSL_CTX_new(TLS_server_method())), response_(std::move(response)) {
  if (tls_ == nullptr || SSL_CTX_use_certificate(tls_, tls.leaf.get()) != 1 ||
      SSL_CTX_use_PrivateKey(tls_, tls.leaf.key.get()) != 1 ||
      SSL_CTX_add1_chain_cert(tls_, tls.intermediate.get()) != 1) {
    SSL_CTX_free(tls_);
    throw std::runtime_error("raw test server: the TLS set-up failed");
  }
  try {
    listener_ = loopback::Listen(&port_);
  } catch (...) {
    SSL_CTX_free(tls_);
    throw;
  }
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  thread_.join();
  loopback::Close(listener_);
  SSL_CTX_free(tls_);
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
    Channel channel(connection, tls_, stopping_);
    if (channel.Open()) ServeOne(channel);
  }
}

void RawHttpServer::ServeOne(Channel& channel) {
  std::string received;
  char buffer[65536];
  std::size_t head_end = std::string::npos;
  for (;;) {
    const long n = channel.Receive(buffer, sizeof buffer);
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
  channel.Send(response_);
}

}  // namespace tavlin::testing
