/*
 * Runs an HTTPS server on a background thread, one connection at a time. The constructor prepares
 * the TLS context, opens the listener and then starts Serve, which accepts a connection, hands it
 * to ServeOne and closes it. ServeOne decrypts until a whole request is there, records it under
 * the mutex and sends back what the answer function returns. Requests copies that record under the
 * same mutex, so a test may call it while the server runs.
 */
#include "support/raw_tls_http_server.h"

#include <chrono>
#include <memory>
#include <stdexcept>

#include "support/raw_http_server.h"

namespace tavlin::testing {
namespace {

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Sends what the TLS engine has written; false when the peer is gone.
bool Flush(BIO* out, loopback::Socket connection) {
  char buffer[16384];
  int n;
  while ((n = BIO_read(out, buffer, sizeof buffer)) > 0) {
    if (!loopback::SendAll(connection, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
  }
  return true;
}

}  // namespace

RawTlsHttpServer::RawTlsHttpServer(const TestChain& chain, Answer answer)
    : answer_(std::move(answer)), context_(SSL_CTX_new(TLS_server_method())) {
  if (context_ == nullptr || SSL_CTX_use_certificate(context_, chain.leaf.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context_, chain.leaf.key.get()) != 1 ||
      SSL_CTX_add1_chain_cert(context_, chain.intermediate.get()) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here;
    // SSL_CTX_free accepts null.
    SSL_CTX_free(context_);
    throw std::runtime_error("raw TLS test server: the TLS set-up failed");
  }
  listener_ = loopback::Listen(&port_);
  thread_ = std::thread([this] { Serve(); });
}

RawTlsHttpServer::~RawTlsHttpServer() {
  // The thread's loops test this flag between their waits, so the join can end. The listener and
  // the context go after the join, since the thread uses both.
  stopping_ = true;
  thread_.join();
  loopback::Close(listener_);
  SSL_CTX_free(context_);
}

std::vector<std::string> RawTlsHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawTlsHttpServer::Serve() {
  while (!stopping_) {
    if (!loopback::WaitReadable(listener_, 20)) continue;
    const loopback::Socket connection = loopback::Accept(listener_);
    if (connection == loopback::kNoSocket) continue;
    ServeOne(connection);
    loopback::Close(connection);
  }
}

// The TLS engine works on memory buffers; this loop carries the bytes
// between them and the socket, so that every wait is bounded.
void RawTlsHttpServer::ServeOne(loopback::Socket connection) {
  const std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(context_));
  if (!ssl) return;
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), in, out);  // the SSL owns both now
  SSL_set_accept_state(ssl.get());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string received;
  char buffer[16384];
  while (!RawHttpServer::HoldsWholeRequest(received)) {
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // SSL_read also drives the handshake, whose output gathers in `out`. It must be sent before
    // the wait below, or both sides would wait for each other.
    if (SSL_get_error(ssl.get(), n) != SSL_ERROR_WANT_READ || !Flush(out, connection)) return;
    // The engine needs more bytes from the peer.
    while (!loopback::WaitReadable(connection, 20)) {
      if (stopping_ || std::chrono::steady_clock::now() > deadline) return;
    }
    const long got = loopback::Receive(connection, buffer, sizeof buffer);
    if (got <= 0) return;
    BIO_write(in, buffer, static_cast<int>(got));
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before the answer is sent, so a client that has its response finds its request in
    // Requests.
    requests_.push_back(received);
  }
  const std::string response = answer_(received);
  if (SSL_write(ssl.get(), response.data(), static_cast<int>(response.size())) > 0) {
    SSL_shutdown(ssl.get());
    Flush(out, connection);
  }
}

}  // namespace tavlin::testing
