#include "TavlinVerify.App/reporting/error_reporting.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace tavlin::app {

void ErrorReporting::CaptureException(std::exception_ptr error) {
  if (ErrorReportingClient* client = client_.load(std::memory_order_acquire)) {
    client->CaptureException(std::move(error));
  }
}

void ErrorReporting::CaptureMessage(std::string message, SentryLevel level) {
  if (ErrorReportingClient* client = client_.load(std::memory_order_acquire)) {
    client->CaptureMessage(std::move(message), level);
  }
}

void ErrorReporting::CaptureLogRecord(LogRecord record) {
  if (ErrorReportingClient* client = client_.load(std::memory_order_acquire)) {
    client->CaptureLogRecord(std::move(record));
  }
}

void ErrorReporting::CaptureUnhandledFailure(std::exception_ptr error) {
  if (ErrorReportingClient* client = client_.load(std::memory_order_acquire)) {
    client->CaptureUnhandledFailure(std::move(error));
  }
}

void ErrorReporting::TerminateHandler() noexcept {
  // The first terminating thread reports; call_once holds the others until
  // it has. A terminate from inside that report (a bug of the client) must
  // not wait for itself.
  static std::once_flag reported;
  static thread_local bool reporting = false;
  if (!reporting) {
    reporting = true;
    std::call_once(reported, [] {
      try {
        CaptureUnhandledFailure(std::current_exception());
      } catch (...) {
        // The process ends all the same.
      }
    });
  }
  std::abort();
}

void ErrorReporting::Install(ErrorReportingClient* client) {
  client_.store(client, std::memory_order_release);
}

ErrorReportingClient* ErrorReporting::Installed() { return client_.load(std::memory_order_acquire); }

ErrorReporting::ScopedClientForTesting::ScopedClientForTesting(ErrorReportingClient& client)
    : previous_(client_.exchange(&client, std::memory_order_acq_rel)) {}

ErrorReporting::ScopedClientForTesting::~ScopedClientForTesting() {
  client_.store(previous_, std::memory_order_release);
}

}  // namespace tavlin::app
