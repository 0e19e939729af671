// The timer behind Delay: one thread that sleeps until the earliest deadline
// and completes the due tasks. Completion posts their continuations to the
// worker pool, so nothing but bookkeeping runs on the timer thread.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/async/task.h"
#include "base/errors.h"

namespace tavlin::async {
namespace {

class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    Promise<void> promise;
    std::optional<std::stop_callback<std::function<void()>>> on_cancel;
  };

  static TimerQueue& Instance() {
    // Lives until the process ends; its thread is never joined at exit.
    static TimerQueue* const instance = new TimerQueue;
    return *instance;
  }

  Task<void> Add(Clock::duration delay, std::stop_token cancel) {
    auto entry = std::make_shared<Entry>();
    Task<void> task = entry->promise.GetTask();
    if (cancel.stop_requested()) {
      entry->promise.SetError(std::make_exception_ptr(OperationCanceledError()));
      return task;
    }
    const Clock::time_point due = Clock::now() + delay;
    std::uint64_t id;
    {
      std::lock_guard lock(mutex_);
      id = next_id_++;
      entries_.emplace(Key{due, id}, entry);
      wake_.notify_one();
    }
    if (cancel.stop_possible()) {
      std::weak_ptr<Entry> weak = entry;
      // Runs at once when cancellation was requested in the meantime.
      entry->on_cancel.emplace(std::move(cancel), std::function<void()>([this, weak, due, id] {
                                 // This closure lives inside the entry: nothing of it
                                 // is read once the entry may be gone.
                                 const Key key{due, id};
                                 std::shared_ptr<Entry> e = weak.lock();
                                 if (e) {
                                   e->promise.SetError(
                                       std::make_exception_ptr(OperationCanceledError()));
                                 }
                                 Remove(key);
                                 // The timer thread may have let go of the entry meanwhile; the
                                 // last reference must not be dropped inside this callback.
                                 if (e) Dispose(std::move(e));
                               }));
    }
    return task;
  }

 private:
  struct Key {
    Clock::time_point due;
    std::uint64_t id;
    bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
  };

  TimerQueue() : thread_([this] { Main(); }) {}

  void Remove(const Key& key) {
    std::shared_ptr<Entry> removed;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      if (it == entries_.end()) return;
      removed = std::move(it->second);
      entries_.erase(it);
    }
    // The entry (and with it the stop callback that may be running right now)
    // is released by the owners of its shared pointer, outside the lock.
    Dispose(std::move(removed));
  }

  // A stop callback must not be destroyed from inside its own invocation;
  // the last reference to an entry is therefore always dropped on the timer thread.
  void Dispose(std::shared_ptr<Entry> entry) {
    std::lock_guard lock(mutex_);
    graveyard_.push_back(std::move(entry));
    wake_.notify_one();
  }

  void Main() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!graveyard_.empty()) {
        auto dead = std::move(graveyard_);
        graveyard_.clear();
        lock.unlock();
        dead.clear();
        lock.lock();
        continue;
      }
      if (entries_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = entries_.begin();
      // A copy: the entry may be removed while this thread waits.
      const Clock::time_point due = first->first.due;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      auto entry = std::move(first->second);
      entries_.erase(first);
      lock.unlock();
      entry->promise.SetValue();
      entry.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, std::shared_ptr<Entry>> entries_;
  std::vector<std::shared_ptr<Entry>> graveyard_;
  std::uint64_t next_id_ = 0;
  std::thread thread_;
};

}  // namespace

Task<void> Delay(std::chrono::steady_clock::duration delay, std::stop_token cancel) {
  return TimerQueue::Instance().Add(delay, std::move(cancel));
}

}  // namespace tavlin::async
