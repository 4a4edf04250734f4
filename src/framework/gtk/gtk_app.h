// The running application on GTK: owns the AppSpec, the main loop, the shared browsing profile,
// the windows and the async run time.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/gtk/browsing_profile.h"
#include "framework/gtk/ipc_bridge.h"
#include "framework/gtk/main_loop.h"

namespace velka::gtk {

class WebviewWindow;

class GtkApp final : public App, public std::enable_shared_from_this<GtkApp> {
 public:
  // On the thread that has initialised GTK; that thread is the main thread from here on.
  explicit GtkApp(AppSpec spec);
  ~GtkApp() override;

  const Context& context() const override { return *spec_.context; }

  Result<WindowPtr> build_window(WindowConfig config) override;
  WindowPtr get_window(std::string_view label) const override;
  std::vector<WindowPtr> windows() const override;

  Result<> emit(std::string_view event, std::string payload_json) override;
  EventListenerId listen(std::string event, NativeEventListener listener) override;
  void unlisten(EventListenerId id) override;

  Result<> post(std::function<void()> fn) override;
  Result<> run_on_main(std::function<void()> fn) override;
  Result<> request_exit(int code) override;
  void cleanup_before_exit() override;

  Runtime& runtime() override { return *runtime_; }

  const AppSpec& spec() const { return spec_; }
  const std::shared_ptr<MainLoop>& loop() const { return loop_; }

  // Runs the main loop until an exit request (or the last window's end); answers the exit code.
  int run_loop();

  // Main thread, from the window: one call from its page, and its end.
  void deliver(std::shared_ptr<WebviewWindow> window, IpcCall call, std::shared_ptr<Responder> responder);
  void window_destroyed(const WebviewWindow& window);

 private:
  Result<WindowPtr> build_on_main(WindowConfig config);

  AppSpec spec_;
  std::shared_ptr<MainLoop> loop_;
  std::unique_ptr<BrowsingProfile> profile_;  // main thread; opened with the first window

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WebviewWindow>> windows_;  // in creation order
  bool cleaned_ = false;
  std::condition_variable cleaned_cv_;

  // Last: stopped first, while the loop can still answer its workers with errors.
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace velka::gtk
