// An in-memory velka::App for unit tests. The test's thread plays the main loop: posted
// closures wait in a queue until run_pending() / run_until() runs them there.
//
//   velka::headless::App app(std::make_unique<velka::headless::TestContext>(), handler);
//   app.add_window("main", "https://app.example/page");
//   auto reply = app.call("my_command", {{"text", "hi"}});   // dispatch, wait, reply
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/app.h"
#include "framework/headless/recording_responder.h"
#include "framework/headless/test_context.h"
#include "framework/headless/window.h"

namespace velka::headless {

struct EmittedEvent {
  std::string event;
  std::string payload_json;
};

class App final : public velka::App {
 public:
  explicit App(std::unique_ptr<Context> context, CommandHandler handler = {}, unsigned workers = 2,
               unsigned blocking = 2);
  ~App() override;

  // Windows.
  std::shared_ptr<Window> add_window(std::string label, std::string url);
  std::shared_ptr<Window> window(std::string_view label) const;

  // Calls, as a page in `window_label` would make them (an unknown label calls without a
  // window). Without `origin` the window's address decides: "velka://localhost" is local,
  // anything else remote with the address's origin ("null" when it has none).
  void set_handler(CommandHandler handler) { spec_.handler = std::move(handler); }
  const AppSpec& spec() const { return spec_; }
  // Dispatches and waits (running posted closures meanwhile) for the reply of a task command.
  Result<Json> call(std::string command, Json args = Json::object(), std::string_view window_label = "main",
                    std::optional<CallerOrigin> origin = std::nullopt,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  Result<Json> call_bytes(std::string command, RawBytes bytes, std::string_view window_label = "main",
                          std::optional<CallerOrigin> origin = std::nullopt,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Dispatches without waiting; the responder holds the reply once it comes.
  std::shared_ptr<RecordingResponder> start_call(std::string command, Payload payload,
                                                 std::string_view window_label = "main",
                                                 std::optional<CallerOrigin> origin = std::nullopt);
  CallerOrigin origin_of(std::string_view window_label) const;

  // The main loop.
  std::size_t run_pending();  // runs queued closures, those they post included; returns how many
  // Runs posted closures until `done` holds or `timeout` passes; true when `done` held.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void end_loop();  // from now on post and request_exit fail, as after the real loop's end
  std::optional<int> exit_code() const;
  bool cleaned_up() const;
  std::vector<EmittedEvent> emitted() const;

  // velka::App.
  const Context& context() const override { return *context_; }
  Result<WindowPtr> build_window(WindowConfig config) override;
  WindowPtr get_window(std::string_view label) const override;
  std::vector<WindowPtr> windows() const override;
  Result<> emit(std::string_view event, std::string payload_json) override;
  EventListenerId listen(std::string event, NativeEventListener listener) override;
  void unlisten(EventListenerId id) override;
  Result<> post(std::function<void()> fn) override;
  // At once on the thread that made the app (it plays the main loop), else posted and waited for.
  Result<> run_on_main(std::function<void()> fn) override;
  Result<> request_exit(int code) override;
  void cleanup_before_exit() override;
  Runtime& runtime() override { return *runtime_; }

 private:
  void drop_window(const std::string& label);
  Result<Json> await_reply(const std::shared_ptr<RecordingResponder>& responder, std::chrono::milliseconds timeout);
  std::shared_ptr<Window> make_window(WindowConfig config, std::string url);

  std::unique_ptr<Context> context_;
  AppSpec spec_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<std::shared_ptr<Window>> windows_;
  std::deque<std::function<void()>> queue_;
  bool loop_ended_ = false;
  std::optional<int> exit_code_;
  bool cleaned_up_ = false;
  std::vector<EmittedEvent> emitted_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // windows may outlive the app
  // Last, so its threads end first: their tasks may still use the app.
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace velka::headless
