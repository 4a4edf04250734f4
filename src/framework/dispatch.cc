#include <exception>
#include <string>

#include "framework/app.h"
#include "framework/core/facility.h"

namespace velka {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool granted(const App& app, const Invoke& call) {
  const WindowPtr& window = call.window();
  static const std::string no_label;
  AccessRequest request{call.command(), window ? window->label() : no_label,
                        window ? window->webview_label() : no_label, call.origin()};
  try {
    // The context may have moved from the AppSpec into the app, so the app's copy decides.
    return app.context().check_access(request);
  } catch (...) {
    return false;  // a check that cannot decide grants nothing
  }
}

}  // namespace

void dispatch(const AppSpec& spec, App& app, Invoke call, const CallerOrigin& origin) {
  // The call keeps its origin, so that a command judges its caller by what the check judged.
  call.set_origin(origin);
  // The handler may move `call` into a task; this handle still answers for the framework.
  const Invoke reply = call.reply_handle();
  const std::string& key = reply.command();
  if (!granted(app, call)) return reply.reject("Command " + key + " not allowed by ACL");

  // Nothing may escape into the backend's main loop: a command that throws fails its call.
  try {
    if (key.starts_with(kPluginPrefix)) {
      core::run_core_command(std::string_view(key).substr(kPluginPrefix.size()), call);
    } else if (!spec.handler || !spec.handler(call)) {
      reply.reject("Command " + key + " not found");
    }
  } catch (const std::exception& e) {
    reply.reject("Command " + key + " failed: " + e.what());
  } catch (...) {
    reply.reject("Command " + key + " failed");
  }
}

}  // namespace velka
