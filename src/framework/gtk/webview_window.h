// A GTK 3 window holding one WebKitGTK webview. Handles may be used from any thread; the GTK
// objects are touched on the main thread only, and once the window is destroyed every operation
// fails.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/gtk/main_loop.h"
#include "framework/window.h"

namespace velka::gtk {

class GtkApp;
class BrowsingProfile;

class WebviewWindow final : public Window, public std::enable_shared_from_this<WebviewWindow> {
 public:
  // Main thread: builds and shows the window as `config` says and starts loading its content.
  static std::shared_ptr<WebviewWindow> create(std::shared_ptr<GtkApp> app, const BrowsingProfile& profile,
                                           WindowConfig config);
  ~WebviewWindow() override;

  const std::string& label() const override { return label_; }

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
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::optional<Monitor>> primary_monitor() const override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Result<PhysicalPosition> cursor_position() const override;
  Result<std::optional<std::string>> theme() const override;
  Result<bool> is_enabled() const override;
  Result<bool> is_closable() const override;

  const std::string& webview_label() const override { return label_; }
  Result<std::string> url() const override;
  Result<> navigate(const std::string& url) override;
  Result<> clear_all_browsing_data() override;
  Result<> eval(std::string script) override;
  Result<> with_webview(std::function<void(void* platform_webview)> fn) override;

  Result<> on_event(WindowEventListener listener) override;

  // Main thread: the webview, or null once the window is gone.
  WebKitWebView* webview() const { return view_; }
  // Main thread: destroys the GTK window (the same as the user closing it for good).
  void destroy();

 private:
  WebviewWindow(std::shared_ptr<GtkApp> app, std::string label);

  // Runs `fn` on the main thread while the window exists; waits when called elsewhere.
  template <class T, class Fn>
  Result<T> on_main(Fn fn) const;
  Result<> on_main_do(std::move_only_function<void(WebviewWindow&)> fn);

  using Step = std::move_only_function<void(WebviewWindow&)>;
  // Geometry requests (full screen, maximize, size, centring) run in order, each once the window
  // manager has taken the window out of full screen or the maximized state that an earlier one
  // left: its own restoring would otherwise undo them.
  void when_settled(Step step);
  void run_settled();
  bool settling() const { return leaving_fullscreen_ || leaving_maximized_; }
  void leave_fullscreen();
  void leave_maximized();
  void center_now(bool follow);
  void arm_settle_timeout();

  void emit(WindowEvent event);
  void load(const std::string& url);
  Result<GdkRectangle> frame() const;

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_settle_timeout(gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info,
                                    guint time, gpointer self);
  static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                 gpointer self);

  std::weak_ptr<GtkApp> app_;
  std::shared_ptr<MainLoop> loop_;
  const std::string label_;
  std::atomic<bool> alive_{true};

  // Main thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  std::vector<std::shared_ptr<WindowEventListener>> listeners_;
  std::optional<GdkRectangle> last_geometry_;
  std::optional<LogicalSize> requested_size_;
  bool leaving_fullscreen_ = false;
  bool leaving_maximized_ = false;
  guint settle_timeout_ = 0;
  gint64 follow_centre_until_ = 0;
  std::deque<Step> after_settle_;
  int clears_in_flight_ = 0;
  std::optional<std::string> deferred_navigation_;
};

}  // namespace velka::gtk
