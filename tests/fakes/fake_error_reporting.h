#pragma once
// An error-reporting client that records what the app captures, installed
// for the life of the object; it can be told to fail, as a broken client
// would.

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TavlinVerify.App/reporting/error_reporting.h"

namespace tavlin::testing {

class RecordingErrorReporting : public app::ErrorReportingClient {
 public:
  struct Capture {
    std::exception_ptr error;               // set for a captured exception
    std::optional<std::string> message;     // set for a captured message
    app::SentryLevel level = app::SentryLevel::Error;
    std::optional<app::LogRecord> log_record;  // set for a captured log record
    bool unhandled = false;                 // a failure that no code handled
  };

  void CaptureException(std::exception_ptr error) override {
    std::lock_guard lock(mutex_);
    if (fail_) throw std::runtime_error("error reporting is broken");
    Capture capture;
    capture.error = std::move(error);
    captures_.push_back(std::move(capture));
  }
  void CaptureMessage(std::string message, app::SentryLevel level) override {
    std::lock_guard lock(mutex_);
    if (fail_) throw std::runtime_error("error reporting is broken");
    Capture capture;
    capture.message = std::move(message);
    capture.level = level;
    captures_.push_back(std::move(capture));
  }

  void CaptureLogRecord(app::LogRecord record) override {
    std::lock_guard lock(mutex_);
    if (fail_) throw std::runtime_error("error reporting is broken");
    const app::SentryLevel level = record.level;
    captures_.push_back({nullptr, std::nullopt, level, std::move(record)});
  }
  void CaptureUnhandledFailure(std::exception_ptr error) override {
    std::lock_guard lock(mutex_);
    if (fail_) throw std::runtime_error("error reporting is broken");
    captures_.push_back({std::move(error), std::nullopt, app::SentryLevel::Fatal, std::nullopt, true});
  }

  void Fail(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
  }
  std::vector<Capture> captures() const {
    std::lock_guard lock(mutex_);
    return captures_;
  }
  // The what() texts of the captured exceptions, in order.
  std::vector<std::string> ExceptionMessages() const {
    std::vector<std::string> messages;
    for (const Capture& c : captures()) {
      if (!c.error) continue;
      try {
        std::rethrow_exception(c.error);
      } catch (const std::exception& e) {
        messages.emplace_back(e.what());
      } catch (...) {
        messages.emplace_back("(not a std::exception)");
      }
    }
    return messages;
  }

 private:
  mutable std::mutex mutex_;
  bool fail_ = false;
  std::vector<Capture> captures_;
  app::ErrorReporting::ScopedClientForTesting install_{*this};
};

}  // namespace tavlin::testing
