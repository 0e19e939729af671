#include "base/async/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/async/task.h"

namespace tavlin::async {
namespace {

using namespace std::chrono_literals;

// A count-down over a mutex and a condition variable. std::latch is not
// used: on mingw, GCC 12's library builds it on an atomic wait that has been
// seen to miss its wake-up under load (the count reached zero while the
// waiter slept on).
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

// More blocked workers than the pool's minimum: without its compensation
// this would deadlock.
TEST(ThreadPoolTest, BlockingWorkersDoNotStarveTheQueue) {
  ThreadPool pool(2, 64);
  constexpr int kWaiters = 8;
  Promise<void> release;
  CountDown all_done(kWaiters + 1);
  for (int i = 0; i < kWaiters; ++i) {
    pool.Post([&] {
      release.GetTask().Wait();
      all_done.Arrive();
    });
  }
  pool.Post([&] {
    release.SetValue();
    all_done.Arrive();
  });
  all_done.Wait();
  EXPECT_GT(pool.WorkerCount(), 2u);
}

// A wait inside a wait (a task awaited inside a blocking socket read, say)
// blocks one worker, not two: one replacement, whatever the depth.
TEST(ThreadPoolTest, NestedBlockingScopesCountTheWorkerOnce) {
  ThreadPool pool(1, 64);
  Promise<void> release;
  CountDown blocked(1);
  CountDown done(1);
  std::size_t workers_while_blocked = 0;
  pool.Post([&] {
    ThreadPool::BlockingScope outer;
    {
      ThreadPool::BlockingScope middle;
      ThreadPool::BlockingScope inner;
      workers_while_blocked = pool.WorkerCount();
      blocked.Arrive();
      release.GetTask().Wait();
    }
    done.Arrive();
  });
  blocked.Wait();
  release.SetValue();
  done.Wait();
  EXPECT_EQ(workers_while_blocked, 2u);
}

TEST(ThreadPoolTest, RunsEveryPostedItemBeforeItIsDestroyed) {
  std::atomic<int> ran{0};
  {
    ThreadPool pool(3, 3);
    for (int i = 0; i < 100; ++i) pool.Post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(ThreadPoolTest, AThrowingItemDoesNotStopItsWorker) {
  ThreadPool pool(1, 1);
  CountDown done(1);
  pool.Post([] { throw std::runtime_error("dropped"); });
  pool.Post([&] { done.Arrive(); });
  done.Wait();
  EXPECT_EQ(pool.WorkerCount(), 1u);
}

}  // namespace
}  // namespace tavlin::async
