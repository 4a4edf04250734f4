// The GTK main loop as the rest of the backend reaches it: queue work from any thread, wait for
// an answer without deadlocking on the main thread, and fail cleanly once the loop has ended.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/result.h"

namespace velka::gtk {

class MainLoop {
 public:
  using Task = std::move_only_function<void()>;

  // The calling thread becomes the main thread.
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Queues `task` to run on the main loop, in posting order; fails once the loop has ended.
  Result<> post(Task task);

  // Runs `fn` on the main thread and hands back its answer: directly when already there, else
  // posted and waited for. Fails when the loop ends before the answer came.
  template <class T>
  Result<T> call(std::move_only_function<Result<T>()> fn);

  // Runs the loop until quit(); then refuses new work and drops the queued work, which releases
  // its waiters with an error.
  int run();
  // Asks the loop to end with `code` (before it runs: it will not start); fails once it has ended.
  Result<> quit(int code);
  bool ended() const;

 private:
  void schedule_drain_locked();
  static int drain(void* self);
  void close();

  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::deque<Task> queue_;
  bool drain_scheduled_ = false;
  bool ended_ = false;
  bool running_ = false;
  bool quitting_ = false;
  int exit_code_ = 0;
};

inline constexpr const char* kLoopEnded = "the main loop has ended";

namespace detail {

// Shared between a waiting caller and the task that answers it. The task marks it abandoned
// when it is dropped unrun, so the waiter never sleeps forever.
template <class T>
struct Answer {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Result<T>> value;
  bool settled = false;

  void settle(std::optional<Result<T>> v) {
    std::lock_guard lock(mutex);
    if (settled) return;
    value = std::move(v);
    settled = true;
    ready.notify_all();
  }
};

template <class T>
struct AnswerGuard {
  std::shared_ptr<Answer<T>> answer;
  explicit AnswerGuard(std::shared_ptr<Answer<T>> a) : answer(std::move(a)) {}
  AnswerGuard(AnswerGuard&&) = default;
  ~AnswerGuard() {
    if (answer) answer->settle(std::nullopt);
  }
};

}  // namespace detail

template <class T>
Result<T> MainLoop::call(std::move_only_function<Result<T>()> fn) {
  if (on_main_thread()) return fn();
  auto answer = std::make_shared<detail::Answer<T>>();
  auto posted = post([fn = std::move(fn), guard = detail::AnswerGuard<T>(answer)]() mutable {
    guard.answer->settle(fn());
  });
  if (!posted) return std::unexpected(posted.error());
  std::unique_lock lock(answer->mutex);
  answer->ready.wait(lock, [&] { return answer->settled; });
  if (!answer->value) return fail(kLoopEnded);
  return std::move(*answer->value);
}

}  // namespace velka::gtk
