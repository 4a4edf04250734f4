// The async run time: a worker pool for task commands and a pool for blocking jobs.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velka {

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Runs `task` on a worker thread, detached.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs `job` on the blocking pool; an exception escaping it is swallowed.
  virtual void spawn_blocking_raw(std::function<void()> job) = 0;

  // Runs `job` on the blocking pool, then `then` on a worker with its result; nullopt when the
  // job threw (it "yielded no result"). The calling thread is not blocked.
  template <class T>
  void spawn_blocking(std::function<T()> job, std::function<void(std::optional<T>)> then) {
    spawn_blocking_raw([this, job = std::move(job), then = std::move(then)]() mutable {
      std::optional<T> out;
      try {
        out.emplace(job());
      } catch (...) {
        out.reset();
      }
      spawn([then = std::move(then), out = std::move(out)]() mutable { then(std::move(out)); });
    });
  }
};

// Thread pools of the given sizes (0: hardware concurrency).
std::unique_ptr<Runtime> make_thread_pool_runtime(unsigned workers = 0, unsigned blocking = 16);

}  // namespace velka
