/*
 * Puts one WebKit view inside a GTK top-level window and lets other threads drive it. Operations
 * and queries mostly go through on_main, which runs them on the main thread and refuses once
 * window_ is null. Requests about size, place and state also pass when_settled, so they wait in
 * after_settle_ while the window manager is still ending full screen or the maximized state. In
 * the other direction GTK signals become events for listeners_, and page messages go from
 * on_ipc_message to the application's deliver. on_destroy is where the window lets go of its GTK
 * objects, its queued steps and its listeners.
 */
#include "framework/gtk/webview_window.h"

#include <cmath>

#include "framework/gtk/app_scheme.h"
#include "framework/gtk/browsing_profile.h"
#include "framework/gtk/gtk_app.h"
#include "framework/gtk/ipc_bridge.h"
#include "framework/gtk/navigation_policy.h"

namespace velka::gtk {

namespace {

int logical(double v) { return static_cast<int>(std::lround(v)); }

// Negative sizes become 0 before the unsigned cast, which would otherwise turn them into huge
// values; 800 at scale 2 gives 1600.
std::uint32_t physical(int v, int scale) { return static_cast<std::uint32_t>(std::max(0, v) * scale); }

// Answers null for an empty icon or one with too few bytes: a 32 x 32 icon needs 32 * 32 * 4 =
// 4096. Otherwise the caller owns the returned reference.
GdkPixbuf* pixbuf_of(const IconView& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return nullptr;
  }
  // g_bytes_new copies the pixels, and the pixbuf keeps its own reference to that copy, so neither
  // depends on the icon's memory afterwards.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), static_cast<gsize>(icon.width) * icon.height * 4);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

// The application is held weakly because it owns the window; the loop is kept directly so that
// late calls can still reach it once the application is gone.
WebviewWindow::WebviewWindow(std::shared_ptr<GtkApp> app, std::string label)
    : app_(app), loop_(app->loop()), label_(std::move(label)) {}

WebviewWindow::~WebviewWindow() = default;

// Must run on the main thread. The signal handlers get a plain pointer to the object, which takes
// no reference: the application's list is what keeps the object alive until on_destroy.
std::shared_ptr<WebviewWindow> WebviewWindow::create(std::shared_ptr<GtkApp> app, const BrowsingProfile& profile,
                                             WindowConfig config) {
  const Context& context = app->context();
  std::shared_ptr<WebviewWindow> self(new WebviewWindow(app, config.label));

  WebKitUserContentManager* content = new_user_content(context.global_api_scripts(), config.init_script);
  std::string detailed = std::string("script-message-with-reply-received::") + kIpcHandler;
  // Connected before the view exists, so no message of the first page can be missed.
  g_signal_connect(content, detailed.c_str(), G_CALLBACK(on_ipc_message), self.get());
  // Both properties can be given only at construction, hence g_object_new.
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", profile.web_context(),
                                             "user-content-manager", content, nullptr));
  g_object_unref(content);
  self->data_manager_ = profile.data_manager();

  // With the handler on, the framework takes file drops; off, they are the page's (the engine's
  // own drag and drop).
  if (config.drop_handler)
    g_signal_connect(self->view_, "drag-data-received", G_CALLBACK(on_drag_data_received), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());
  install_navigation_policy(self->view_);

