#include "base/async/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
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
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(next.IsCompleted());
  p.SetValue(1);
  EXPECT_EQ(next.Get(), 2);
  EXPECT_TRUE(on_worker.load());
}

TEST(TaskTest, ContinuationReturningATaskIsFollowed) {
  Promise<std::string> inner;
  Task<std::string> outer =
      FromResult(1).Then([&](const Task<int>&) { return inner.GetTask(); });
  EXPECT_FALSE(outer.IsCompleted());
  inner.SetValue("done");
  EXPECT_EQ(outer.Get(), "done");
}

TEST(TaskTest, ErrorsTravelUnchangedThroughContinuations) {
  Promise<int> p;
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

// Records what the process-wide hook of unobserved errors receives while a
// test runs, and puts the previous hook back after it.
class UnobservedErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    previous_ = SetUnobservedTaskErrorHandler(&Record);
  }
  void TearDown() override { SetUnobservedTaskErrorHandler(previous_); }

  static std::vector<std::string> Reported() {
    std::lock_guard lock(mutex_);
    return reported_;
  }
  static std::vector<std::thread::id> ReportingThreads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  static void ThrowFromTheHandler(bool value) { throws_ = value; }

 private:
  static void Record(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      threads_.push_back(std::this_thread::get_id());
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        reported_.emplace_back(e.what());
      }
    }
    if (throws_) throw std::runtime_error("the handler fails");
  }
  static void Reset() {
    std::lock_guard lock(mutex_);
    reported_.clear();
    threads_.clear();
    throws_ = false;
  }

  static inline std::mutex mutex_;
  static inline std::vector<std::string> reported_;
  static inline std::vector<std::thread::id> threads_;
  static inline std::atomic<bool> throws_{false};
  UnobservedTaskErrorHandler previous_ = nullptr;
};

Task<int> Failed(const char* message) {
  return Task<int>::FromError(std::make_exception_ptr(std::runtime_error(message)));
}

TEST_F(UnobservedErrorTest, AFailedTaskDroppedUnreadIsReportedOnceOnTheThreadThatDropsIt) {
  { Task<int> dropped = Failed("nobody read this"); }
  EXPECT_EQ(Reported(), std::vector<std::string>{"nobody read this"});
  EXPECT_EQ(ReportingThreads(), std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(UnobservedErrorTest, ReadingTheErrorOrAttachingAContinuationObservesIt) {
  const std::vector<std::pair<const char*, std::function<void(const Task<int>&)>>> observers = {
      {"Get", [](const Task<int>& t) { EXPECT_THROW(t.Get(), std::runtime_error); }},
      {"Wait, then Error", [](const Task<int>& t) { t.Wait(); EXPECT_NE(t.Error(), nullptr); }},
      {"Then", [](const Task<int>& t) { t.Then([](const Task<int>& c) { return c.Error() != nullptr; }).Get(); }},
  };
  for (const auto& [name, observe] : observers) {
    {
      Task<int> t = Failed(name);
      observe(t);
    }
    EXPECT_TRUE(Reported().empty()) << name;
  }
}

TEST_F(UnobservedErrorTest, WaitingOrAskingWhetherItFailedDoesNotObserveIt) {
  {
    Task<int> t = Failed("only looked at");
    t.Wait();
    EXPECT_TRUE(t.IsFaulted());
  }
  EXPECT_EQ(Reported(), std::vector<std::string>{"only looked at"});
}

TEST_F(UnobservedErrorTest, AValueOrAnErrorStillHeldIsNotReported) {
  { Task<int> ok = FromResult(1); }
  Task<int> held = Failed("still held");
  Task<int> copy = held;
  { Task<int> another = copy; }
  EXPECT_TRUE(Reported().empty());
}

// An error that travels through a chain is reported once, by the end of the
// chain that nobody waits for.
TEST_F(UnobservedErrorTest, TheEndOfAChainStartedWithoutWaitingReportsItsFailure) {
  Promise<int> source;
  source.GetTask()
      .Then([](const Task<int>& t) { return t.Get() + 1; })
      .Then([](const Task<int>& t) { return t.Get() * 2; });
  source.SetError(std::make_exception_ptr(std::runtime_error("lost on the way")));
  for (int i = 0; i < 10000 && Reported().empty(); ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Reported(), std::vector<std::string>{"lost on the way"});
  EXPECT_NE(ReportingThreads()[0], std::this_thread::get_id()) << "the chain ends on the pool";
}

TEST_F(UnobservedErrorTest, ATaskFollowedByAContinuationsTaskIsObservedThroughIt) {
  Promise<void> inner;
  Task<void> outer = CompletedTask().Then([&](const Task<void>&) { return inner.GetTask(); });
  inner.SetError(std::make_exception_ptr(std::runtime_error("followed")));
  EXPECT_THROW(outer.Get(), std::runtime_error);
  outer = Task<void>();
  inner = Promise<void>();
  EXPECT_TRUE(Reported().empty());
}

TEST_F(UnobservedErrorTest, AHandlerThatThrowsIsIgnored) {
  ThrowFromTheHandler(true);
  { Task<int> t = Failed("reported, then the handler throws"); }
  EXPECT_EQ(Reported().size(), 1u);
}

TEST(UnobservedErrorDefaultTest, WithoutAHandlerAnUnreadErrorIsDropped) {
  const UnobservedTaskErrorHandler previous = SetUnobservedTaskErrorHandler(nullptr);
  { Task<int> t = Failed("dropped"); }
  EXPECT_EQ(SetUnobservedTaskErrorHandler(previous), nullptr);
}

TEST(DelayTest, CompletesAfterItsTime) {
  const auto start = std::chrono::steady_clock::now();
  Delay(20ms).Get();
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
    Task<void> t = Delay(std::chrono::microseconds(i % 50), stop.get_token());
    if (i % 2 == 0) std::this_thread::yield();
    stop.request_stop();
    t.Wait();
  }
}

}  // namespace
}  // namespace tavlin::async
