#include "base/async/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "base/async/task.h"

namespace tavlin::async {
namespace {

using namespace std::chrono_literals;

// More blocked workers than the pool's minimum: without its compensation
// this would deadlock.
TEST(ThreadPoolTest, BlockingWorkersDoNotStarveTheQueue) {
  ThreadPool pool(2, 64);
  constexpr int kWaiters = 8;
  Promise<void> release;
  std::latch all_done(kWaiters + 1);
  for (int i = 0; i < kWaiters; ++i) {
    pool.Post([&] {
      release.GetTask().Wait();
      all_done.count_down();
    });
  }
  pool.Post([&] {
    release.SetValue();
    all_done.count_down();
  });
  all_done.wait();
  EXPECT_GT(pool.WorkerCount(), 2u);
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
  std::latch done(1);
  pool.Post([] { throw std::runtime_error("dropped"); });
  pool.Post([&] { done.count_down(); });
  done.wait();
  EXPECT_EQ(pool.WorkerCount(), 1u);
}

}  // namespace
}  // namespace tavlin::async