  self->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebviewWindow* raw = self.get();
  auto* win = GTK_WINDOW(self->window_);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, logical(config.inner_size.width), logical(config.inner_size.height));
  if (config.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = logical(config.min_inner_size->width);
    hints.min_height = logical(config.min_inner_size->height);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (GdkPixbuf* icon = pixbuf_of(context.default_window_icon())) {
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));
  // Showing a window does not show its child, and show() later touches the window alone, so the
  // view is made visible even when the window starts hidden.
  gtk_widget_show(GTK_WIDGET(self->view_));

  // Connected before anything is shown, so the first geometry and state events are seen as well.
  g_signal_connect(self->window_, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(self->window_, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(self->window_, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(self->window_, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(self->window_, "window-state-event", G_CALLBACK(on_window_state), raw);
  g_signal_connect(self->window_, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(self->window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), raw);

  // Both settings are made before the window is mapped: GTK remembers the maximized request until
  // then, and the focus setting has its effect at that moment.
  if (config.maximized) gtk_window_maximize(win);
  if (!config.focused) gtk_window_set_focus_on_map(win, FALSE);
  if (config.visible) {
    gtk_widget_show(self->window_);
    if (config.focused) {
      gtk_window_present(win);
      gtk_widget_grab_focus(GTK_WIDGET(self->view_));
    }
  }

  // The first load comes last, when the message handler, the load handler and the policy are
  // attached. An app page has to go through load, and so load_own, or the policy would refuse it.
  std::visit(
      [&](const auto& content_of) {
        using T = std::decay_t<decltype(content_of)>;
        if constexpr (std::is_same_v<T, ExternalUrl>) self->load(content_of.url);
        else self->load(app_page_url(content_of.path));
      },
      config.content);
  return self;
}

// For the main thread. A second call does nothing, because on_destroy has set window_ to null.
void WebviewWindow::destroy() {
  if (window_) gtk_widget_destroy(window_);  // runs on_destroy
}

// ---- plumbing

template <class T, class Fn>
Result<T> WebviewWindow::on_main(Fn fn) const {
  // The shared pointer keeps the object alive while the task is queued; the const cast lets const
  // queries share this path.
  auto self = std::const_pointer_cast<WebviewWindow>(shared_from_this());
  return loop_->call<T>([self, fn = std::move(fn)]() mutable -> Result<T> {
    // Checked when the task runs, not when it was posted: the window may be destroyed in between.
    // on_destroy runs on this same thread, so window_ still holds when fn starts.
    if (!self->window_) return fail("the window \"" + self->label_ + "\" is gone");
    return fn(*self);
  });
}

Result<> WebviewWindow::on_main_do(std::move_only_function<void(WebviewWindow&)> fn) {
  return on_main<void>([fn = std::move(fn)](WebviewWindow& w) mutable -> Result<> {
    fn(w);
    return {};
  });
}

// Runs the step at once or queues it behind earlier ones. With set_fullscreen(false), maximize()
// and center() in a row on a full-screen window, the first starts a wait and the other two queue;
// when the state event arrives, run_settled maximizes and then centres.
void WebviewWindow::when_settled(Step step) {
  follow_centre_until_ = 0;  // a newer request decides where the window goes
  // A non-empty queue counts as well as the wait itself, otherwise a new step could overtake older
  // ones.
  if (!settling() && after_settle_.empty()) return step(*this);
  after_settle_.push_back(std::move(step));
}

void WebviewWindow::run_settled() {
  // The conditions are tested again after each step, since a step may start a new wait or lead to
  // the window's end.
  while (window_ && !settling() && !after_settle_.empty()) {
    Step step = std::move(after_settle_.front());
    after_settle_.pop_front();
    step(*this);
  }
  // With no wait left the timer has nothing to end; if a step has begun a new wait, the timer
  // stays.
  if (!settling() && settle_timeout_) {
    g_source_remove(settle_timeout_);
    settle_timeout_ = 0;
  }
}

namespace {
// A window not yet realized has no GdkWindow and counts as being in no state.
bool has_state(GtkWidget* window, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk && (gdk_window_get_state(gdk) & state) != 0;
}
}  // namespace

// A state the window is still in after the request is left only once the window manager says so
// (a hidden window's state changes at once).
void WebviewWindow::leave_fullscreen() {
  // A window that was not in full screen has no flag to lose, and no event would come, so it
  // starts no wait.
  gtk_window_unfullscreen(GTK_WINDOW(window_));
  if (has_state(window_, GDK_WINDOW_STATE_FULLSCREEN)) {
    leaving_fullscreen_ = true;
    arm_settle_timeout();
  }
}

void WebviewWindow::leave_maximized() {
  gtk_window_unmaximize(GTK_WINDOW(window_));
  if (has_state(window_, GDK_WINDOW_STATE_MAXIMIZED)) {
    leaving_maximized_ = true;
    arm_settle_timeout();
  }
}

// A window manager that never answers must not hold the requests back for good.
void WebviewWindow::arm_settle_timeout() {
  // One timer serves both waits, and a running one is not restarted. It holds a plain pointer, so
  // on_destroy has to remove it.
  if (!settle_timeout_) settle_timeout_ = g_timeout_add(1000, &WebviewWindow::on_settle_timeout, this);
}

gboolean WebviewWindow::on_settle_timeout(gpointer self_ptr) {
  auto* self = static_cast<WebviewWindow*>(self_ptr);
  // Zeroed first: this source ends through the return value, so run_settled must not remove it,
  // and a step that starts a new wait must be able to arm a fresh timer.
  self->settle_timeout_ = 0;
  self->leaving_fullscreen_ = false;
  self->leaving_maximized_ = false;
  self->run_settled();
  return G_SOURCE_REMOVE;
}

gboolean WebviewWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
  auto* self = static_cast<WebviewWindow*>(self_ptr);
  // A flag falls only when its own state is absent from the event. With both waits open, an event
  // that still shows the window maximized clears leaving_fullscreen_ and leaves the queue held.
  if (!(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN)) self->leaving_fullscreen_ = false;
  if (!(event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) self->leaving_maximized_ = false;
  self->run_settled();
  return FALSE;
}

void WebviewWindow::emit(WindowEvent event) {
  // A copy: a listener may add listeners.
  auto listeners = listeners_;
  // The shared pointers keep the functions alive even when a listener destroys the window and
  // on_destroy empties listeners_ midway.
  for (const auto& listener : listeners) (*listener)(event);
}

void WebviewWindow::load(const std::string& url) {
  // A navigation right after clearing the browsing data must not reach the server with the old
  // cookies: it waits for the clearing to finish.
  if (clears_in_flight_ > 0) {
    // A later call overwrites the address: of two navigations asked for during the clearing, only
    // the second is loaded.
    deferred_navigation_ = url;
    return;
  }
  load_own(view_, url);
}

// The rectangle includes the window manager's frame and is unscaled; callers multiply by the scale
// factor. It fails for a window that has not been realized.
Result<GdkRectangle> WebviewWindow::frame() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return fail("the window \"" + label_ + "\" is not realized");
  GdkRectangle rect{};
  gdk_window_get_frame_extents(gdk, &rect);
  return rect;
}

// ---- signals

gboolean WebviewWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebviewWindow*>(self)->emit({WindowEventKind::Focused, true});
  return FALSE;
}

gboolean WebviewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebviewWindow*>(self)->emit({WindowEventKind::Focused, false});
  return FALSE;
}

