// The running application as commands and the setup step see it: windows, events, managed
// state, the main loop, exit, and the async run time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/context.h"
#include "framework/event_hub.h"
#include "framework/invoke.h"
#include "framework/result.h"
#include "framework/runtime.h"
#include "framework/window.h"

namespace velka {

inline constexpr std::string_view kFrameworkVersion = "2.1.0";

// Values registered once by type; a second registration of a type keeps the first value.
class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class App {
 public:
  virtual ~App() = default;

  virtual const Context& context() const = 0;

  // Builds a window (from any thread; waits for the main loop). Fails for a label in use.
  virtual Result<WindowPtr> build_window(WindowConfig config) = 0;
  virtual WindowPtr get_window(std::string_view label) const = 0;
  virtual std::vector<WindowPtr> windows() const = 0;

  // Sends an event to every webview's listeners and to the native listeners. The name must be
  // non-empty and made of letters, digits, "-", "/", ":" and "_".
  virtual Result<> emit(std::string_view event, std::string payload_json) = 0;
  virtual EventListenerId listen(std::string event, NativeEventListener listener) = 0;
  virtual void unlisten(EventListenerId id) = 0;

  // Runs `fn` on the main loop; fails once the loop has ended.
  virtual Result<> post(std::function<void()> fn) = 0;
  // Runs `fn` on the main loop and waits until it has run; at once when called there. Fails,
  // with `fn` unrun, once the loop has ended or when it ends before `fn`'s turn. The default
  // posts and waits, so a backend must override it to be callable from its main thread.
  virtual Result<> run_on_main(std::function<void()> fn);
  // run_on_main with an answer: `fn`'s own result, or the loop's failure.
  template <class T>
  Result<T> query(std::function<Result<T>()> fn) {
    std::optional<Result<T>> answer;
    auto ran = run_on_main([&] { answer.emplace(fn()); });
    if (!ran) return std::unexpected(std::move(ran.error()));
    return std::move(*answer);
  }
  // Asks the main loop to end with `code`; fails once the loop has ended.
  virtual Result<> request_exit(int code) = 0;
  // Releases windows and webviews; safe to call once the loop is gone.
  virtual void cleanup_before_exit() = 0;

  virtual Runtime& runtime() = 0;

  template <class T>
  bool manage(std::shared_ptr<T> value) { return states_.manage(std::move(value)); }
  template <class T>
  std::shared_ptr<T> state() const { return states_.get<T>(); }

  // The listener registry behind emit / listen / unlisten and the event facility.
  EventHub& event_hub() { return events_; }

 private:
  StateRegistry states_;
  EventHub events_;
};

template <class T>
Result<std::shared_ptr<T>> Invoke::state(std::string_view name) const {
  auto value = app().template state<T>();
  if (!value) return fail(argument_error(name, "state not managed"));
  return value;
}

// Answers a granted bare command; false when it has no case for the name (the framework then
// answers "Command {} not found"). It may move the Invoke into a task.
using CommandHandler = std::function<bool(Invoke& call)>;
using SetupStep = std::function<Result<>(App& app)>;

struct AppSpec {
  std::unique_ptr<Context> context;
  CommandHandler handler;
  SetupStep setup;
};

// Checks and routes one call: access check first (window label, webview label, `origin` as the
// engine reported it), then "plugin:" keys to the core facilities and bare keys to the handler,
// with the framework's refusal and not-found texts. Called on the main loop by the backends.
void dispatch(const AppSpec& spec, App& app, Invoke call, const CallerOrigin& origin);

// The framework's global API script (defines window.__VELKA__ with core.invoke and event).
const std::string& global_api_script();

}  // namespace velka
