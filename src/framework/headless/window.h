// A Window that lives in memory: operations change its recorded state, eval and navigate are
// recorded, and tests can read and set everything. Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/window.h"

namespace velka::headless {

struct WindowState {
  std::string title;
  std::string url;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  PhysicalPosition position;
  double scale_factor = 1;
  bool visible = true;
  bool focused = true;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool centered = false;
  bool destroyed = false;
  int browsing_data_cleared = 0;
  std::vector<std::string> evals;        // every script given to eval, in order
  std::vector<std::string> navigations;  // every address given to navigate, in order
};

class Window final : public velka::Window {
 public:
  // `on_destroyed` lets the app drop the window from its list.
  Window(WindowConfig config, std::string url, std::function<void(const std::string& label)> on_destroyed = {});

  // Test side.
  const WindowConfig& config() const { return config_; }
  WindowState state() const;
  void update(const std::function<void(WindowState&)>& change);
  // While set, every operation and query fails with this text.
  void set_failure(std::optional<std::string> message);
  // Calls the listeners (on the calling thread, which plays the main loop).
  void fire(const WindowEvent& event);
  // The window goes away as if its native window was destroyed: Destroyed fires first.
  void destroy();

  // velka::Window.
  const std::string& label() const override { return config_.label; }
  Result<> show() override;
  Result<> hide() override;
  Result<> set_focus() override;
  Result<> set_inner_size(LogicalSize size) override;
  Result<> center() override;
  Result<> maximize() override;
  Result<> unmaximize() override;
  Result<> set_fullscreen(bool on) override;
  Result<> set_decorations(bool on) override;
  Result<> request_close() override;
  Result<> set_title(std::string title) override;

  Result<std::string> title() const override;
  Result<double> scale_factor() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<bool> is_fullscreen() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_decorated() const override;
  Result<bool> is_resizable() const override;
  Result<bool> is_visible() const override;

  const std::string& webview_label() const override { return config_.label; }
  Result<std::string> url() const override;
  Result<> navigate(const std::string& url) override;
  Result<> clear_all_browsing_data() override;
  Result<> eval(std::string script) override;
  // Runs `fn` at once with a null webview: there is no platform webview here.
  Result<> with_webview(std::function<void(void* platform_webview)> fn) override;

  Result<> on_event(WindowEventListener listener) override;

 private:
  // Applies `change` under the lock unless the window is gone or failing.
  Result<> change(const std::function<void(WindowState&)>& change);
  template <class T>
  Result<T> read(T WindowState::*field) const;
  Result<> usable() const;  // lock held

  WindowConfig config_;
  std::function<void(const std::string&)> on_destroyed_;
  mutable std::mutex mutex_;
  WindowState state_;
  std::optional<std::string> failure_;
  std::vector<WindowEventListener> listeners_;
};

}  // namespace velka::headless