gboolean WebviewWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer self_ptr) {
  auto* self = static_cast<WebviewWindow*>(self_ptr);
  const auto& c = event->configure;
  GdkRectangle now{c.x, c.y, c.width, c.height};
  // Empty at the first event, which therefore reports both a resize and a move. Later, an 800 x
  // 600 window going from (10, 10) to (10, 40) reports a move alone.
  auto before = self->last_geometry_;
  self->last_geometry_ = now;
  if (!before || before->width != now.width || before->height != now.height) {
    // The window has taken on a new size, so center_now must measure it again instead of using the
    // requested one.
    self->requested_size_.reset();
    self->emit({WindowEventKind::Resized});
  }
  if (!before || before->x != now.x || before->y != now.y) self->emit({WindowEventKind::Moved});
  if (self->follow_centre_until_) {
    // false leaves the deadline as it was set; true would let every change of geometry push it out
    // by another second.
    if (g_get_monotonic_time() < self->follow_centre_until_) self->center_now(false);
    else self->follow_centre_until_ = 0;
  }
  return FALSE;
}

gboolean WebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // Listeners hear of the request while the window still exists, but have no say in what this
  // handler answers.
  static_cast<WebviewWindow*>(self)->emit({WindowEventKind::CloseRequested});
  return FALSE;  // go on: GTK destroys the window
}

void WebviewWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<WebviewWindow*>(self_ptr);
  // window_destroyed drops the application's reference, which may be the last; this one keeps the
  // object until the handler returns.
  auto keep = self->shared_from_this();
  if (self->view_) {
    // Code that got the view through with_webview may hold it longer than the window lives, and
    // these handlers carry a plain pointer to self.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->view_), self);
    g_signal_handlers_disconnect_by_data(self->view_, self);
  }
  if (self->settle_timeout_) {
    g_source_remove(self->settle_timeout_);
    self->settle_timeout_ = 0;
  }
  self->after_settle_.clear();
  self->alive_ = false;
  // Cleared before the listeners are told, so one that calls an operation from the Destroyed event
  // gets the "is gone" error instead of reaching a dying widget.
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->emit({WindowEventKind::Destroyed});
  // Comes after the last event so that the listeners still hear it; this also frees whatever they
  // captured, which may include this window.
  self->listeners_.clear();
  if (auto app = self->app_.lock()) app->window_destroyed(*self);
}

void WebviewWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  // A new document: the old one's page listeners are gone with it.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<WebviewWindow*>(self_ptr);
  if (auto app = self->app_.lock()) app->event_hub().forget_webview(self->label_);
}

void WebviewWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* drag, gint x, gint y,
                                          GtkSelectionData* data, guint, guint time, gpointer self_ptr) {
  auto* self = static_cast<WebviewWindow*>(self_ptr);
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;  // not files: the page's
  Json paths = Json::array();
  for (gchar** uri = uris; *uri; ++uri) {
    // An address that is not a local file, such as a web link, gives null and is skipped.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(std::string(path));
      g_free(path);
    }
  }
  g_strfreev(uris);
  // Nothing was a file: the emission goes on and the engine handles the drop.
  if (paths.empty()) return;
  // Keeps the engine's own handler from taking the same drop. That handler can then no longer
  // finish the drag, so it is finished here; the FALSE tells the source not to delete its files.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  gtk_drag_finish(drag, TRUE, FALSE, time);
  auto app = self->app_.lock();
  if (!app) return;
  // File names are bytes and need not be UTF-8, so dump is told to replace bad sequences; by
  // default it would throw inside a GTK callback.
  Json payload = {{"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
  (void)app->event_hub().emit_to(*app, self->label_, "velka://drag-drop",
                                 payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void WebviewWindow::on_scale_factor(GObject*, GParamSpec*, gpointer self) {
  static_cast<WebviewWindow*>(self)->emit({WindowEventKind::ScaleFactorChanged});
}

gboolean WebviewWindow::on_ipc_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer self_ptr) {
  auto* self = static_cast<WebviewWindow*>(self_ptr);
  auto app = self->app_.lock();
  auto call = read_ipc_message(message);
  // Without an application the error text is fixed, because the message may have been read well
  // and then has no error to ask for.
  if (!app || !call) {
    reply_error(message, reply, app ? call.error().message : std::string(kLoopEnded));
    return TRUE;
  }
  // The responder may answer after this handler has returned; TRUE tells the engine that the reply
  // is taken care of.
  app->deliver(self->shared_from_this(), std::move(*call), make_reply_responder(self->loop_, message, reply));
  return TRUE;
}

// ---- operations

Result<> WebviewWindow::show() {
  return on_main_do([](WebviewWindow& w) { gtk_widget_show(w.window_); });
}

Result<> WebviewWindow::hide() {
  return on_main_do([](WebviewWindow& w) { gtk_widget_hide(w.window_); });
}

Result<> WebviewWindow::set_focus() {
  return on_main_do([](WebviewWindow& w) {
    gtk_window_present(GTK_WINDOW(w.window_));
    gtk_widget_grab_focus(GTK_WIDGET(w.view_));
  });
}

// Success means the request was made or queued, not that the window already has the new size.
Result<> WebviewWindow::set_inner_size(LogicalSize size) {
  // The lower bound is written as a negation so that NaN, for which >= is false, is refused too.
  if (!(size.width >= 1 && size.height >= 1) || size.width > 1e6 || size.height > 1e6) {
    return fail("invalid window size " + std::to_string(size.width) + " x " + std::to_string(size.height));
  }
  return on_main_do([size](WebviewWindow& w) {
    w.when_settled([size](WebviewWindow& w) {
      // The resize reaches the window later; a center() right after it reckons with this size
      // until on_configure sees the change.
      w.requested_size_ = size;
      gtk_window_resize(GTK_WINDOW(w.window_), logical(size.width), logical(size.height));
    });
  });
}

Result<> WebviewWindow::center() {
  return on_main_do([](WebviewWindow& w) { w.when_settled([](WebviewWindow& w) { w.center_now(true); }); });
}

void WebviewWindow::center_now(bool follow) {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) {
    // Not realized yet: GTK places it when it maps.
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    return;
  }
  GdkDisplay* display = gtk_widget_get_display(window_);
  // Falls back from the window's monitor to the primary one, then to the first; with none there is
  // no move.
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // Sizes as the server has them now: right after the window leaves the maximized state its
  // cached size may still be the maximized one while its frame is already restored.
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int width = 0, height = 0;
  gdk_window_get_geometry(gdk, nullptr, nullptr, &width, &height);
  // What the frame adds around the content: 810 x 640 around 800 x 600 gives 10 and 40. Held at 0
  // or more, as the two measurements can disagree in the middle of a change.
  const int frame_w = std::max(0, frame.width - width), frame_h = std::max(0, frame.height - height);
  // A resize asked for just before has not reached the window yet.
  if (requested_size_) {
    width = logical(requested_size_->width);
    height = logical(requested_size_->height);
  }
  // With those numbers and a work area of 1920 x 1053 at (0, 27): x = 0 + (1920 - 800 - 10) / 2 =
  // 555 and y = 27 + (1053 - 600 - 40) / 2 = 233, the half pixel being cut off.
  const int x = area.x + (area.width - width - frame_w) / 2;
  const int y = area.y + (area.height - height - frame_h) / 2;
  // A window already in place is not moved, so the configure events that centring causes come to
  // rest.
  if (x != frame.x || y != frame.y) gtk_window_move(GTK_WINDOW(window_), x, y);
  // The frame and size may still change as the window manager finishes an earlier request (a
  // frame is added back after full screen): for a moment every change of the window re-centres it.
  if (follow) follow_centre_until_ = g_get_monotonic_time() + 1000 * 1000;
}

Result<> WebviewWindow::maximize() {
  return on_main_do([](WebviewWindow& w) {
    // Goes through the queue so that it cannot overtake a full-screen exit the window manager has
    // not confirmed.
    w.when_settled([](WebviewWindow& w) { gtk_window_maximize(GTK_WINDOW(w.window_)); });
  });
}

Result<> WebviewWindow::unmaximize() {
  return on_main_do([](WebviewWindow& w) { w.when_settled(&WebviewWindow::leave_maximized); });
}

Result<> WebviewWindow::set_fullscreen(bool on) {
  return on_main_do([on](WebviewWindow& w) {
    // Entering starts no wait of its own; leaving does, through leave_fullscreen.
    if (on) w.when_settled([](WebviewWindow& w) { gtk_window_fullscreen(GTK_WINDOW(w.window_)); });
    else w.when_settled(&WebviewWindow::leave_fullscreen);
  });
}

Result<> WebviewWindow::set_decorations(bool on) {
  return on_main_do([on](WebviewWindow& w) { gtk_window_set_decorated(GTK_WINDOW(w.window_), on); });
}

Result<> WebviewWindow::request_close() {
  // The close button's path: delete-event, then destruction unless a handler stops it.
  return on_main_do([](WebviewWindow& w) { gtk_window_close(GTK_WINDOW(w.window_)); });
}

Result<> WebviewWindow::set_title(std::string title) {
  return on_main_do([title = std::move(title)](WebviewWindow& w) { gtk_window_set_title(GTK_WINDOW(w.window_), title.c_str()); });
}

// ---- queries

Result<std::string> WebviewWindow::title() const {
  return on_main<std::string>([](WebviewWindow& w) -> Result<std::string> {
    // GTK owns the text and may replace it, so it is copied while still on the main thread.
    const char* t = gtk_window_get_title(GTK_WINDOW(w.window_));
    return std::string(t ? t : "");
  });
}

Result<double> WebviewWindow::scale_factor() const {
  return on_main<double>([](WebviewWindow& w) -> Result<double> { return gtk_widget_get_scale_factor(w.window_); });
}

Result<PhysicalSize> WebviewWindow::inner_size() const {
  return on_main<PhysicalSize>([](WebviewWindow& w) -> Result<PhysicalSize> {
    int width = 0, height = 0;
    // The unscaled size of the content without the frame: 800 x 600 at scale 2 is answered as 1600
    // x 1200.
    gtk_window_get_size(GTK_WINDOW(w.window_), &width, &height);
    int scale = gtk_widget_get_scale_factor(w.window_);
    return PhysicalSize{physical(width, scale), physical(height, scale)};
  });
}

Result<PhysicalSize> WebviewWindow::outer_size() const {
  return on_main<PhysicalSize>([](WebviewWindow& w) -> Result<PhysicalSize> {
    int scale = gtk_widget_get_scale_factor(w.window_);
    auto rect = w.frame();
    // Before realization there is no frame to measure, so the content size stands in instead of an
    // error.
    if (!rect) {
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w.window_), &width, &height);
      return PhysicalSize{physical(width, scale), physical(height, scale)};
    }
    return PhysicalSize{physical(rect->width, scale), physical(rect->height, scale)};
  });
}

