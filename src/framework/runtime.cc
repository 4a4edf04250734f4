#include "framework/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace velka {

namespace {

// A fixed set of threads taking jobs from one queue. An exception escaping a job is swallowed
// so that it cannot end the thread (or the process). On destruction queued jobs that have not
// started are dropped and running ones are waited for.
class ThreadPool {
 public:
  explicit ThreadPool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }

  ~ThreadPool() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    // `dropped` goes out of scope here, outside the lock: its jobs' captures may do work.
  }

  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        job();
      } catch (...) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class ThreadPoolRuntime final : public Runtime {
 public:
  ThreadPoolRuntime(unsigned workers, unsigned blocking) : workers_(workers), blocking_(blocking) {}

  void spawn(std::function<void()> task) override { workers_.submit(std::move(task)); }
  void spawn_blocking_raw(std::function<void()> job) override { blocking_.submit(std::move(job)); }

 private:
  // Declared so that the blocking pool ends first: its jobs hand results to the workers.
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace

std::unique_ptr<Runtime> make_thread_pool_runtime(unsigned workers, unsigned blocking) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (workers == 0) workers = cores;
  if (blocking == 0) blocking = cores;
  return std::make_unique<ThreadPoolRuntime>(workers, blocking);
}

}  // namespace velka
