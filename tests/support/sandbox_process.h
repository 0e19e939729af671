#pragma once
// SandboxProcess: the sandbox of the maker's services (tools/sandbox/sandbox.py)
// run for one test. It starts on free ports of 127.0.0.1 with a state
// directory of its own (so its own authorities and pin), and is stopped
// (SIGTERM, then SIGKILL after a bound) and its directory removed when the
// object is destroyed. The sandbox also ends by itself after
// `max_seconds`, so a crashed test leaves nothing behind for long.
//
// The SDK's connections trust the sandbox's root through
// net::ScopedTrustedRootForTesting(RootCertificate()) and accept its
// verification API through SslPinning::ScopedPinsForTesting({Pin()}).
//
// Linux only. Thread contract: one thread uses the object; the sandbox
// serves any number of connections at once.

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_pki.h"

namespace tavlin::testing {

// One request as the sandbox recorded it.
struct SandboxRequest {
  std::string service;   // "api" or "app"
  std::string endpoint;  // "config", "track", "logs", "cert", "key", "feed", "ingest"; empty when unknown
  std::string method;
  std::string path;
  std::string query;                                          // as sent, not decoded
  std::vector<std::pair<std::string, std::string>> headers;  // in the order and case sent
  std::string body;                                           // as text; record["bodyBase64"] when not UTF-8
  std::optional<int> status;                                  // none when the sandbox kept silent
  nlohmann::json record;                                      // all of it (track, envelope, connection, ...)

  // The first header of that name (letter case ignored), or none.
  std::optional<std::string> Header(std::string_view name) const;
};

struct SandboxOptions {
  std::optional<std::string> feed_dir;  // served under /windows/ of the application host
  int max_seconds = 300;
};

class SandboxProcess {
 public:
  // Throws std::runtime_error when the sandbox does not come up.
  explicit SandboxProcess(SandboxOptions options = {});
  ~SandboxProcess();
  SandboxProcess(const SandboxProcess&) = delete;
  SandboxProcess& operator=(const SandboxProcess&) = delete;

  std::string ApiBaseUrl() const;  // "https://127.0.0.1:PORT"
  std::string AppBaseUrl() const;  // "https://127.0.0.1:PORT"
  std::string Dsn() const;         // of the error-reporting ingest on the application host
  std::string Pin() const;         // the pinned intermediate's key hash
  X509* RootCertificate() const { return root_.get(); }
  // The ports line: ports, addresses, pin, DSN, certificate paths.
  const nlohmann::json& Info() const { return info_; }

  // Sets the mode of one endpoint ("tls", "config", "track", "logs", "cert",
  // "key", "feed", "ingest"): a name such as "silent", or an object such as
  // {"mode": "meta-error", "code": 401}. Throws when the sandbox refuses it.
  void SetMode(const std::string& endpoint, const nlohmann::json& mode);
  // Forgets the requests and connections and restores every mode.
  void Reset();

  std::vector<SandboxRequest> Requests() const;
  // The TLS connections accepted: [{"id", "service", "certificate", "handshake"}].
  nlohmann::json Connections() const;

 private:
  nlohmann::json Control(const std::string& method, const std::string& path, const std::string& body = {}) const;
  void Stop();

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string temp_dir_;
  nlohmann::json info_;
  X509Ptr root_;
};

}  // namespace tavlin::testing
