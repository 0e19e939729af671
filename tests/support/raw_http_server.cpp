/*
 * Accepts connections on one background thread and serves them one after another: it reads until a
 * whole request is there, stores it, asks answer_ for the response, sends that and closes. For
 * HTTPS a TlsSession sits between the socket and the same request loop. The request list is shared
 * with the test thread under the mutex, and stopping_ tells the thread to finish. Waits for
 * incoming data are cut into 20 ms slices so that it notices the flag soon.
 */
#include "support/raw_http_server.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavlin::testing {
namespace {

// The Content-Length of a header block, 0 when it has none.
std::size_t ContentLength(const std::string& head) {
  // The search begins at the first line end, so the request line is never taken for a header.
  // Names are compared without regard to ASCII case, and strtoull skips the blanks before the
  // number.
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    constexpr std::string_view kName = "content-length:";
    // Fewer than 15 characters are left, too few for the name, so no later line can match either.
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

// True once `received` holds a request's head and as many body bytes as
// its Content-Length says.
bool HoldsWholeRequest(const std::string& received) {
  // For "POST / HTTP/1.1" and "Content-Length: 2" the blank line is found at 34, so 34 + 4 + 2 =
  // 40 bytes are needed. The head is passed with its last line end. A request without the header
  // is whole at the blank line.
  const std::size_t head_end = received.find("\r\n\r\n");
  return head_end != std::string::npos &&
         received.size() >= head_end + 4 + ContentLength(received.substr(0, head_end + 2));
}

// Bytes from the peer, appended to `out`; false when it has gone, the
// server stops or the time is up.
bool ReceiveMore(loopback::Socket connection, const std::atomic<bool>& stopping,
                 std::chrono::steady_clock::time_point deadline, std::string& out) {
  // Each empty slice of 20 ms gives a chance to see the stop flag or the deadline.
  while (!loopback::WaitReadable(connection, 20)) {
    if (stopping || std::chrono::steady_clock::now() > deadline) return false;
  }
  char buffer[65536];
  const long n = loopback::Receive(connection, buffer, sizeof buffer);
  if (n <= 0) return false;
  out.append(buffer, static_cast<std::size_t>(n));
  return true;
}

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// One TLS connection whose engine works on memory buffers; the session
// carries the bytes between them and the socket, so that every wait is
// bounded.
class TlsSession {
 public:
  TlsSession(SSL_CTX* context, loopback::Socket connection) : ssl_(SSL_new(context)), connection_(connection) {
    if (!ssl_) throw std::runtime_error("raw test server: SSL_new failed");
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    // in_ and out_ stay usable as plain pointers for as long as ssl_ lives, and must not be freed
    // separately.
    SSL_set_bio(ssl_.get(), in_, out_);  // the SSL owns both now
    SSL_set_accept_state(ssl_.get());
  }

  // Decrypted bytes appended to `out`; false as ReceiveMore.
  bool Read(const std::atomic<bool>& stopping, std::chrono::steady_clock::time_point deadline, std::string& out) {
    // SSL_read also drives the handshake, so the first rounds may yield no data, only a wish for
    // more input.
    for (;;) {
      char buffer[16384];
      const int n = SSL_read(ssl_.get(), buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      // What the engine has queued must go out before waiting. During the handshake the client
      // waits for those bytes, and both sides would otherwise sit until the deadline.
      if (SSL_get_error(ssl_.get(), n) != SSL_ERROR_WANT_READ || !Flush()) return false;
      std::string encrypted;
      if (!ReceiveMore(connection_, stopping, deadline, encrypted)) return false;
      BIO_write(in_, encrypted.data(), static_cast<int>(encrypted.size()));
    }
  }

  void Write(const std::string& data) {
    if (SSL_write(ssl_.get(), data.data(), static_cast<int>(data.size())) <= 0) return;
    // This queues the close notice behind the response, so one Flush sends both and the client can
    // tell a complete end from a cut connection.
    SSL_shutdown(ssl_.get());
    Flush();
  }

 private:
  // Sends what the engine has written; false when the peer is gone.
  bool Flush() {
    char buffer[16384];
    int n;
    while ((n = BIO_read(out_, buffer, sizeof buffer)) > 0) {
      if (!loopback::SendAll(connection_, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
    }
    return true;
  }

  std::unique_ptr<SSL, SslDeleter> ssl_;
  loopback::Socket connection_;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
};

}  // namespace

RawHttpServer::RawHttpServer(std::string response)
    : RawHttpServer(Answer([response = std::move(response)](const std::string&) { return response; })) {}

// Members are initialized in declaration order, not in the order written here. port_ comes before
// listener_, so Listen's result is not overwritten by its default of 0, and thread_ comes last, so
// Serve finds the other members ready.
RawHttpServer::RawHttpServer(Answer answer)
    : answer_(std::move(answer)), listener_(loopback::Listen(&port_)), thread_([this] { Serve(); }) {}

RawHttpServer::RawHttpServer(const TestChain& chain, std::string response)
    : RawHttpServer(chain, Answer([response = std::move(response)](const std::string&) { return response; })) {}

RawHttpServer::RawHttpServer(const TestChain& chain, Answer answer)
    : answer_(std::move(answer)), context_(SSL_CTX_new(TLS_server_method())) {
  if (context_ == nullptr || SSL_CTX_use_certificate(context_, chain.leaf.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context_, chain.leaf.key.get()) != 1 ||
      SSL_CTX_add1_chain_cert(context_, chain.intermediate.get()) != 1) {
    // The destructor does not run when a constructor throws, so the context is released here;
    // SSL_CTX_free accepts null.
    SSL_CTX_free(context_);
    throw std::runtime_error("raw test server: the TLS set-up failed");
  }
  listener_ = loopback::Listen(&port_);
  // The thread starts only now, because Serve uses both the context and the listener.
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  // The order matters: the flag lets Serve return, and only after the join may the listener and
  // the context go, since the thread uses both.
  stopping_ = true;
  thread_.join();
  loopback::Close(listener_);
  SSL_CTX_free(context_);
}

std::vector<std::string> RawHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> RawHttpServer::HeaderLines(const std::string& request) {
  std::vector<std::string> lines;
  const std::size_t end = request.find("\r\n\r\n");
  std::size_t pos = request.find("\r\n");
  // The line end just before the blank line is the same one at which end points, so the loop stops
  // after the last header. A request without headers starts there and gives an empty list.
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
  // One limit of 30 seconds covers the reading of the whole request, TLS handshake included.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::optional<TlsSession> tls;
  if (context_ != nullptr) tls.emplace(context_, connection);
  std::string received;
  while (!HoldsWholeRequest(received)) {
    const bool more = tls ? tls->Read(stopping_, deadline, received)
                          : ReceiveMore(connection, stopping_, deadline, received);
    // An incomplete request is dropped without being recorded or answered.
    if (!more) return;
  }
  {
    // Recording comes before answering, so a client that has its response can rely on finding the
    // request in Requests(). The lock is released before answer_ runs, which may therefore call
    // Requests() itself.
    std::lock_guard lock(mutex_);
    requests_.push_back(received);
  }
  const std::string response = answer_(received);
  if (tls) {
    tls->Write(response);
  } else {
    loopback::SendAll(connection, response);
  }
}

}  // namespace tavlin::testing
