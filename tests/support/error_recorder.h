#pragma once
// Collects what the SDK reports through Tavlin::OnError.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlin::testing {

class ErrorRecorder {
 public:
  // Installs this recorder as Tavlin::OnError.
  void Install();

  std::vector<std::string> Messages() const;
  std::vector<std::exception_ptr> Errors() const;
  std::size_t Count() const;
  // Waits until at least `n` reports arrived; false after the time limit.
  bool WaitForCount(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void Record(std::exception_ptr error);

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::exception_ptr> errors_;
};

std::string MessageOf(const std::exception_ptr& error);

// The HRESULT of an HResultError, else 0 (S_OK).
std::int32_t HResultOf(const std::exception_ptr& error);

// The message of what `call` throws, or "(no error)".
std::string MessageOfCall(const std::function<void()>& call);

// Polls `condition` until it holds or the time limit passes.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tavlin::testing
