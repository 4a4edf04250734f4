/*
 * Plays a native window by keeping its state in a struct behind one mutex. Operations and queries
 * ask usable first, so a destroyed or failing window answers with an error, while the test-side
 * state and update skip that check. Listeners and the destroyed callback run with the mutex
 * released, so they can call back into the window. A requested close runs in order:
 * CloseRequested, Destroyed, the destroyed flag, then the callback with the label.
 */
#include "framework/headless/window.h"

#include <cmath>

namespace velka::headless {

Window::Window(WindowConfig config, std::string url, std::function<void(const std::string&)> on_destroyed)
    : config_(std::move(config)), on_destroyed_(std::move(on_destroyed)) {
  // Read from config_, because the parameter has already been moved from.
  state_.title = config_.title;
  state_.url = std::move(url);
  state_.inner_size = config_.inner_size;
  state_.min_inner_size = config_.min_inner_size;
  state_.maximized = config_.maximized;
  state_.visible = config_.visible;
  state_.focused = config_.focused;
}

WindowState Window::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Window::update(const std::function<void(WindowState&)>& change) {
  std::lock_guard lock(mutex_);
  // Runs with the mutex held, so the closure must not call this window's locking methods:
  // std::mutex is not recursive.
  change(state_);
}

void Window::set_failure(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

void Window::fire(const WindowEvent& event) {
  std::vector<WindowEventListener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Listeners run from a copy, so one may call on_event during the loop; what it adds is first
    // called for the next event.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(event);
}

void Window::destroy() {
  {
    std::lock_guard lock(mutex_);
    if (state_.destroyed) return;
  }
  fire({WindowEventKind::Destroyed});
  {
    std::lock_guard lock(mutex_);
    // Set only after the listeners ran, so a Destroyed listener can still query the window.
    // Clearing the list also releases what the listeners captured.
    state_.destroyed = true;
    listeners_.clear();
  }
  if (on_destroyed_) on_destroyed_(config_.label);
}

Result<> Window::usable() const {
  // Being gone outranks a failure text set by the test.
  if (state_.destroyed) return fail("window `" + config_.label + "` is gone");
  if (failure_) return fail(*failure_);
  return {};
}

// The closure runs before this returns, which is why callers may capture their arguments by
// reference. On an error it is not run and the state stays as it was.
Result<> Window::change(const std::function<void(WindowState&)>& change) {
  std::lock_guard lock(mutex_);
  if (auto ok = usable(); !ok) return ok;
  change(state_);
  return {};
}

// The member pointer picks the field and fixes T: read(&WindowState::title) gives a
// Result<std::string>. The value is copied under the lock.
template <class T>
Result<T> Window::read(T WindowState::*field) const {
  std::lock_guard lock(mutex_);
  if (auto ok = usable(); !ok) return std::unexpected(std::move(ok.error()));
  return state_.*field;
}

Result<> Window::show() {
  return change([](WindowState& s) { s.visible = true; s.minimized = false; });
}
Result<> Window::hide() {
  return change([](WindowState& s) { s.visible = false; });
}
Result<> Window::set_focus() {
  // Focusing restores a minimized window but leaves a hidden one hidden.
  return change([](WindowState& s) { s.focused = true; s.minimized = false; });
}
Result<> Window::set_inner_size(LogicalSize size) {
  return change([size](WindowState& s) { s.inner_size = size; });
}
Result<> Window::center() {
  return change([](WindowState& s) { s.centered = true; });
}
Result<> Window::maximize() {
  return change([](WindowState& s) { s.maximized = true; });
}
Result<> Window::unmaximize() {
  return change([](WindowState& s) { s.maximized = false; });
}
Result<> Window::set_fullscreen(bool on) {
  return change([on](WindowState& s) { s.fullscreen = on; });
}
Result<> Window::set_decorations(bool on) {
  return change([on](WindowState& s) { s.decorated = on; });
}
Result<> Window::set_title(std::string title) {
  return change([&title](WindowState& s) { s.title = std::move(title); });
}

Result<> Window::request_close() {
  {
    // The check has its own scope because fire and destroy lock the same mutex again.
    std::lock_guard lock(mutex_);
    if (auto ok = usable(); !ok) return ok;
  }
  fire({WindowEventKind::CloseRequested});
  // The close goes ahead whatever the listeners did; if one already destroyed the window, this
  // returns early.
  destroy();
  return {};
}

Result<std::string> Window::title() const { return read(&WindowState::title); }
Result<double> Window::scale_factor() const { return read(&WindowState::scale_factor); }
Result<bool> Window::is_fullscreen() const { return read(&WindowState::fullscreen); }
Result<bool> Window::is_maximized() const { return read(&WindowState::maximized); }
Result<bool> Window::is_minimized() const { return read(&WindowState::minimized); }
Result<bool> Window::is_focused() const { return read(&WindowState::focused); }
Result<bool> Window::is_decorated() const { return read(&WindowState::decorated); }
Result<bool> Window::is_resizable() const { return read(&WindowState::resizable); }
Result<bool> Window::is_visible() const { return read(&WindowState::visible); }
Result<PhysicalPosition> Window::inner_position() const { return read(&WindowState::position); }
Result<PhysicalPosition> Window::outer_position() const { return read(&WindowState::position); }
Result<std::string> Window::url() const { return read(&WindowState::url); }

// Logical size times the scale factor; the headless window has no frame, so outer equals inner.
Result<PhysicalSize> Window::inner_size() const {
  // Size and scale factor are read under one lock, so both belong to the same moment.
  std::lock_guard lock(mutex_);
  if (auto ok = usable(); !ok) return std::unexpected(std::move(ok.error()));
  // lround takes halves away from zero: 333 by 201 at scale 1.5 is 499.5 by 301.5, which gives 500
  // by 302.
  return PhysicalSize{static_cast<std::uint32_t>(std::lround(state_.inner_size.width * state_.scale_factor)),
                      static_cast<std::uint32_t>(std::lround(state_.inner_size.height * state_.scale_factor))};
}
Result<PhysicalSize> Window::outer_size() const { return inner_size(); }

// The url changes at once. The constructor's starting address is not part of navigations.
Result<> Window::navigate(const std::string& url) {
  return change([&url](WindowState& s) {
    s.url = url;
    s.navigations.push_back(url);
  });
}
Result<> Window::clear_all_browsing_data() {
  return change([](WindowState& s) { ++s.browsing_data_cleared; });
}
Result<> Window::eval(std::string script) {
  return change([&script](WindowState& s) { s.evals.push_back(std::move(script)); });
}

Result<> Window::with_webview(std::function<void(void*)> fn) {
  {
    std::lock_guard lock(mutex_);
    if (auto ok = usable(); !ok) return ok;
  }
  // Called after unlocking, so it may use the window; an empty function is skipped and still
  // counts as success.
  if (fn) fn(nullptr);
  return {};
}

Result<> Window::on_event(WindowEventListener listener) {
  std::lock_guard lock(mutex_);
  if (auto ok = usable(); !ok) return ok;
  listeners_.push_back(std::move(listener));
  return {};
}

}  // namespace velka::headless
