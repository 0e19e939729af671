#pragma once
// The process-wide worker pool that runs all asynchronous work of the SDK and
// the app: task continuations, the verify flow, timers' callbacks, uploads.
//
// Thread contract: Post may be called from any thread. Work items run on
// worker threads in the order they were posted, several at a time. A worker
// that has to block (waiting for a task, a socket, a message box) announces
// it with a BlockingScope; the pool then starts another worker so that the
// number of runnable workers never falls below its minimum. Extra workers
// retire after a spell of idleness.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace tavlin::async {

class ThreadPool {
 public:
  ThreadPool(std::size_t min_workers, std::size_t max_workers);
  // Stops taking work, lets the workers finish what is queued, and joins them.
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process-wide pool. It lives until the process ends and is never
  // destroyed, so that leaving the process never waits for a blocked worker.
  static ThreadPool& Instance();

  void Post(std::function<void()> work);

  // True on a worker thread of any pool.
  static bool OnWorkerThread();

  // Marks the calling thread as one that must never block on a wait (the
  // mouse-hook thread, the tray thread). A wait attempted there is a bug and
  // fails loudly instead of freezing the desktop's input.
  static void ForbidBlockingOnThisThread();
  static bool BlockingForbiddenOnThisThread();

  // Held by a worker around a blocking wait; a no-op on other threads and
  // inside another scope of the same thread (a worker blocks once however
  // deeply its waits nest).
  class BlockingScope {
   public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

   private:
    ThreadPool* pool_;
  };

  // For tests and diagnostics.
  std::size_t WorkerCount() const;

 private:
  void WorkerMain(std::list<std::thread>::iterator self);
  void StartWorkerLocked();
  void JoinFinishedLocked(std::unique_lock<std::mutex>& lock);

  const std::size_t min_workers_;
  const std::size_t max_workers_;

  mutable std::mutex mutex_;
  std::condition_variable work_available_;
  std::condition_variable worker_left_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> workers_;
  std::list<std::thread> finished_;
  std::size_t idle_ = 0;
  std::size_t blocked_ = 0;
  bool stopping_ = false;
};

}  // namespace tavlin::async
