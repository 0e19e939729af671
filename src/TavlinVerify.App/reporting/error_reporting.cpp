#include "TavlinVerify.App/reporting/error_reporting.h"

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
