// Windows with one webview each. A Window handle may be used from any thread: operations are
// carried out on the main loop (posted, and waited for when called from another thread).
// Once the window is gone every operation fails with an Error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/result.h"

namespace velka {

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1;
};

struct ExternalUrl {
  std::string url;  // already parsed and serialised by the caller
};
struct AppPage {
  std::string path;  // embedded asset, e.g. "index.html"
};
using WindowContent = std::variant<ExternalUrl, AppPage>;

struct WindowConfig {
  std::string label;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  // On: the framework takes file drops and emits "velka://drag-drop" {paths, position} to the
  // window. Off: drops are the page's, as in a browser.
  bool drop_handler = true;
  WindowContent content = AppPage{"index.html"};
  // Runs in the top frame of every document before page scripts, after the framework's own scripts.
  std::optional<std::string> init_script;
};

enum class WindowEventKind { Focused, Resized, Moved, CloseRequested, Destroyed, ScaleFactorChanged, ThemeChanged };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;  // for Focused: gained (true) or lost (false)
};

using WindowEventListener = std::function<void(const WindowEvent&)>;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  // Operations. Full screen, maximize, unmaximize, size and centring are carried out in the order
  // asked, each once the window manager has finished leaving a state an earlier one left, so
  // "leave full screen, unmaximize, set the size, centre" may be asked for in one go.
  virtual Result<> show() = 0;
  virtual Result<> hide() = 0;
  virtual Result<> set_focus() = 0;
  virtual Result<> set_inner_size(LogicalSize size) = 0;
  virtual Result<> center() = 0;
  virtual Result<> maximize() = 0;
  virtual Result<> unmaximize() = 0;
  virtual Result<> set_fullscreen(bool on) = 0;
  virtual Result<> set_decorations(bool on) = 0;
  virtual Result<> request_close() = 0;  // same path as the close button
  virtual Result<> set_title(std::string title) = 0;

  // Queries (the core window facility answers pages with these).
  virtual Result<std::string> title() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<bool> is_resizable() const = 0;
  virtual Result<bool> is_visible() const = 0;
  // Queries with a default for backends that cannot tell: no monitor known, no theme known
  // (null), not on top, enabled, closable and minimizable, maximizable when resizable.
  virtual Result<std::optional<Monitor>> current_monitor() const { return std::optional<Monitor>(); }
  virtual Result<std::optional<Monitor>> primary_monitor() const { return std::optional<Monitor>(); }
  virtual Result<std::vector<Monitor>> available_monitors() const { return std::vector<Monitor>(); }
  virtual Result<PhysicalPosition> cursor_position() const { return fail("cursor position is not available"); }
  virtual Result<std::optional<std::string>> theme() const { return std::optional<std::string>(); }
  virtual Result<bool> is_always_on_top() const { return false; }
  virtual Result<bool> is_enabled() const { return true; }
  virtual Result<bool> is_closable() const { return true; }
  virtual Result<bool> is_minimizable() const { return true; }
  virtual Result<bool> is_maximizable() const { return is_resizable(); }

  // The window's webview.
  virtual const std::string& webview_label() const = 0;
  virtual Result<std::string> url() const = 0;  // current address
  virtual Result<> navigate(const std::string& url) = 0;
  virtual Result<> clear_all_browsing_data() = 0;
  virtual Result<> eval(std::string script) = 0;
  // Runs `fn` on the main loop with the platform webview (WebKitWebView* on GTK). Not waited for.
  virtual Result<> with_webview(std::function<void(void* platform_webview)> fn) = 0;

  // Listeners of this window's events, called on the main loop.
  virtual Result<> on_event(WindowEventListener listener) = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace velka
