// The local-connection probe on this machine: a curl child process holding
// a connection to a local TLS listener is found in the kernel's TCP table
// and named, while the registered browser lives elsewhere.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/errors.h"
#include "fakes/fake_registry.h"
#include "platform/seam.h"
#include "sdk/tavlin.h"
#include "sdk/verification/verification.h"
#include "support/error_recorder.h"

extern char** environ;

namespace tavlin::testing {
namespace {

using namespace std::chrono_literals;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

// A TLS server on 127.0.0.1 with a certificate made now, which accepts one
// client, reads its request and then keeps the connection open, sending
// nothing, until it is stopped.
class SlowTlsServer {
 public:
  SlowTlsServer() {
    key_.reset(EVP_EC_gen("P-256"));
    certificate_.reset(X509_new());
    X509_set_version(certificate_.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate_.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate_.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate_.get()), 3600);
    X509_set_pubkey(certificate_.get(), key_.get());
    X509_NAME* name = X509_get_subject_name(certificate_.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate_.get(), name);
    X509_sign(certificate_.get(), key_.get(), EVP_sha256());
    context_.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(context_.get(), certificate_.get());
    SSL_CTX_use_PrivateKey(context_.get(), key_.get());

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~SlowTlsServer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }

  // Waits until a client's request has arrived; false after the time limit.
  bool WaitForRequest(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return request_seen_; });
  }

 private:
  void Serve() {
    // Other programs (or tests running beside this one) may reach the port
    // too: serve connections until one makes the expected request.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 200) != 1) {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        continue;
      }
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const timeval patience{5, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      Connection tls(SSL_new(context_.get()));
      SSL_set_fd(tls.get(), client);
      std::string request;
      if (SSL_accept(tls.get()) == 1) {
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(tls.get(), buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
      }
      if (request.rfind("GET /slow", 0) == 0) {
        std::unique_lock lock(mutex_);
        request_seen_ = true;
        changed_.notify_all();
        // The slow answer: nothing at all, for as long as the test looks.
        changed_.wait_for(lock, 30s, [&] { return stop_; });
        tls.reset();
        ::close(client);
        return;
      }
      tls.reset();
      ::close(client);
    }
  }

  Key key_;
  Certificate certificate_;
  Context context_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool request_seen_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// A child process that is ended and reaped when the owner goes out of scope.
class Child {
 public:
  explicit Child(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The probe, asked again while the machine's TCP table grows between its two
// reads ("bad ret 122"): tests running beside this one open connections all
// the time.
std::optional<std::string> DisallowedConnection() {
  for (int attempt = 1;; ++attempt) {
    try {
      return Verification::GetDisallowedConnection();
    } catch (const Win32Error& e) {
      if (e.code() != win32::ERROR_INSUFFICIENT_BUFFER || attempt == 50) throw;
    }
  }
}

TEST(LocalConnectionLinuxTest, ACurlProcessConnectedToTheLocalServerIsNamed) {
  FakeRegistry registry;
  registry.PutString(
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\Browser\\shell\\open\\command", "",
      "\"C:\\Program Files\\Browser\\browser.exe\" --single-argument %1");
  platform::ScopedOverride<platform::Registry> use_registry(registry);
  Verification::ResetForTesting();
  ErrorRecorder errors;
  errors.Install();
  struct Restore {
    ~Restore() {
      Tavlin::OnError = nullptr;
      Verification::SetLocalServerPort(0);
    }
  } restore;

  SlowTlsServer server;
  Verification::SetLocalServerPort(server.port());
  EXPECT_EQ(DisallowedConnection(), std::nullopt) << "nobody is connected yet";

  const Child curl({"curl", "-k", "-s", "-o", "/dev/null", "--noproxy", "*", "--max-time", "30",
                    "https://127.0.0.1:" + std::to_string(server.port()) + "/slow"});
  ASSERT_GT(curl.pid(), 0) << "curl could not be started";
  ASSERT_TRUE(server.WaitForRequest(20s)) << "curl did not connect";

  EXPECT_EQ(DisallowedConnection(), "curl");
  EXPECT_EQ(errors.Count(), 0u) << (errors.Count() ? errors.Messages()[0] : "");
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace tavlin::testing
