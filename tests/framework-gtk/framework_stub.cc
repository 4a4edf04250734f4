// Stand-ins for the framework core's routing until it lands; weak, so the real ones win.
#include <thread>
#include <queue>
#include <condition_variable>

#include "framework/app.h"

namespace velka {

// Keeps only the address of `app`, so the App must outlive this call, while the responder is
// shared.
__attribute__((weak)) Invoke::Invoke(std::string command, App& app, WindowPtr window, Payload payload,
                                     std::shared_ptr<Responder> responder)
    : command_(std::move(command)), app_(&app), window_(std::move(window)), payload_(std::move(payload)),
      responder_(std::move(responder)) {}

__attribute__((weak)) void Invoke::respond(Result<Json> reply) const { responder_->respond(std::move(reply)); }

__attribute__((weak)) Result<WindowPtr> Invoke::calling_window() const { return window_; }

__attribute__((weak)) bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // The cast matters because isalnum is undefined for a negative char. "tab:open/1" passes;
    // "tab.open" fails at the dot.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

__attribute__((weak)) void dispatch(const AppSpec& spec, App& app, Invoke call, const CallerOrigin& origin) {
  std::string label = call.calling_window() ? (*call.calling_window())->label() : "";
  AccessRequest request{call.command(), label, label, origin};
  // Checked before the handler runs, so a refused command has no effect. offline_page_main.cc
  // compares the refusal text word for word.
  if (!app.context().check_access(request)) {
    call.reject("Command " + call.command() + " not allowed by ACL");
    return;
  }
  // A false return means the handler did not know the command, so it must not have replied
  // already; an empty handler counts the same.
  if (!spec.handler || !spec.handler(call)) call.reject("Command " + call.command() + " not found");
}

namespace {
class ThreadRuntime final : public Runtime {
 public:
  // Detached because destroying a joinable std::thread ends the program; tasks may overlap and
  // finish in any order.
  void spawn(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
  void spawn_blocking_raw(std::function<void()> job) override { std::thread(std::move(job)).detach(); }
};
}  // namespace

// Both numbers are ignored: each task gets its own thread, without a limit.
__attribute__((weak)) std::unique_ptr<Runtime> make_thread_pool_runtime(unsigned, unsigned) {
  return std::make_unique<ThreadRuntime>();
}

}  // namespace velka
