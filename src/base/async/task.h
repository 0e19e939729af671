#pragma once
// Task<T>: the one asynchronous result type of the code base.
//
// A task completes once, with a value or with an error (an exception). Any
// number of holders may wait for it, read it, or attach continuations. A
// continuation attached to a task that has already completed runs at once on
// the attaching thread; one attached earlier runs on the process-wide worker
// pool when the task completes, so code that completes a task (a timer, a
// platform callback) never runs its waiters' work.
//
// Blocking waits (Wait, Get) belong on worker threads or on a host's main
// thread; on a thread marked with ThreadPool::ForbidBlockingOnThisThread they
// throw std::logic_error.
//
// A failed task's error is observed once somebody reads it (Get, Error) or
// attaches a continuation (Then). When the last handle of a failed task whose
// error nobody observed goes away, the process-wide handler set with
// SetUnobservedTaskErrorHandler gets the error, so that work started without
// being waited for never fails unseen.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/async/thread_pool.h"

namespace tavlin::async {

template <class T>
class Task;
template <class T>
class Promise;

// Called with the error of a failed task that nobody observed, on the thread
// that dropped the task's last handle, at most once per task (the error
// counts as observed from then on). It must not throw.
using UnobservedTaskErrorHandler = void (*)(std::exception_ptr error);

namespace detail {

// Constant-initialised and trivially destroyed: usable until the process ends.
inline std::atomic<UnobservedTaskErrorHandler> unobserved_task_error_handler{nullptr};

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class R>
struct Unwrap {
  using type = R;
  static constexpr bool is_task = false;
};
template <class U>
struct Unwrap<Task<U>> {
  using type = U;
  static constexpr bool is_task = true;
};

inline void CheckMayBlock() {
  if (ThreadPool::BlockingForbiddenOnThisThread()) {
    throw std::logic_error("blocking wait on a thread that must never block");
  }
}

template <class T>
class State {
 public:
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The last handle is gone: nobody can observe the error any more.
  ~State() {
    if (!error_ || observed_) return;
    if (const UnobservedTaskErrorHandler handler = unobserved_task_error_handler.load()) {
      try {
        handler(error_);
      } catch (...) {
        // A handler that throws has nobody to throw to here.
      }
    }
  }

  bool TrySetValue(Stored<T> value) {
    return Complete([&] { value_.emplace(std::move(value)); });
  }
  bool TrySetError(std::exception_ptr error) {
    return Complete([&] { error_ = std::move(error); });
  }

  bool IsCompleted() const {
    std::lock_guard lock(mutex_);
    return done_;
  }

  void Wait() const {
    std::unique_lock lock(mutex_);
    if (done_) return;
    CheckMayBlock();
    lock.unlock();
    ThreadPool::BlockingScope blocking;
    lock.lock();
    completed_.wait(lock, [&] { return done_; });
  }

  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout) const {
    std::unique_lock lock(mutex_);
    if (done_) return true;
    CheckMayBlock();
    lock.unlock();
    ThreadPool::BlockingScope blocking;
    lock.lock();
    return completed_.wait_for(lock, timeout, [&] { return done_; });
  }

  // Only after completion. Error and Value observe the error; HasError does not.
  std::exception_ptr Error() const {
    std::lock_guard lock(mutex_);
    observed_ = true;
    return error_;
  }
  bool HasError() const {
    std::lock_guard lock(mutex_);
    return error_ != nullptr;
  }
  const Stored<T>& Value() const {
    std::lock_guard lock(mutex_);
    if (error_) {
      observed_ = true;
      std::rethrow_exception(error_);
    }
    return *value_;
  }

  // The continuation takes over the error, whenever it runs.
  void OnCompleted(std::function<void()> continuation) {
    {
      std::lock_guard lock(mutex_);
      observed_ = true;
      if (!done_) {
        continuations_.push_back(std::move(continuation));
        return;
      }
    }
    continuation();
  }

