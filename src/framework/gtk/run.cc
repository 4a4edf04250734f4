#include "framework/gtk/run.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include <gtk/gtk.h>

#include "framework/gtk/gtk_app.h"

namespace velka::gtk {

namespace {
// Threads the application started may still hold the app after the loop (a late exit request,
// a watcher): it lives, reachable, for the rest of the process.
std::shared_ptr<GtkApp>* running_app = nullptr;
}  // namespace

Result<int> run(AppSpec spec) {
  if (!spec.context) return fail("no application context was given");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("failed to initialize GTK: cannot open display ") +
                (display && *display ? display : "(DISPLAY is not set)"));
  }
  auto app = std::make_shared<GtkApp>(std::move(spec));
  running_app = new std::shared_ptr<GtkApp>(app);
  if (const auto& setup = app->spec().setup) {
    Result<> ready = fail("setup step threw");
    try {
      ready = setup(*app);
    } catch (const std::exception& e) {
      ready = fail(e.what());
    }
    if (!ready) {
      std::cerr << "Failed to setup app: " << ready.error().message << std::endl;
      app->cleanup_before_exit();
      return 101;
    }
  }
  int code = app->run_loop();
  app->cleanup_before_exit();
  return code;
}

}  // namespace velka::gtk
