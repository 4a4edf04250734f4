/*
 * Runs an app in-process, with windows kept in a list and main-thread work held in a queue that
 * moves only while someone calls `run_pending` or `run_until`. `call` and `call_bytes` go through
 * `start_call`, which dispatches the command with a recording responder, then `await_reply` pumps
 * the queue until the reply shows up or time runs out. `mutex_` guards the window list, the queue,
 * the emitted events and the exit state, and is released before tasks, `done` checks and the event
 * hub run, since these can come back into the app.
 */
#include "framework/headless/app.h"

#include <algorithm>

namespace velka::headless {

App::App(std::unique_ptr<Context> context, CommandHandler handler, unsigned workers, unsigned blocking)
    : context_(std::move(context)), runtime_(make_thread_pool_runtime(workers, blocking)) {
  spec_.handler = std::move(handler);
}

App::~App() {
  // Tasks still queued or running may touch the app: end them before anything else goes.
  runtime_.reset();
}

std::shared_ptr<Window> App::make_window(WindowConfig config, std::string url) {
  // Callers share ownership of a window and can keep it longer than the app. Once `alive_` is gone
  // the lock yields null, so a late callback never reaches `this`.
  std::weak_ptr<bool> alive = alive_;
  return std::make_shared<Window>(std::move(config), std::move(url), [this, alive](const std::string& label) {
    if (alive.lock()) drop_window(label);
  });
}

std::shared_ptr<Window> App::add_window(std::string label, std::string url) {
  WindowConfig config;
  config.label = std::move(label);
  // Copies `url`, because the next line moves it away.
  config.content = ExternalUrl{url};
  auto window = make_window(std::move(config), std::move(url));
  std::lock_guard lock(mutex_);
  // Unlike `build_window`, a repeated label replaces the earlier window. Erasing has to come
  // before the push, or the new window would match its own label.
  std::erase_if(windows_, [&](const auto& w) { return w->label() == window->label(); });
  windows_.push_back(window);
  return window;
}

std::shared_ptr<Window> App::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_)
    if (window->label() == label) return window;
  return nullptr;
}

Result<WindowPtr> App::build_window(WindowConfig config) {
  std::string url = std::holds_alternative<ExternalUrl>(config.content)
                        ? std::get<ExternalUrl>(config.content).url
                        : "velka://localhost/" + std::get<AppPage>(config.content).path;
  // Held from the duplicate check through the push, so two threads building the same label cannot
  // both pass.
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_)
    if (window->label() == config.label)
      return fail("a window with the label \"" + config.label + "\" already exists");
  auto window = make_window(std::move(config), std::move(url));
  windows_.push_back(window);
  return window;
}

WindowPtr App::get_window(std::string_view label) const { return window(label); }

std::vector<WindowPtr> App::windows() const {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

void App::drop_window(const std::string& label) {
  // Keeps the window alive past the erase, so its label can still be read once the lock is
  // released.
  std::shared_ptr<Window> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->label() == label; });
    if (it == windows_.end()) return;
    gone = *it;
    windows_.erase(it);
  }
  event_hub().forget_webview(gone->webview_label());
}

Result<> App::emit(std::string_view event, std::string payload_json) {
  // The hub gets the payload before it is moved into the record below, and only a successful emit
  // is recorded.
  auto sent = event_hub().emit(*this, event, payload_json);
  if (sent) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(event), std::move(payload_json)});
  }
  return sent;
}

EventListenerId App::listen(std::string event, NativeEventListener listener) {
  return event_hub().listen(std::move(event), std::move(listener));
}

void App::unlisten(EventListenerId id) { event_hub().unlisten(id); }

Result<> App::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    // Refuses new work only: tasks queued before the loop ended still run at the next
    // `run_pending`.
    if (loop_ended_) return fail("the event loop has ended");
    queue_.push_back(std::move(fn));
  }
  posted_.notify_all();
  return {};
}

