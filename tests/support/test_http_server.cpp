/*
 * Runs a cpp-httplib server on its own thread and records what it is asked. The factories build a
 * plain or TLS server, wrap it and call Start, which binds a port, launches the listening thread
 * and returns once the server runs. A hook set in the constructor adds each request to a list
 * under the mutex, and Requests copies that list out.
 */
#include "support/test_http_server.h"

#include <openssl/ssl.h>

#include <chrono>
#include <stdexcept>

namespace tavlin::testing {

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  // cpp-httplib's Headers is a multimap that ignores letter case, so any spelling of the name
  // matches.
  const auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::unique_ptr<TestHttpServer> TestHttpServer::StartTls(
    const TestCertificate& leaf, const std::vector<const TestCertificate*>& chain_to_send) {
  // The callback runs inside the SSLServer constructor, so its references stay valid. When it
  // returns false the server is not valid, which the check below turns into an exception.
  auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
    if (SSL_CTX_use_certificate(&context, leaf.certificate.get()) != 1) return false;
    if (SSL_CTX_use_PrivateKey(&context, leaf.key.get()) != 1) return false;
    for (const TestCertificate* extra : chain_to_send) {
      if (SSL_CTX_add1_chain_cert(&context, extra->certificate.get()) != 1) return false;
    }
    return true;
  });
  if (!server->is_valid()) throw std::runtime_error("test server: the TLS set-up failed");
  auto started = std::unique_ptr<TestHttpServer>(new TestHttpServer(std::move(server), true));
  started->Start();
  return started;
}

std::unique_ptr<TestHttpServer> TestHttpServer::StartTls(const TestChain& chain) {
  return StartTls(chain.leaf, {&chain.intermediate});
}

std::unique_ptr<TestHttpServer> TestHttpServer::StartPlain() {
  auto started = std::unique_ptr<TestHttpServer>(
      new TestHttpServer(std::make_unique<httplib::Server>(), false));
  started->Start();
  return started;
}

TestHttpServer::TestHttpServer(std::unique_ptr<httplib::Server> server, bool tls)
    : server_(std::move(server)), tls_(tls) {
  // Answers go out at once, not held back for the client's delayed
  // acknowledgement of the one before (40 ms a request on loopback).
  server_->set_tcp_nodelay(true);
  // After the handler (the body has been read) and before the answer is written.
  server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    // cpp-httplib handles connections on a pool of worker threads, so several requests may be
    // recorded at once.
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, request.target, request.headers, request.body});
  });
}

void TestHttpServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: no port on 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test server: did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestHttpServer::~TestHttpServer() {
  server_->stop();
  // There is no thread to join when Start threw before creating it.
  if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

long TestHttpServer::Handshakes() const {
  // The cast below holds only for a server made by StartTls; a plain one is not an SSLServer.
  if (!tls_) return 0;
  return SSL_CTX_sess_accept(static_cast<httplib::SSLServer&>(*server_).ssl_context());
}

}  // namespace tavlin::testing
