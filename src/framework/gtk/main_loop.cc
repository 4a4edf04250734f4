#include "framework/gtk/main_loop.h"

#include <gtk/gtk.h>

namespace velka::gtk {

MainLoop::MainLoop() : main_thread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() { close(); }

Result<> MainLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  if (ended_) return fail(kLoopEnded);
  queue_.push_back(std::move(task));
  schedule_drain_locked();
  return {};
}

void MainLoop::schedule_drain_locked() {
  if (drain_scheduled_) return;
  drain_scheduled_ = true;
  // One idle source drains the whole queue; posting from any thread is safe with the default
  // main context.
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::drain, this, nullptr);
}

int MainLoop::drain(void* self_ptr) {
  auto* self = static_cast<MainLoop*>(self_ptr);
  std::deque<Task> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
    self->drain_scheduled_ = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

int MainLoop::run() {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return exit_code_;
    start = !quitting_;
    running_ = start;
  }
  if (start) gtk_main();
  // Also when asked to end before it ran: work posted meanwhile is dropped, releasing its waiters.
  close();
  std::lock_guard lock(mutex_);
  return exit_code_;
}

Result<> MainLoop::quit(int code) {
  std::lock_guard lock(mutex_);
  if (ended_) return fail(kLoopEnded);
  exit_code_ = code;
  if (quitting_) return {};  // already on its way out; the latest code wins
  quitting_ = true;
  // gtk_main_quit acts on the running loop; before the loop runs, run() sees quitting_ instead.
  if (on_main_thread() && running_) {
    gtk_main_quit();
    return {};
  }
  queue_.push_back([this] {
    if (running_) gtk_main_quit();
  });
  schedule_drain_locked();
  return {};
}

bool MainLoop::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void MainLoop::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    running_ = false;
    dropped.swap(queue_);
    if (drain_scheduled_) {
      g_idle_remove_by_data(this);
      drain_scheduled_ = false;
    }
  }
  // Dropping unrun tasks releases whoever waits on them.
  dropped.clear();
}

}  // namespace velka::gtk
