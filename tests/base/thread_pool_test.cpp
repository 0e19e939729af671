#include "base/async/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/async/task.h"
#include "support/count_down.h"

namespace tavlin::async {
namespace {

using namespace std::chrono_literals;

using testing::CountDown;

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
