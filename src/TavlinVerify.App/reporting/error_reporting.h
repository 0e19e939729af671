#pragma once
// ErrorReporting: how every part of the app hands a failure, a message at a
// level, or a log record to the error-reporting client. Before a client is
// installed (SentryClient::Init does that first thing at start-up) captures
// are dropped, as the service's client library drops them before it is
// initialised.
//
// Thread contract: capture may be called from any thread at any time; the
// installed client queues and returns, it never blocks its caller.

#include <atomic>
#include <exception>
#include <string>

namespace tavlin::app {

enum class SentryLevel { Debug, Info, Warning, Error, Fatal };

// A record of a logging category, such as the local web server's record
// of a failed bind under kWebServerLogCategory (sentry_filter.h).
struct LogRecord {
  std::string category;          // sent as the event's logger name
  std::string message_template;  // the text the record was made with
  std::string formatted;         // the rendered text, arguments filled in
  SentryLevel level = SentryLevel::Error;
};

// The capture operations of an error-reporting client.
class ErrorReportingClient {
 public:
  virtual ~ErrorReportingClient() = default;
  // Builds an event from the error and its chain of nested errors and queues it.
  virtual void CaptureException(std::exception_ptr error) = 0;
  virtual void CaptureMessage(std::string message, SentryLevel level) = 0;
  // A log record becomes an event when its level is Error or above, as the
  // web-server integration sends them; lower ones are dropped.
  virtual void CaptureLogRecord(LogRecord record) = 0;
  // A failure that no code handled, right before the process ends: the
  // event is marked unhandled at level Fatal, the session ends as crashed,
  // and what is queued is sent within the client's shutdown time. Returns
  // when that is done; a null `error` reports the end without a failure.
  virtual void CaptureUnhandledFailure(std::exception_ptr error) = 0;
};

class ErrorReporting {
 public:
  ErrorReporting() = delete;

  // Hand the error, message or record to the installed client; nothing when none is.
  static void CaptureException(std::exception_ptr error);
  static void CaptureMessage(std::string message, SentryLevel level);
  static void CaptureLogRecord(LogRecord record);
  static void CaptureUnhandledFailure(std::exception_ptr error);

  // For std::set_terminate, installed by Main once the client is: captures
  // the exception in flight (std::current_exception) through
  // CaptureUnhandledFailure, then aborts. Threads that terminate meanwhile
  // wait for that report and abort too.
  [[noreturn]] static void TerminateHandler() noexcept;

  // Makes `client` the process's client. It is never destroyed while the
  // process runs: any thread may be capturing through it until the end.
  static void Install(ErrorReportingClient* client);
  static ErrorReportingClient* Installed();

  // Tests only: while it lives, captures go to `client`.
  class ScopedClientForTesting {
   public:
    explicit ScopedClientForTesting(ErrorReportingClient& client);
    ~ScopedClientForTesting();
    ScopedClientForTesting(const ScopedClientForTesting&) = delete;
    ScopedClientForTesting& operator=(const ScopedClientForTesting&) = delete;

   private:
    ErrorReportingClient* previous_;
  };

 private:
  static inline std::atomic<ErrorReportingClient*> client_{nullptr};
};

}  // namespace tavlin::app
