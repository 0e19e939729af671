// UpdateTimer: ticks after the due time and then every period, on the pool;
// a change replaces the schedule, also from inside a tick; a stopped timer
// starts no tick.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TavlinVerify.App/updates/update_timer.h"
#include "base/async/thread_pool.h"
#include "support/error_recorder.h"

namespace tavlin::app {
namespace {

using namespace std::chrono_literals;

TEST(UpdateTimerTest, IsCreatedDisarmedAndTicksOnThePoolThenEveryPeriod) {
  std::atomic<int> ticks{0};
  std::atomic<bool> on_pool{true};
  UpdateTimer timer([&] {
    on_pool = on_pool && async::ThreadPool::OnWorkerThread();
    ++ticks;
  });
  EXPECT_EQ(timer.Current().due, std::nullopt);
  EXPECT_EQ(timer.Current().changes, 0u);
  timer.Change(0ms, 5ms);
  EXPECT_EQ(timer.Current().due, 0ms);
  EXPECT_EQ(timer.Current().period, 5ms);
  EXPECT_EQ(timer.Current().changes, 1u);
  ASSERT_TRUE(testing::WaitUntil([&] { return ticks >= 3; }, 20s));
  EXPECT_TRUE(on_pool);
  timer.Stop();
  EXPECT_EQ(timer.Current().due, std::nullopt);
  EXPECT_EQ(timer.Current().period, std::nullopt);
}

TEST(UpdateTimerTest, AStoppedOrReplacedScheduleStartsNoTick) {
  std::atomic<int> ticks{0};
  UpdateTimer timer([&] { ++ticks; });
  timer.Change(1h, 1h);
  timer.Stop();
  timer.Change(0ms, std::nullopt);  // once, at once
  ASSERT_TRUE(testing::WaitUntil([&] { return ticks == 1; }, 20s));
  // A schedule far away replaces one that is due now.
  timer.Change(0ms, 1ms);
  timer.Change(1h, 1h);
  const int seen = ticks;
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(ticks - seen, 1);  // a tick that had started may end
  const int after = ticks;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ticks, after);
}

TEST(UpdateTimerTest, ATickMayStopItsOwnTimer) {
  std::atomic<int> ticks{0};
  UpdateTimer* self = nullptr;
  UpdateTimer timer([&] {
    ++ticks;
    self->Stop();
  });
  self = &timer;
  timer.Change(0ms, 1h);
  ASSERT_TRUE(testing::WaitUntil([&] { return timer.Current().due == std::nullopt; }, 20s));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timer.Current().changes, 2u);
}

}  // namespace
}  // namespace tavlin::app
