#include "base/async/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tavlin::async {
namespace {

thread_local ThreadPool* current_pool = nullptr;
thread_local bool blocking_forbidden = false;
// Scopes held by this thread; only the outermost counts the worker as blocked.
thread_local int blocking_depth = 0;

// An extra worker that has been idle this long leaves the pool.
constexpr auto kIdleRetirement = std::chrono::seconds(20);

}  // namespace

ThreadPool::ThreadPool(std::size_t min_workers, std::size_t max_workers)
    : min_workers_(std::max<std::size_t>(1, min_workers)),
      max_workers_(std::max(max_workers, std::max<std::size_t>(1, min_workers))) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < min_workers_; ++i) StartWorkerLocked();
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_available_.notify_all();
  // Workers move themselves to finished_ as they leave; wait until all have.
  worker_left_.wait(lock, [&] { return workers_.empty(); });
  JoinFinishedLocked(lock);
}

ThreadPool& ThreadPool::Instance() {
  static ThreadPool* const instance = [] {
    const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    return new ThreadPool(cores, 512);
  }();
  return *instance;
}

void ThreadPool::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  if (idle_ > 0) {
    work_available_.notify_one();
  } else if (workers_.size() - blocked_ < min_workers_ && workers_.size() < max_workers_) {
    StartWorkerLocked();
  }
}

bool ThreadPool::OnWorkerThread() { return current_pool != nullptr; }

void ThreadPool::ForbidBlockingOnThisThread() { blocking_forbidden = true; }

bool ThreadPool::BlockingForbiddenOnThisThread() { return blocking_forbidden; }

std::size_t ThreadPool::WorkerCount() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void ThreadPool::StartWorkerLocked() {
  workers_.emplace_back();
  auto self = std::prev(workers_.end());
  *self = std::thread([this, self] { WorkerMain(self); });
}

void ThreadPool::JoinFinishedLocked(std::unique_lock<std::mutex>& lock) {
  std::list<std::thread> done;
  done.swap(finished_);
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

void ThreadPool::WorkerMain(std::list<std::thread>::iterator self) {
  current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        work();
      } catch (...) {
        // Work items are wrapped by their owners (tasks capture their own
        // errors); anything else escaping is dropped rather than ending the process.
      }
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woke = work_available_.wait_for(lock, kIdleRetirement,
                                               [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woke && workers_.size() - blocked_ > min_workers_) break;
    // Threads retired earlier are joined by a live worker, never by themselves.
    if (!finished_.empty()) JoinFinishedLocked(lock);
  }
  finished_.splice(finished_.end(), workers_, self);
  worker_left_.notify_all();
}

ThreadPool::BlockingScope::BlockingScope() : pool_(blocking_depth++ == 0 ? current_pool : nullptr) {
  if (pool_ == nullptr) return;
  std::lock_guard lock(pool_->mutex_);
  ++pool_->blocked_;
  if (pool_->workers_.size() - pool_->blocked_ < pool_->min_workers_ &&
      pool_->workers_.size() < pool_->max_workers_ && !pool_->stopping_) {
    pool_->StartWorkerLocked();
  }
}

ThreadPool::BlockingScope::~BlockingScope() {
  --blocking_depth;
  if (pool_ == nullptr) return;
  std::lock_guard lock(pool_->mutex_);
  --pool_->blocked_;
}

}  // namespace tavlin::async
