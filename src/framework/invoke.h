// One page call ("invoke"): the command key, the calling window, the arguments and the
// responder through which it is answered once. Movable, so a command can take it into a task.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/context.h"
#include "framework/result.h"
#include "framework/window.h"

namespace velka {

class App;
struct AppSpec;

using RawBytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, RawBytes>;

// Answers the page's promise: resolve with a JSON value, or reject with the error text as a
// JSON string. Implementations are thread-safe and ignore every answer after the first.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void respond(Result<Json> reply) = 0;
};

namespace detail {
struct CallState;
}

// Copies share one call: the first answer through any of them counts. When the last copy goes
// away unanswered, the call is rejected with "Command {} gave no answer", so no promise hangs.
class Invoke {
 public:
  Invoke(std::string command, App& app, WindowPtr window, Payload payload,
         std::shared_ptr<Responder> responder);

  const std::string& command() const;
  App& app() const { return *app_; }
  const Payload& payload() const { return payload_; }
  // The calling webview's window; null when the caller is not a webview window.
  const WindowPtr& window() const { return window_; }
  // The calling document's origin, set by the engine, that the access check judged this call by.
  // The window's current address is not the caller: it moves on as soon as a navigation starts,
  // while the document that called still runs. Before dispatch: remote with an empty address.
  const CallerOrigin& origin() const;
  bool answered() const;
  // Another handle on the same call, without the payload: cheap to keep for answering later.
  Invoke reply_handle() const;

  // Answers the call; only the first answer counts. Safe from any thread.
  void respond(Result<Json> reply) const;
  void resolve(Json value) const { respond(std::move(value)); }
  void reject(std::string message) const { respond(fail(std::move(message))); }

  // Argument extractors. A failure carries the framework's argument error text, which names
  // the command and the key; a payload of raw bytes fails every keyed extraction.
  Result<WindowPtr> calling_window() const;
  Result<std::string> required_text(std::string_view key) const;
  // The same text where the call holds it, for arguments too large to copy; valid while the call is.
  Result<const std::string*> required_text_ref(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<double>> optional_f64(std::string_view key) const;
  Result<std::optional<float>> optional_f32(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Result<bool> required_bool(std::string_view key) const;
  Result<double> required_f64(std::string_view key) const;
  Result<std::uint64_t> required_u64(std::string_view key) const;
  // Any JSON value under the key; a missing key gives JSON null.
  Result<Json> optional_value(std::string_view key) const;
  // The value of type T that the app manages (App::manage); fails with the argument error under
  // `name`, a name used only in that text, when none was registered. Defined in app.h.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view name) const;

  std::string argument_error(std::string_view key, std::string_view reason) const;

 private:
  // Only dispatch records the origin, before the access check reads it back.
  friend void dispatch(const AppSpec& spec, App& app, Invoke call, const CallerOrigin& origin);
  Invoke(const Invoke& call, Payload payload);
  void set_origin(CallerOrigin origin);

  App* app_;
  WindowPtr window_;
  Payload payload_;
  std::shared_ptr<detail::CallState> state_;
};

}  // namespace velka