Result<> App::run_on_main(std::function<void()> fn) {
  // On the main thread `fn` runs at once, ahead of anything queued; other threads take the base
  // class route.
  if (std::this_thread::get_id() != main_thread_) return velka::App::run_on_main(std::move(fn));
  {
    std::lock_guard lock(mutex_);
    if (loop_ended_) return fail("the event loop has ended");
  }
  fn();
  return {};
}

Result<> App::request_exit(int code) {
  std::lock_guard lock(mutex_);
  // The first exit wins: a second request fails and leaves the stored code as it was.
  if (loop_ended_) return fail("the event loop has ended");
  exit_code_ = code;
  loop_ended_ = true;
  return {};
}

void App::cleanup_before_exit() {
  std::vector<std::shared_ptr<Window>> windows;
  {
    std::lock_guard lock(mutex_);
    cleaned_up_ = true;
    // Works on a copy with the lock released, because the callback from `make_window` leads to
    // `drop_window`, which locks and erases from `windows_`.
    windows = windows_;
  }
  for (const auto& window : windows) window->destroy();
}

std::size_t App::run_pending() {
  std::size_t ran = 0;
  // Takes one task per lock, so whatever a task posts runs in this same call. Empty functions are
  // skipped but still counted.
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    if (fn) fn();
    ++ran;
  }
}

// `done` is checked after each drain and before the deadline, so even a zero timeout runs the
// queue and checks once. An idle 12 ms wait checks at roughly 0, 5, 10 and 12 ms. A long task can
// overrun the timeout.
bool App::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    run_pending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Woken by a post; `done` may also turn true from another thread, so look again soon.
    posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                       [this] { return !queue_.empty(); });
  }
}

// Ends the loop without touching the exit code, unlike `request_exit`.
void App::end_loop() {
  std::lock_guard lock(mutex_);
  loop_ended_ = true;
}

std::optional<int> App::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool App::cleaned_up() const {
  std::lock_guard lock(mutex_);
  return cleaned_up_;
}

std::vector<EmittedEvent> App::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

CallerOrigin App::origin_of(std::string_view window_label) const {
  auto target = window(window_label);
  std::string url = target ? target->state().url : std::string();
  // The origin is the scheme and authority: everything before the first "/" after "://".
  auto scheme_end = url.find("://");
  std::string origin = "null";
  if (scheme_end != std::string::npos && scheme_end > 0) origin = url.substr(0, url.find('/', scheme_end + 3));
  if (origin == "velka://localhost") return CallerOrigin{true, {}};
  return CallerOrigin{false, origin};
}

std::shared_ptr<RecordingResponder> App::start_call(std::string command, Payload payload,
                                                    std::string_view window_label,
                                                    std::optional<CallerOrigin> origin) {
  auto responder = std::make_shared<RecordingResponder>();
  // An explicit `origin` overrides the one derived from the window's URL.
  CallerOrigin caller = origin ? *origin : origin_of(window_label);
  Invoke call(std::move(command), *this, window(window_label), std::move(payload), responder);
  dispatch(spec_, *this, std::move(call), caller);
  return responder;
}

Result<Json> App::call(std::string command, Json args, std::string_view window_label,
                       std::optional<CallerOrigin> origin, std::chrono::milliseconds timeout) {
  return await_reply(start_call(std::move(command), std::move(args), window_label, std::move(origin)), timeout);
}

Result<Json> App::call_bytes(std::string command, RawBytes bytes, std::string_view window_label,
                             std::optional<CallerOrigin> origin, std::chrono::milliseconds timeout) {
  return await_reply(start_call(std::move(command), std::move(bytes), window_label, std::move(origin)), timeout);
}

Result<Json> App::await_reply(const std::shared_ptr<RecordingResponder>& responder, std::chrono::milliseconds timeout) {
  run_until([&] { return responder->reply().has_value(); }, timeout);
  // Reads the reply again instead of trusting the result of `run_until`, so one that lands right
  // at the deadline still counts.
  if (auto reply = responder->reply()) return *reply;
  return fail("no reply within the timeout");
}

}  // namespace velka::headless