Result<PhysicalPosition> WebviewWindow::inner_position() const {
  return on_main<PhysicalPosition>([](WebviewWindow& w) -> Result<PhysicalPosition> {
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    if (!gdk) return fail("the window \"" + w.label_ + "\" is not realized");
    int x = 0, y = 0;
    // The corner of the content area on the screen, whereas outer_position reports the corner of
    // the frame around it.
    gdk_window_get_origin(gdk, &x, &y);
    int scale = gtk_widget_get_scale_factor(w.window_);
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<PhysicalPosition> WebviewWindow::outer_position() const {
  return on_main<PhysicalPosition>([](WebviewWindow& w) -> Result<PhysicalPosition> {
    auto rect = w.frame();
    if (!rect) return std::unexpected(rect.error());
    int scale = gtk_widget_get_scale_factor(w.window_);
    // Plain multiplication, not physical(): a window left of or above the origin has negative
    // coordinates that must survive, so -100 at scale 2 gives -200.
    return PhysicalPosition{rect->x * scale, rect->y * scale};
  });
}

Result<bool> WebviewWindow::is_fullscreen() const {
  // Reads the state last reported for the window, so right after set_fullscreen it may still be
  // the old one.
  return on_main<bool>([](WebviewWindow& w) -> Result<bool> { return has_state(w.window_, GDK_WINDOW_STATE_FULLSCREEN); });
}

Result<bool> WebviewWindow::is_maximized() const {
  return on_main<bool>([](WebviewWindow& w) -> Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(w.window_)) != 0; });
}

Result<bool> WebviewWindow::is_minimized() const {
  return on_main<bool>([](WebviewWindow& w) -> Result<bool> { return has_state(w.window_, GDK_WINDOW_STATE_ICONIFIED); });
}

Result<bool> WebviewWindow::is_focused() const {
  return on_main<bool>([](WebviewWindow& w) -> Result<bool> { return gtk_window_is_active(GTK_WINDOW(w.window_)) != 0; });
}

Result<bool> WebviewWindow::is_decorated() const {
  return on_main<bool>([](WebviewWindow& w) -> Result<bool> { return gtk_window_get_decorated(GTK_WINDOW(w.window_)) != 0; });
}

Result<bool> WebviewWindow::is_resizable() const {
  return on_main<bool>([](WebviewWindow& w) -> Result<bool> { return gtk_window_get_resizable(GTK_WINDOW(w.window_)) != 0; });
}

Result<bool> WebviewWindow::is_visible() const {
  // The widget's own show or hide flag: a minimized or covered window still counts as visible.
  return on_main<bool>([](WebviewWindow& w) -> Result<bool> { return gtk_widget_get_visible(w.window_) != 0; });
}

namespace {

Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.size = PhysicalSize{physical(area.width, scale), physical(area.height, scale)};
  out.position = PhysicalPosition{area.x * scale, area.y * scale};
  out.scale_factor = scale;
  return out;
}

}  // namespace

