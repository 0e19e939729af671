/*
 * Starts a Python script as a child process, learns its addresses and root certificate from the
 * JSON line it prints, and steers it over HTTP. The constructor makes a temporary directory,
 * spawns the child, parses the line into info_ and loads the certificate; the address getters and
 * Control draw on info_. SetMode, Reset, Requests and Connections go through Control, which turns
 * a failed call into an exception. Stop undoes the start, both for the destructor and for a
 * constructor that fails half way.
 */
#include "support/sandbox_process.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/text/strings.h"

extern char** environ;

namespace tavlin::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";
constexpr auto kStartLimit = 30s;
constexpr auto kStopLimit = 10s;

std::runtime_error Failure(const std::string& what) { return std::runtime_error("sandbox: " + what); }

std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavlin-sandbox-XXXXXX").string();
  // mkdtemp replaces the six X in place, so `pattern` then holds the path of the new directory.
  if (mkdtemp(pattern.data()) == nullptr) throw Failure(std::string("mkdtemp failed: ") + std::strerror(errno));
  return pattern;
}

// The first line the child writes, without its line end; empty when it
// ends or stays quiet past the limit.
std::string ReadLine(int fd, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The limit covers the whole line, not each read: when 12 s of a 30 s limit have passed, the
    // next poll waits at most 18 s.
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    line.append(buffer, static_cast<std::size_t>(n));
  }
  line.resize(line.find('\n'));
  return line;
}

X509Ptr ReadCertificate(const std::string& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (bio == nullptr) throw Failure("cannot open the root certificate " + path);
  X509Ptr certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  // Freed before the check below, so that a throw does not leak it.
  BIO_free(bio);
  if (!certificate) throw Failure("cannot read the root certificate " + path);
  return certificate;
}

// Gives an empty string for a missing key and for a value that is not a string, where a plain get
// would throw.
std::string Text(const nlohmann::json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> SandboxRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (text::EqualsIgnoreAsciiCase(n, name)) return v;
  }
  return std::nullopt;
}

SandboxProcess::SandboxProcess(SandboxOptions options) : temp_dir_(MakeTempDir()) {
  // The destructor does not run when the constructor throws, so the catch calls Stop itself, which
  // copes with whatever part of the start was reached.
  try {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw Failure(std::string("pipe2 failed: ") + std::strerror(errno));
    stdout_fd_ = fds[0];

    // Port 0 lets the system pick free ports, which the child reports in its line. Python's -I
    // ignores the PYTHON* variables and the user's own packages.
    std::vector<std::string> args = {kPython, "-I", TAVLIN_SANDBOX_SCRIPT, "serve",
                                      "--state-dir", temp_dir_ + "/state", "--api-port", "0",
                                      "--app-port", "0", "--control-port", "0",
                                      "--max-seconds", std::to_string(options.max_seconds)};
    if (options.feed_dir) {
      args.push_back("--feed-dir");
      args.push_back(*options.feed_dir);
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_CLOEXEC closes both pipe ends in the child, but the copy that dup2 makes as its standard
    // output lacks that flag and stays open.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The pipe reports its end only when every write end is closed. With this one left open,
    // ReadLine would sit out its 30 s for a child that died at once.
    close(fds[1]);
    if (spawned != 0) {
      // posix_spawn returns its error instead of setting errno, and on failure the pid is
      // unspecified; -1 tells Stop that there is no child.
      pid_ = -1;
      throw Failure(std::string("cannot start ") + kPython + ": " + std::strerror(spawned));
    }

    const std::string line = ReadLine(stdout_fd_, kStartLimit);
    if (line.empty()) throw Failure("it printed no ports line (its errors are on stderr)");
    info_ = nlohmann::json::parse(line);
    root_ = ReadCertificate(info_.at("rootCertificate").get<std::string>());
  } catch (...) {
    Stop();
    throw;
  }
}

SandboxProcess::~SandboxProcess() { Stop(); }

void SandboxProcess::Stop() {
  // Only a positive pid is signalled, since kill with -1 would reach every process the user may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid gives 0 while the child runs. The loop ends when the child is
    // collected or after 10 s; a result still 0 then leads to SIGKILL, and the blocking wait after
    // it leaves no zombie.
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    if (done == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
  std::error_code ignored;
  // Removed after the child has ended, since its state directory lies inside. The error code
  // overload reports a failure instead of throwing, which a destructor must not do.
  std::filesystem::remove_all(temp_dir_, ignored);
}

std::string SandboxProcess::ApiBaseUrl() const { return info_.at("apiBaseUrl").get<std::string>(); }
std::string SandboxProcess::AppBaseUrl() const { return info_.at("appBaseUrl").get<std::string>(); }
std::string SandboxProcess::Dsn() const { return info_.at("dsn").get<std::string>(); }
std::string SandboxProcess::Pin() const { return info_.at("pin").get<std::string>(); }

nlohmann::json SandboxProcess::Control(const std::string& method, const std::string& path,
                                       const std::string& body) const {
  httplib::Client client("127.0.0.1", info_.at("controlPort").get<int>());
  client.set_connection_timeout(5s);
  client.set_read_timeout(10s);
  const httplib::Result result =
      method == "GET" ? client.Get(path) : client.Post(path, body, "application/json");
  if (!result) {
    throw Failure(method + " " + path + " of the control API failed: " + httplib::to_string(result.error()));
  }
  // Bad JSON gives a discarded value here instead of an exception, so that the status is judged
  // first and an error answer without JSON is still reported with its number.
  nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
  if (result->status != 200) {
    throw Failure(method + " " + path + " of the control API answered " + std::to_string(result->status) + ": " +
                  (answer.is_object() ? Text(answer, "error") : std::string("(no JSON)")));
  }
  if (answer.is_discarded()) throw Failure(method + " " + path + " of the control API answered no JSON");
  return answer;
}

void SandboxProcess::SetMode(const std::string& endpoint, const nlohmann::json& mode) {
  // The double braces make an object with one member: "track" and "silent" give
  // {"track":"silent"}.
  Control("POST", "/modes", nlohmann::json{{endpoint, mode}}.dump());
}

void SandboxProcess::Reset() { Control("POST", "/reset"); }

std::vector<SandboxRequest> SandboxProcess::Requests() const {
  const nlohmann::json answer = Control("GET", "/requests");
  std::vector<SandboxRequest> requests;
  for (const auto& record : answer.at("requests")) {
    SandboxRequest r;
    r.service = Text(record, "service");
    r.endpoint = Text(record, "endpoint");
    r.method = Text(record, "method");
    r.path = Text(record, "path");
    r.query = Text(record, "query");
    for (const auto& header : record.at("headers")) {
      r.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    r.body = Text(record, "body");
    const auto status = record.find("status");
    // A missing or null status leaves r.status empty.
    if (status != record.end() && status->is_number_integer()) r.status = status->get<int>();
    r.record = record;
    requests.push_back(std::move(r));
  }
  return requests;
}

nlohmann::json SandboxProcess::Connections() const { return Control("GET", "/connections").at("connections"); }

}  // namespace tavlin::testing
