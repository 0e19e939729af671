// The local-connection probe on this machine: a curl child process holding
// a connection to a local TLS listener is found in the kernel's TCP table
// and named, while the registered browser lives elsewhere.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "fakes/fake_registry.h"
#include "platform/seam.h"
#include "sdk/tavlin.h"
#include "sdk/verification/verification.h"
#include "support/error_recorder.h"
#include "support/growing_tcp_table.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

extern char** environ;

namespace tavlin::testing {
namespace {

using namespace std::chrono_literals;

// A TLS server on 127.0.0.1 whose one route answers only when released: its
// client holds the connection open meanwhile.
class SlowTlsServer {
 public:
  SlowTlsServer() : server_(TestHttpServer::StartTls(MakeTestChain())) {
    server_->server().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      request_seen_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, 30s, [&] { return released_; });
      response.set_content("done", "text/plain");
    });
  }
  ~SlowTlsServer() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  int port() const { return server_->port(); }

  // Waits until a client's request has arrived; false after the time limit.
  bool WaitForRequest(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return request_seen_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool request_seen_ = false;
  bool released_ = false;
  // Declared last: stopped first, once the route is released.
  std::unique_ptr<TestHttpServer> server_;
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

std::optional<std::string> DisallowedConnection() {
  return WhileTheTcpTableGrows([] { return Verification::GetDisallowedConnection(); });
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
