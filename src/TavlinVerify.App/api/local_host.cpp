#include "TavlinVerify.App/api/local_host.h"

#include <httplib.h>

#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TavlinVerify.App/api/local_pipeline.h"
#include "TavlinVerify.App/reporting/error_reporting.h"
#include "TavlinVerify.App/reporting/sentry_filter.h"
#include "base/async/thread_pool.h"
#include "base/errors.h"

namespace tavlin::app {

namespace {

// The listeners' connections run on the process's worker pool; each one
// blocks its worker on socket reads, which the pool compensates. shutdown()
// waits for the connections under way, since they use their server.
class PoolTaskQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    async::ThreadPool::Instance().Post([this, fn = std::move(fn)] {
      {
        async::ThreadPool::BlockingScope blocking;
        try {
          fn();
        } catch (...) {
          // A broken connection ends here; the listener goes on.
        }
      }
      std::lock_guard lock(mutex_);
      if (--running_ == 0) idle_.notify_all();
    });
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    async::ThreadPool::BlockingScope blocking;
    idle_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

// One listener's socket: the port to itself alone. (cpp-httplib's default
// would let another program of the same user share the port.)
void ExclusiveSocketOptions(socket_t sock) {
  int yes = 1;
#ifdef _WIN32
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
}

// The Windows Sockets code of the failed bind.
std::int32_t LastSocketErrorCode() {
#ifdef _WIN32
  return WSAGetLastError();
#else
  return SocketErrorCodeFromErrno(errno);
#endif
}

// The pipeline's answer written into cpp-httplib's response.
void Serve(const httplib::Request& req, httplib::Response& res) {
  LocalRequest request;
  request.method = req.method;
  request.path = req.path;
  const std::size_t question = req.target.find('?');
  if (question != std::string::npos) request.raw_query = req.target.substr(question + 1);
  for (const auto& [name, value] : req.headers) {
    request.headers.push_back({name, HeaderValueText(value)});
  }
  const ApiAnswer answer = HandleLocalRequest(std::move(request)).Get();
  res.status = answer.status;
  for (const NameValue& header : answer.headers) res.set_header(header.name, header.value);
  if (answer.content_type) {
    res.set_content(answer.body, answer.content_type->c_str());
  } else {
    res.body = answer.body;
  }
}

}  // namespace

struct LocalHost::Impl {
  std::unique_ptr<httplib::Server> plain;
  std::unique_ptr<httplib::SSLServer> tls;
  std::vector<std::thread> listeners;
  async::Promise<void> shutdown;
  std::mutex mutex;
  int ended = 0;
  std::exception_ptr failure;

  void Configure(httplib::Server& server) {
    server.new_task_queue = [] { return new PoolTaskQueue; };
    server.set_socket_options(ExclusiveSocketOptions);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    // The route takes no body; one is read and ignored, within a bound.
    server.set_payload_max_length(64 * 1024);
    for (auto route : {&httplib::Server::Get, &httplib::Server::Post, &httplib::Server::Put,
                       &httplib::Server::Patch, &httplib::Server::Delete, &httplib::Server::Options}) {
      (server.*route)(".*", Serve);
    }
    // A failure outside the pipeline (which answers its own): 500 without detail.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      res.status = 500;
      res.body.clear();
    });
  }

  void Bind(httplib::Server& server, const char* scheme, std::int32_t port) {
    const std::string address = std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    if (port < 1 || port > 65535) {
      throw InvalidArgumentError(std::string(kBindFailureMessagePrefix) + " " + address +
                                 ": the port lies outside 1 to 65535.");
    }
    errno = 0;
    if (!server.bind_to_port("127.0.0.1", port)) {
      const SocketError cause(LastSocketErrorCode());
      const std::string message =
          std::string(kBindFailureMessagePrefix) + " " + address + ": " + cause.what();
      // As a web host logs it, beside the failure that reaches the caller.
      ErrorReporting::CaptureLogRecord({std::string(kWebServerLogCategory) + ".Listener",
                                        std::string(kBindFailureMessagePrefix) + " {address}", message,
                                        SentryLevel::Error});
      try {
        throw cause;
      } catch (...) {
        std::throw_with_nested(InvalidOperationError(message));
      }
    }
  }

  // Starts serving on a thread of its own and returns once the server
  // counts as running, so that a later stop() always reaches it (stop() does
  // nothing to a server that has not begun to listen yet).
  void Listen(httplib::Server& server) {
    auto returned = std::make_shared<std::atomic<bool>>(false);
    listeners.emplace_back([this, &server, returned] {
      const bool ended_cleanly = server.listen_after_bind();
      returned->store(true);
      std::lock_guard lock(mutex);
      if (!ended_cleanly && !failure) {
        failure = std::make_exception_ptr(InvalidOperationError("a listener of the local web server stopped"));
      }
      if (++ended == 2) {
        if (failure) shutdown.SetError(failure); else shutdown.SetValue();
      }
    });
    while (!server.is_running() && !returned->load()) std::this_thread::yield();
  }

  // Stops what listens and releases what is bound; waits for both.
  void Dispose() {
    for (httplib::Server* server : {static_cast<httplib::Server*>(plain.get()), static_cast<httplib::Server*>(tls.get())}) {
      if (server == nullptr) continue;
      server->stop();
    }
    for (std::thread& t : listeners) {
      if (t.joinable()) t.join();
    }
  }
};

LocalHost::LocalHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LocalHost::~LocalHost() {
  if (impl_) impl_->Dispose();
}

std::unique_ptr<LocalHost> LocalHost::Start(std::int32_t http_port, std::int32_t https_port,
                                            X509* certificate, EVP_PKEY* key) {
  auto impl = std::make_unique<Impl>();
  impl->plain = std::make_unique<httplib::Server>();
  impl->tls = std::make_unique<httplib::SSLServer>(certificate, key);
  if (!impl->tls->is_valid()) {
    throw InvalidOperationError("The local web server's certificate or key cannot be used for TLS.");
  }
  impl->Configure(*impl->plain);
  impl->Configure(*impl->tls);
  std::unique_ptr<LocalHost> host(new LocalHost(std::move(impl)));
  Impl& started = *host->impl_;
  started.Bind(*started.plain, "http", http_port);
  try {
    started.Bind(*started.tls, "https", https_port);
  } catch (...) {
    // A bound socket is closed only by stopping a running listener.
    started.Listen(*started.plain);
    throw;  // the host's destructor stops and joins it
  }
  started.Listen(*started.plain);
  started.Listen(*started.tls);
  return host;
}

async::Task<void> LocalHost::Shutdown() const { return impl_->shutdown.GetTask(); }

}  // namespace tavlin::app
