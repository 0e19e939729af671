/*
 * Exercises the Task, Promise, Run and Delay primitives. A Promise completes its Task once, with a
 * value or an error, and Then chains a further Task that takes on the continuation's result or
 * exception. Where a continuation runs depends on whether its task was already complete: on the
 * calling thread if so, on the worker pool if not. The Delay tests add cancellation through a stop
 * token, which ends the wait with OperationCanceledError.
 */
#include "base/async/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/errors.h"

namespace tavlin::async {
namespace {

using namespace std::chrono_literals;

TEST(TaskTest, ContinuationOfACompletedTaskRunsAtOnceOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  Task<int> doubled = FromResult(21).Then([&](const Task<int>& t) {
    ran_on = std::this_thread::get_id();
    return t.Get() * 2;
  });
  ASSERT_TRUE(doubled.IsCompleted());
  EXPECT_EQ(doubled.Get(), 42);
  EXPECT_EQ(ran_on, caller);
}

TEST(TaskTest, ContinuationOfAPendingTaskRunsOnTheWorkerPoolAfterCompletion) {
  Promise<int> p;
  std::atomic<bool> ran{false};
  std::atomic<bool> on_worker{false};
  Task<int> next = p.GetTask().Then([&](const Task<int>& t) {
    ran = true;
    on_worker = ThreadPool::OnWorkerThread();
    return t.Get() + 1;
  });
  // Nothing has completed the promise yet, so these two checks cannot race the pool.
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(next.IsCompleted());
  p.SetValue(1);
  // Get returns only after the continuation has finished, so on_worker is already set when it is
  // read below.
  EXPECT_EQ(next.Get(), 2);
  EXPECT_TRUE(on_worker.load());
}

TEST(TaskTest, ContinuationReturningATaskIsFollowed) {
  Promise<std::string> inner;
  // The continuation has already run by the time Then returns, yet outer stays pending because it
  // now waits for inner.
  Task<std::string> outer =
      FromResult(1).Then([&](const Task<int>&) { return inner.GetTask(); });
  EXPECT_FALSE(outer.IsCompleted());
  inner.SetValue("done");
  EXPECT_EQ(outer.Get(), "done");
}

TEST(TaskTest, ErrorsTravelUnchangedThroughContinuations) {
  Promise<int> p;
  // Get rethrows the stored error inside the continuation, and that is how it reaches the chained
  // task.
  Task<int> chained = p.GetTask().Then([](const Task<int>& t) { return t.Get(); });
  auto original = std::make_exception_ptr(InvalidOperationError("boom"));
  p.SetError(original);
  try {
    chained.Get();
    FAIL() << "no error";
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_TRUE(chained.IsFaulted());
}

TEST(TaskTest, AnErrorThrownByAContinuationFaultsItsTask) {
  Task<void> t = CompletedTask().Then([](const Task<void>&) { throw std::runtime_error("x"); });
  EXPECT_THROW(t.Get(), std::runtime_error);
}

TEST(TaskTest, ManyWaitersSeeTheSameValue) {
  Promise<int> p;
  Task<int> shared = p.GetTask();
  std::vector<std::thread> waiters;
  std::atomic<int> sum{0};
  for (int i = 0; i < 8; ++i) waiters.emplace_back([&] { sum += shared.Get(); });
  p.SetValue(5);
  for (auto& w : waiters) w.join();
  // Eight waiters each add 5, whether they called Get before or after SetValue.
  EXPECT_EQ(sum.load(), 40);
}

TEST(TaskTest, OnlyTheFirstCompletionCounts) {
  Promise<int> p;
  EXPECT_TRUE(p.SetValue(1));
  EXPECT_FALSE(p.SetValue(2));
  EXPECT_FALSE(p.SetError(std::make_exception_ptr(std::runtime_error("late"))));
  EXPECT_EQ(p.GetTask().Get(), 1);
}

TEST(TaskTest, RunExecutesOnTheWorkerPool) {
  Task<bool> t = async::Run([] { return ThreadPool::OnWorkerThread(); });
  EXPECT_TRUE(t.Get());
}

TEST(TaskTest, WaitOnAThreadThatMustNotBlockFails) {
  Promise<int> p;
  Task<int> pending = p.GetTask();
  std::string message;
  // The ban applies to the calling thread, so it gets a thread of its own and the test's thread
  // can still block. The join makes message readable without a lock.
  std::thread guarded([&] {
    ThreadPool::ForbidBlockingOnThisThread();
    try {
      pending.Wait();
    } catch (const std::logic_error& e) {
      message = e.what();
    }
    // A completed task never blocks, so it may be read there.
    EXPECT_EQ(FromResult(3).Get(), 3);
  });
  guarded.join();
  EXPECT_EQ(message, "blocking wait on a thread that must never block");
}

TEST(DelayTest, CompletesAfterItsTime) {
  const auto start = std::chrono::steady_clock::now();
  Delay(20ms).Get();
  // Only the lower bound is checked, since a busy machine may wake the waiter late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(DelayTest, CancelledBeforeItStartsFailsAtOnce) {
  std::stop_source stop;
  stop.request_stop();
  Task<void> t = Delay(1h, stop.get_token());
  ASSERT_TRUE(t.IsCompleted());
  EXPECT_THROW(t.Get(), OperationCanceledError);
}

TEST(DelayTest, CancellationEndsALongWait) {
  std::stop_source stop;
  Task<void> t = Delay(1h, stop.get_token());
  EXPECT_FALSE(t.IsCompleted());
  stop.request_stop();
  ASSERT_TRUE(t.WaitFor(10s));
  EXPECT_THROW(t.Get(), OperationCanceledError);
}

TEST(DelayTest, AShortDelayIsNotHeldUpByALongerOneAddedFirst) {
  std::stop_source stop;
  Task<void> long_one = Delay(1h, stop.get_token());
  Delay(5ms).Get();
  EXPECT_FALSE(long_one.IsCompleted());
  // Ends the one-hour delay so that it does not stay pending after the test.
  stop.request_stop();
}

TEST(DelayTest, ACancellationAfterCompletionChangesNothing) {
  std::stop_source stop;
  Task<void> t = Delay(1ms, stop.get_token());
  t.Get();
  stop.request_stop();
  EXPECT_FALSE(t.IsFaulted());
}

// A cancellation that races the timer's own completion (the timer thread
// letting go of the entry while the cancellation runs): one outcome, and
// nothing used after it is freed (ASan).
TEST(DelayTest, ACancellationRacingTheCompletionIsSafe) {
  for (int i = 0; i < 2000; ++i) {
    std::stop_source stop;
    // The delays run from 0 to 49 microseconds, so the stop request lands before, during or after
    // the expiry: i = 51 waits 1 microsecond and requests the stop without yielding first.
    Task<void> t = Delay(std::chrono::microseconds(i % 50), stop.get_token());
    if (i % 2 == 0) std::this_thread::yield();
    stop.request_stop();
    // Either outcome is acceptable here, so the test waits for the end without reading the result.
    t.Wait();
  }
}

}  // namespace
}  // namespace tavlin::async
