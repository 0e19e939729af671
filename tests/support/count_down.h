#pragma once
// A count-down over a mutex and a condition variable, for tests that wait
// for other threads. std::latch and std::barrier are not used: on mingw,
// GCC 12's library builds them on an atomic wait that has been seen to miss
// its wake-up under load (the count reached zero while the waiter slept on).

#include <condition_variable>
#include <mutex>

namespace tavlin::testing {

class CountDown {
 public:
  explicit CountDown(int count) : count_(count) {}
  void Arrive() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) reached_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    reached_.wait(lock, [&] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  int count_;
};

}  // namespace tavlin::testing