Result<std::optional<Monitor>> WebviewWindow::current_monitor() const {
  return on_main<std::optional<Monitor>>([](WebviewWindow& w) -> Result<std::optional<Monitor>> {
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    // A window not yet realized is on no monitor, and the answer is an empty optional rather than
    // an error.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(gtk_widget_get_display(w.window_), gdk) : nullptr;
    if (!monitor) return std::optional<Monitor>();
    return monitor_of(monitor);
  });
}

Result<std::optional<Monitor>> WebviewWindow::primary_monitor() const {
  return on_main<std::optional<Monitor>>([](WebviewWindow& w) -> Result<std::optional<Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(w.window_);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // X servers without RandR's primary output name none; the first monitor stands in.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::optional<Monitor>();
    return monitor_of(monitor);
  });
}

Result<std::vector<Monitor>> WebviewWindow::available_monitors() const {
  return on_main<std::vector<Monitor>>([](WebviewWindow& w) -> Result<std::vector<Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(w.window_);
    std::vector<Monitor> out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
    return out;
  });
}

Result<PhysicalPosition> WebviewWindow::cursor_position() const {
  return on_main<PhysicalPosition>([](WebviewWindow& w) -> Result<PhysicalPosition> {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Scaled by this window's factor, as its own positions are, so that the two can be compared.
    int scale = gtk_widget_get_scale_factor(w.window_);
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<std::optional<std::string>> WebviewWindow::theme() const {
  return on_main<std::optional<std::string>>([](WebviewWindow& w) -> Result<std::optional<std::string>> {
    GtkSettings* settings = gtk_widget_get_settings(w.window_);
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    // Either the preference or the theme's name can make it dark: "Adwaita-dark" and
    // "Adwaita:dark" both match.
    bool dark = prefer_dark || (name && g_strrstr(name, "-dark") != nullptr) ||
                (name && g_strrstr(name, ":dark") != nullptr);
    g_free(name);
    return std::optional<std::string>(dark ? "dark" : "light");
  });
}

Result<bool> WebviewWindow::is_enabled() const {
  return on_main<bool>([](WebviewWindow& w) -> Result<bool> { return gtk_widget_get_sensitive(w.window_) != 0; });
}

Result<bool> WebviewWindow::is_closable() const {
  return on_main<bool>([](WebviewWindow& w) -> Result<bool> { return gtk_window_get_deletable(GTK_WINDOW(w.window_)) != 0; });
}

// ---- webview

Result<std::string> WebviewWindow::url() const {
  return on_main<std::string>([](WebviewWindow& w) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(w.view_);
    return std::string(uri ? uri : "about:blank");
  });
}

Result<> WebviewWindow::navigate(const std::string& url) {
  // Through load, so it waits for a clearing in progress, and an app page counts as the window's
  // own load.
  return on_main_do([url](WebviewWindow& w) { w.load(url); });
}

Result<> WebviewWindow::clear_all_browsing_data() {
  // Travels through the C callback. The window is held weakly, since it may go before the clearing
  // ends; the answer is held strongly, so a waiter hears the outcome even then.
  struct Pending {
    std::weak_ptr<WebviewWindow> window;
    std::shared_ptr<detail::Answer<void>> answer;
  };
  // Off the main thread the caller waits for the clearing itself; on it, later navigations of
  // this window wait instead.
  std::shared_ptr<detail::Answer<void>> answer;
  // Waiting on the main thread would block the very loop that has to deliver the callback.
  if (!loop_->on_main_thread()) answer = std::make_shared<detail::Answer<void>>();
  auto started = on_main_do([answer](WebviewWindow& w) {
    // A count, not a flag: with two clearings open, the first to finish brings it from 2 to 1, and
    // the deferred navigation stays put until the second.
    ++w.clears_in_flight_;
    auto* pending = new Pending{w.weak_from_this(), answer};
    webkit_website_data_manager_clear(
        w.data_manager_, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          GError* error = nullptr;
          Result<> outcome;
          if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
            outcome = fail(std::string("clearing the browsing data failed: ") + (error ? error->message : "unknown"));
            g_clear_error(&error);
          }
          // A failed clearing is counted down too, so it cannot hold the navigation back for good.
          if (auto w = pending->window.lock(); w && --w->clears_in_flight_ == 0 && w->deferred_navigation_) {
            std::string next = std::move(*w->deferred_navigation_);
            // Moving the text out leaves the optional filled; without the reset the next clearing
            // would load whatever is left in it.
            w->deferred_navigation_.reset();
            if (w->view_) load_own(w->view_, next);
          }
          if (pending->answer) pending->answer->settle(std::move(outcome));
        },
        pending);
  });
  // On the main thread success means that the clearing has started; a later failure is not
  // reported.
  if (!started || !answer) return started;
  std::unique_lock lock(answer->mutex);
  // The clearing's callback comes from the main loop; if the loop ends first it never does.
  while (!answer->ready.wait_for(lock, std::chrono::milliseconds(200), [&] { return answer->settled; })) {
    if (loop_->ended()) return fail(kLoopEnded);
  }
  return answer->value ? std::move(*answer->value) : fail(kLoopEnded);
}

