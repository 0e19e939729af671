#pragma once
// SentryClient: the app's error-reporting client, speaking the service's
// envelope protocol over the SDK's HTTP stack (the system's default proxy,
// the platform's certificate validation).
//
// Capture builds the event on the caller's thread (type names, messages
// with secrets filtered out, the chain of nested failures), passes it
// through the before-send callback and queues its envelope; it never
// blocks on the network and never throws. One sender thread takes the
// queue in order: it drops what a rate limit of the ingest forbids, sends
// the rest gzip-compressed, and reads the answer's limits. A full queue
// drops the new event and counts it. Nothing is retried or stored.
//
// Sessions (automatic session tracking): a session starts with the client
// and is sent at once; the first event that counts as an error (one with a
// failure, or a log record at Error or above; plain messages do not count)
// sends an update; the session ends as exited at a clean exit (Close) or
// as crashed for a failure that no code handled. Session updates and the
// report of such a failure are queued even when the queue is full.
//
// Thread contract: every member may be called from any thread at once.
// The process's client (Init) is never destroyed; a test's client stops
// its sender when it is destroyed, after a flush within the shutdown time.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinVerify.App/reporting/error_reporting.h"
#include "TavlinVerify.App/reporting/sentry_event.h"

namespace tavlin::app {

inline constexpr std::string_view kDefaultRelease = "tavlin-verify@1.0.18";
inline constexpr std::string_view kDefaultEnvironment = "production";

struct SentryOptions {
  // Set by ConfigureErrorReporting; the client's defaults otherwise.
  std::string dsn;  // a DSN that does not parse leaves the client disabled: captures are dropped
  bool auto_session_tracking = false;
  std::function<std::optional<SentryEvent>(SentryEvent)> before_send;

  std::string release = std::string(kDefaultRelease);
  std::string environment = std::string(kDefaultEnvironment);
  std::size_t max_queue_items = 30;
  // The longest wait of the flush at exit and after a failure that no code handled.
  std::chrono::milliseconds shutdown_timeout{2000};
  // The longest one exchange with the ingest may take.
  std::chrono::milliseconds send_timeout{15000};
};

class SentryClient final : public ErrorReportingClient {
 public:
  explicit SentryClient(SentryOptions options);
  ~SentryClient() override;
  SentryClient(const SentryClient&) = delete;
  SentryClient& operator=(const SentryClient&) = delete;

  // The process's client, made at the first call from its options,
  // installed with ErrorReporting::Install, its Close registered with
  // ProcessExit::AddHandler. Later calls (the web server's integration,
  // with options filled the same way) return it unchanged: one client and
  // one session per process. Never destroyed.
  static SentryClient& Init(SentryOptions options);

  void CaptureException(std::exception_ptr error) override;
  void CaptureMessage(std::string message, SentryLevel level) override;
  void CaptureLogRecord(LogRecord record) override;
  void CaptureUnhandledFailure(std::exception_ptr error) override;

  // Waits until everything queued has been sent (or dropped), at most
  // `timeout`; true when it has.
  bool Flush(std::chrono::milliseconds timeout);

  // The clean exit: the session ends as exited, then Flush within the
  // shutdown time. Later captures are still sent while the process lives.
  void Close();

  bool Enabled() const;

  struct Stats {
    std::size_t queue_full = 0;     // events dropped because the queue was full
    std::size_t rate_limited = 0;   // items dropped under a rate limit of the ingest
    std::size_t filtered = 0;       // events that the before-send callback dropped
    std::size_t send_failures = 0;  // envelopes that failed on the way or were refused
    std::size_t sent = 0;           // envelopes that the ingest took
  };
  Stats GetStats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin::app
