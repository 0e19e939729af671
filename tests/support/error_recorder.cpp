/*
 * Keeps the errors the SDK reports, in order of arrival, and turns exception pointers into text or
 * codes that a test can compare. The handler stores under the mutex and wakes waiters, while
 * readers take copies under the same mutex.
 */
#include "support/error_recorder.h"

#include "base/errors.h"
#include "sdk/tavlin.h"

namespace tavlin::testing {

void ErrorRecorder::Install() {
  // The handler holds a plain pointer to this recorder, which must outlive any report made through
  // it.
  Tavlin::OnError = [this](std::exception_ptr error) { Record(std::move(error)); };
}

void ErrorRecorder::Record(std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(error));
  }
  arrived_.notify_all();
}

std::vector<std::string> ErrorRecorder::Messages() const {
  std::vector<std::string> messages;
  // Errors() returns a copy, so the rethrowing in MessageOf happens without the lock and cannot
  // hold up Record.
  for (const auto& e : Errors()) messages.push_back(MessageOf(e));
  return messages;
}

std::vector<std::exception_ptr> ErrorRecorder::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

std::size_t ErrorRecorder::Count() const {
  std::lock_guard lock(mutex_);
  return errors_.size();
}

bool ErrorRecorder::WaitForCount(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before the first wait too, so reports that came earlier count.
  return arrived_.wait_for(lock, limit, [&] { return errors_.size() >= n; });
}

std::int32_t HResultOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HResultError& e) {
    return e.hresult();
  } catch (...) {
    return 0;
  }
}

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "(not a std::exception)";
  }
}

std::string MessageOfCall(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    return MessageOf(std::current_exception());
  }
  return "(no error)";
}

}  // namespace tavlin::testing
