/*
 * Carries one page call to its single answer and turns its JSON arguments into typed values.
 * Handles on a call share one CallState, whose atomic flag lets one answer through and whose
 * destructor rejects a call left unanswered. The keyed extractors build on lookup, which tells a
 * missing key from an unusable payload; lookup_optional treats null as missing, and require turns
 * missing into an error. A moved-from Invoke has no shared state, so the methods that need it test
 * for null.
 */
#include "framework/invoke.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace velka {

namespace detail {

// Shared by every copy of one Invoke: the responder and whether it has been answered.
struct CallState {
  std::string command;
  CallerOrigin origin;
  std::shared_ptr<Responder> responder;
  std::atomic<bool> answered{false};

  void respond(Result<Json> reply) {
    // exchange sets the flag and returns its old value in one step, so of two threads answering
    // together only one sees false. Without a responder the call still becomes answered.
    if (answered.exchange(true) || !responder) return;
    responder->respond(std::move(reply));
  }

  ~CallState() {
    try {
      // After an earlier answer the flag is set and this does nothing.
      respond(fail("Command " + command + " gave no answer"));
    } catch (...) {
      // A destructor must not throw; the responder is gone with its page anyway.
    }
  }
};

}  // namespace detail

// Only a pointer to the app is kept, so the app must outlive the handles that use it.
Invoke::Invoke(std::string command, App& app, WindowPtr window, Payload payload,
               std::shared_ptr<Responder> responder)
    : app_(&app),
      window_(std::move(window)),
      payload_(std::move(payload)),
      state_(std::make_shared<detail::CallState>()) {
  // The name lives once, in the shared state: handles made for answering copy no text.
  state_->command = std::move(command);
  state_->responder = std::move(responder);
}

// Shares the command, origin and answered flag with `call`; only the payload is its own.
Invoke::Invoke(const Invoke& call, Payload payload)
    : app_(call.app_), window_(call.window_), payload_(std::move(payload)), state_(call.state_) {}

const std::string& Invoke::command() const {
  // Returned by reference, so the fallback has to be static to outlive this function.
  static const std::string moved_from;
  return state_ ? state_->command : moved_from;
}

const CallerOrigin& Invoke::origin() const {
  static const CallerOrigin moved_from;
  return state_ ? state_->origin : moved_from;
}

void Invoke::set_origin(CallerOrigin origin) {
  // Changes the origin for every handle on the call and takes no lock, so it must happen before
  // other threads read it.
  if (state_) state_->origin = std::move(origin);
}

// Json() is null, which lookup treats as no arguments, so extractors on this handle see missing
// keys.
Invoke Invoke::reply_handle() const { return Invoke(*this, Json()); }

// A moved-from handle counts as answered, since nothing can be answered through it.
bool Invoke::answered() const { return !state_ || state_->answered.load(); }

void Invoke::respond(Result<Json> reply) const {
  if (state_) state_->respond(std::move(reply));
}

std::string Invoke::argument_error(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command()).append("`: ").append(reason);
  return text;
}

Result<WindowPtr> Invoke::calling_window() const {
  if (!window_) return fail(argument_error("window", "the calling webview is not a webview window"));
  return window_;
}

namespace {

// The value under `key`: nullptr when the key is missing (a null payload counts as no arguments).
Result<const Json*> lookup(const Invoke& call, std::string_view key) {
  // The pointer returned below leads into the call's own payload and must not be used once that is
  // gone.
  const auto* json = std::get_if<Json>(&call.payload());
  if (!json) return fail(call.argument_error(key, "expected a JSON object of arguments, got raw bytes"));
  if (json->is_null()) return nullptr;
  if (!json->is_object()) return fail(call.argument_error(key, "expected a JSON object of arguments"));
  auto it = json->find(key);
  if (it == json->end()) return nullptr;
  return &*it;
}

// Present and not null, or none.
Result<const Json*> lookup_optional(const Invoke& call, std::string_view key) {
  auto value = lookup(call, key);
  // The order matters: first no error, then a key that was found, and only then may the value be
  // dereferenced.
  if (value && *value && (*value)->is_null()) return nullptr;
  return value;
}

// JSON null arrives here as nullopt, so a required number given as null is reported as a missing
// key, while required_text and required_bool report a wrong type.
template <class T>
Result<T> require(const Invoke& call, std::string_view key, Result<std::optional<T>> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return fail(call.argument_error(key, "missing required key"));
  return std::move(**value);
}

}  // namespace