 private:
  template <class Set>
  bool Complete(Set&& set) {
    std::vector<std::function<void()>> continuations;
    {
      std::lock_guard lock(mutex_);
      if (done_) return false;
      set();
      done_ = true;
      continuations.swap(continuations_);
    }
    completed_.notify_all();
    for (auto& c : continuations) ThreadPool::Instance().Post(std::move(c));
    return true;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable completed_;
  bool done_ = false;
  std::optional<Stored<T>> value_;
  std::exception_ptr error_;
  mutable bool observed_ = false;
  std::vector<std::function<void()>> continuations_;
};

// Completes `promise` with what `produce` gives: a value, a task to follow,
// or the exception it throws.
template <class U, class Produce>
void Fulfil(Promise<U>& promise, Produce&& produce);

}  // namespace detail

template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<detail::State<T>>()) {}

  Task<T> GetTask() const { return Task<T>(state_); }

  template <class V = T>
    requires(!std::is_void_v<V>)
  bool SetValue(V value) const {
    return state_->TrySetValue(std::move(value));
  }
  template <class V = T>
    requires std::is_void_v<V>
  bool SetValue() const {
    return state_->TrySetValue(std::monostate{});
  }
  bool SetError(std::exception_ptr error) const { return state_->TrySetError(std::move(error)); }

 private:
  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Task {
 public:
  using ValueType = T;

  // An empty handle; only assignment and Valid() may be used on it.
  Task() = default;

  static Task FromError(std::exception_ptr error) {
    Promise<T> p;
    p.SetError(std::move(error));
    return p.GetTask();
  }

  bool Valid() const { return state_ != nullptr; }
  bool IsCompleted() const { return state_->IsCompleted(); }
  // Does not observe the error.
  bool IsFaulted() const { return IsCompleted() && state_->HasError(); }

  void Wait() const { state_->Wait(); }
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout) const {
    return state_->WaitFor(timeout);
  }

  // Waits, then returns the value or rethrows the error.
  T Get() const {
    state_->Wait();
    if constexpr (std::is_void_v<T>) {
      state_->Value();
    } else {
      return state_->Value();
    }
  }

  // The error of a completed task, or null. Observes it.
  std::exception_ptr Error() const { return state_->Error(); }

  // Runs `f(*this)` once this task has completed, and returns a task for its
  // outcome. When `f` returns a Task<U>, the result follows that task.
  template <class F>
  auto Then(F&& f) const {
    using R = std::invoke_result_t<F&, const Task<T>&>;
    using U = typename detail::Unwrap<R>::type;
    Promise<U> promise;
    Task<T> self = *this;
    state_->OnCompleted([promise, self, fn = std::forward<F>(f)]() mutable {
      detail::Fulfil(promise, [&]() -> R { return fn(self); });
    });
    return promise.GetTask();
  }

  // For tests: true when both handles name the same task.
  bool SameAs(const Task& other) const { return state_ == other.state_; }

 private:
  friend class Promise<T>;
  template <class U, class Produce>
  friend void detail::Fulfil(Promise<U>&, Produce&&);

  explicit Task(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
Task<std::decay_t<T>> FromResult(T&& value) {
  Promise<std::decay_t<T>> p;
  p.SetValue(std::forward<T>(value));
  return p.GetTask();
}

inline Task<void> CompletedTask() {
  Promise<void> p;
  p.SetValue();
  return p.GetTask();
}

namespace detail {

template <class U, class Produce>
void Fulfil(Promise<U>& promise, Produce&& produce) {
  using R = std::invoke_result_t<Produce&>;
  try {
    if constexpr (Unwrap<R>::is_task) {
      Task<U> inner = produce();
      inner.state_->OnCompleted([promise, inner] {
        if (auto error = inner.Error()) {
          promise.SetError(error);
        } else if constexpr (std::is_void_v<U>) {
          promise.SetValue();
        } else {
          promise.SetValue(inner.state_->Value());
        }
      });
    } else if constexpr (std::is_void_v<U>) {
      produce();
      promise.SetValue();
    } else {
      promise.SetValue(produce());
    }
  } catch (...) {
    promise.SetError(std::current_exception());
  }
}

}  // namespace detail

// Runs `f()` on the process-wide worker pool; when `f` returns a Task<U>, the
// result follows that task.
template <class F>
auto Run(F&& f) {
  using R = std::invoke_result_t<F&>;
  using U = typename detail::Unwrap<R>::type;
  Promise<U> promise;
  ThreadPool::Instance().Post([promise, fn = std::forward<F>(f)]() mutable {
    detail::Fulfil(promise, fn);
  });
  return promise.GetTask();
}

// Installs the process-wide handler of unobserved task errors (null: none,
// the default) and returns the previous one. Any thread.
inline UnobservedTaskErrorHandler SetUnobservedTaskErrorHandler(UnobservedTaskErrorHandler handler) {
  return detail::unobserved_task_error_handler.exchange(handler);
}

// A task that completes after `delay`, or fails with OperationCanceledError
// as soon as `cancel` is requested (also when it was requested before).
Task<void> Delay(std::chrono::steady_clock::duration delay, std::stop_token cancel = {});

}  // namespace tavlin::async