Result<> WebviewWindow::eval(std::string script) {
  return on_main_do([script = std::move(script)](WebviewWindow& w) {
    // The length is passed along, so a NUL inside the script does not cut it short. No callback is
    // given: the script's value and its errors go unreported.
    webkit_web_view_evaluate_javascript(w.view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

Result<> WebviewWindow::with_webview(std::function<void(void* platform_webview)> fn) {
  // alive_ is the early test for callers on other threads, where view_ is not read; the posted
  // task tests view_ itself.
  if (!alive_) return fail("the window \"" + label_ + "\" is gone");
  // At once on the main thread, so that signals connected in the setup step see the first load.
  if (loop_->on_main_thread()) {
    if (!view_) return fail("the window \"" + label_ + "\" is gone");
    fn(view_);
    return {};
  }
  // Posted without waiting: success means queued, and if the window goes first, fn is silently
  // left out.
  return loop_->post([self = shared_from_this(), fn = std::move(fn)] {
    if (self->view_) fn(self->view_);
  });
}

Result<> WebviewWindow::on_event(WindowEventListener listener) {
  // Shared, so that the copy of the list made in emit refers to the same function instead of
  // duplicating it and its state.
  auto shared = std::make_shared<WindowEventListener>(std::move(listener));
  // listeners_ needs no lock because adding, calling and clearing all happen on the main thread.
  return on_main_do([shared](WebviewWindow& w) { w.listeners_.push_back(shared); });
}

}  // namespace velka::gtk