Result<std::string> Invoke::required_text(std::string_view key) const {
  auto text = required_text_ref(key);
  if (!text) return std::unexpected(std::move(text.error()));
  return **text;
}

Result<const std::string*> Invoke::required_text_ref(std::string_view key) const {
  auto value = lookup(*this, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return fail(argument_error(key, "missing required key"));
  if (!(*value)->is_string()) return fail(argument_error(key, "expected a string"));
  // get_ref refers to the string inside the payload, so nothing is copied.
  return &(*value)->get_ref<const std::string&>();
}

Result<std::optional<std::string>> Invoke::optional_text(std::string_view key) const {
  auto value = lookup_optional(*this, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::string>();
  if (!(*value)->is_string()) return fail(argument_error(key, "expected a string or null"));
  return (*value)->get<std::string>();
}

Result<std::optional<double>> Invoke::optional_f64(std::string_view key) const {
  auto value = lookup_optional(*this, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<double>();
  // Whole numbers pass too, so 3 gives 3.0, but the string "3" fails.
  if (!(*value)->is_number()) return fail(argument_error(key, "expected a number or null"));
  return (*value)->get<double>();
}

Result<std::optional<float>> Invoke::optional_f32(std::string_view key) const {
  auto wide = optional_f64(key);
  if (!wide) return std::unexpected(std::move(wide.error()));
  if (!*wide) return std::optional<float>();
  // A number beyond float's range would silently turn into infinity.
  if (std::abs(**wide) > static_cast<double>(std::numeric_limits<float>::max()))
    return fail(argument_error(key, "expected a 32-bit number"));
  // Digits can still be lost within the range: 16777217 becomes 16777216.
  return static_cast<float>(**wide);
}

Result<std::optional<std::uint64_t>> Invoke::optional_u64(std::string_view key) const {
  auto value = lookup_optional(*this, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::uint64_t>();
  // A non-negative whole number. Pages speak JavaScript, where 5 and 5.0 are one value, so a
  // whole float counts too; 1.5, -1 and anything from 2^64 up do not.
  const Json& number = **value;
  if (number.is_number_unsigned()) return number.get<std::uint64_t>();
  // A Json built from a C++ int is stored as signed even when it is 5, so that kind is tested too;
  // -1 falls through to the error.
  if (number.is_number_integer() && number.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(number.get<std::int64_t>());
  if (number.is_number_float()) {
    double d = number.get<double>();
    // The bound is 2^64. Range is tested before the cast because converting a double that does not
    // fit is undefined; NaN fails the first comparison. 5.0 gives 5, while 1.5 truncates to 1 and
    // is refused.
    if (d >= 0 && d < 18446744073709551616.0 && std::trunc(d) == d) return static_cast<std::uint64_t>(d);
  }
  return fail(argument_error(key, "expected a non-negative integer or null"));
}

Result<bool> Invoke::required_bool(std::string_view key) const {
  auto value = lookup(*this, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return fail(argument_error(key, "missing required key"));
  if (!(*value)->is_boolean()) return fail(argument_error(key, "expected a boolean"));
  return (*value)->get<bool>();
}

Result<double> Invoke::required_f64(std::string_view key) const {
  // require passes errors on unchanged, so a wrong type still reads "expected a number or null".
  return require(*this, key, optional_f64(key));
}

Result<std::uint64_t> Invoke::required_u64(std::string_view key) const {
  return require(*this, key, optional_u64(key));
}

Result<Json> Invoke::optional_value(std::string_view key) const {
  auto value = lookup(*this, key);
  if (!value) return std::unexpected(std::move(value.error()));
  // Null stands for both a missing key and an explicit null; a payload of raw bytes has already
  // failed above.
  return *value ? **value : Json();
}

}  // namespace velka
