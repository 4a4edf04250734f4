/*
 * Keeps the list of open windows and routes work onto the GTK main loop. Building a window,
 * running a function and cleaning up hop to the main thread through loop_, while lookups read
 * windows_ from the caller's own thread under windows_mutex_. A page call arrives through deliver
 * and goes on to dispatch; a closing window reports through window_destroyed, which ends the loop
 * after the last one. Once cleaned_ is set, no further window is built.
 */
#include "framework/gtk/gtk_app.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "framework/gtk/webview_window.h"

namespace velka::gtk {

GtkApp::GtkApp(AppSpec spec)
    : spec_(std::move(spec)), loop_(std::make_shared<MainLoop>()), runtime_(make_thread_pool_runtime()) {}

GtkApp::~GtkApp() {
  runtime_.reset();
  cleanup_before_exit();
}

Result<WindowPtr> GtkApp::build_window(WindowConfig config) {
  return loop_->call<WindowPtr>([self = shared_from_this(), config = std::move(config)]() mutable {
    return self->build_on_main(std::move(config));
  });
}

Result<WindowPtr> GtkApp::build_on_main(WindowConfig config) {
  {
    // Held for the checks alone: creating a window runs GTK callbacks, and one that asked for
    // windows() would block on this non-recursive mutex.
    std::lock_guard lock(windows_mutex_);
    if (cleaned_) return fail("the application is shutting down");
    for (const auto& w : windows_) {
      if (w->label() == config.label) return fail("a window with the label \"" + config.label + "\" already exists");
    }
  }
  // A failed open leaves profile_ null, so the next window tries again.
  if (!profile_) {
    auto profile = BrowsingProfile::open(context());
    if (!profile) return std::unexpected(profile.error());
    profile_ = std::move(*profile);
  }
  auto window = WebviewWindow::create(shared_from_this(), *profile_, std::move(config));
  std::lock_guard lock(windows_mutex_);
  windows_.push_back(window);
  return WindowPtr(window);
}

WindowPtr GtkApp::get_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

std::vector<WindowPtr> GtkApp::windows() const {
  std::lock_guard lock(windows_mutex_);
  return {windows_.begin(), windows_.end()};
}

void GtkApp::window_destroyed(const WebviewWindow& window) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
    if (it == windows_.end()) return;
    // The caller still holds the window, so dropping this reference does not end the object used
    // below.
    windows_.erase(it);
    // Clean-up empties the list too, but has set cleaned_ by then, so it does not ask for exit
    // code 0.
    last = windows_.empty() && !cleaned_;
  }
  event_hub().forget_webview(window.webview_label());
  // The user closed the last window: the application ends, as a desktop app does.
  if (last) (void)loop_->quit(0);
}

Result<> GtkApp::emit(std::string_view event, std::string payload_json) {
  return event_hub().emit(*this, event, payload_json);
}

EventListenerId GtkApp::listen(std::string event, NativeEventListener listener) {
  return event_hub().listen(std::move(event), std::move(listener));
}

void GtkApp::unlisten(EventListenerId id) { event_hub().unlisten(id); }

Result<> GtkApp::post(std::function<void()> fn) {
  if (!fn) return fail("nothing to run");
  return loop_->post(std::move(fn));
}

Result<> GtkApp::run_on_main(std::function<void()> fn) {
  if (!fn) return fail("nothing to run");
  // call() runs directly on the main thread without looking at the loop's state, so the ended case
  // is refused here for both.
  if (loop_->ended()) return fail(kLoopEnded);
  return loop_->call<void>([fn = std::move(fn)]() -> Result<> {
    fn();
    return {};
  });
}

Result<> GtkApp::request_exit(int code) { return loop_->quit(code); }

int GtkApp::run_loop() { return loop_->run(); }

void GtkApp::deliver(std::shared_ptr<WebviewWindow> window, IpcCall call, std::shared_ptr<Responder> responder) {
  // The responder is copied, not moved, because the handlers below still need it; if dispatch
  // answered before throwing, the later answer is ignored.
  Invoke invoke(std::move(call.command), *this, std::move(window), std::move(call.payload), responder);
  // Nothing may unwind into the engine's signal emission.
  try {
    dispatch(spec_, *this, std::move(invoke), call.origin);
  } catch (const std::exception& e) {
    responder->respond(fail(std::string("internal error: ") + e.what()));
  } catch (...) {
    responder->respond(fail("internal error"));
  }
}

void GtkApp::cleanup_before_exit() {
  if (!loop_->on_main_thread()) {
    // GTK objects belong to the main thread: ask it, or (loop gone) give the main thread's own
    // clean-up a moment to finish.
    auto done = loop_->call<void>([self = shared_from_this()]() -> Result<> {
      self->cleanup_before_exit();
      return {};
    });
    if (done) return;
    std::unique_lock lock(windows_mutex_);
    cleaned_cv_.wait_for(lock, std::chrono::seconds(2), [&] { return cleaned_; });
    return;
  }
  std::vector<std::shared_ptr<WebviewWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    if (cleaned_) return;
    cleaned_ = true;
    // destroy() leads back to window_destroyed, which locks the mutex and erases from windows_;
    // the loop below therefore walks a copy, unlocked.
    windows = windows_;
  }
  for (const auto& w : windows) w->destroy();
  {
    std::lock_guard lock(windows_mutex_);
    windows_.clear();
  }
  profile_.reset();
  cleaned_cv_.notify_all();
}

}  // namespace velka::gtk
