#pragma once
// ErrorReporting: how every part of the app hands a failure, or a message
// at a level, to the error-reporting client. Before a client is installed
// (ConfigureErrorReporting does that first thing at start-up) captures are
// dropped, as the service's client library drops them before it is
// initialised.
//
// Thread contract: capture may be called from any thread at any time; the
// installed client queues and returns, it never blocks its caller.

#include <atomic>
#include <exception>
#include <string>

namespace tavlin::app {

enum class SentryLevel { Debug, Info, Warning, Error, Fatal };

// The capture operations of an error-reporting client.
class ErrorReportingClient {
 public:
  virtual ~ErrorReportingClient() = default;
  // Builds an event from the error and its chain of nested errors and queues it.
  virtual void CaptureException(std::exception_ptr error) = 0;
  virtual void CaptureMessage(std::string message, SentryLevel level) = 0;
};

class ErrorReporting {
 public:
  ErrorReporting() = delete;

  // Hand the error or message to the installed client; nothing when none is.
  static void CaptureException(std::exception_ptr error);
  static void CaptureMessage(std::string message, SentryLevel level);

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
