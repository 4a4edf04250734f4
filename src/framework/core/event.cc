// Events from and to pages: a page registers its local handlers by number, and emits to all
// listeners or to one window's.
#include <array>
#include <string>

#include "framework/app.h"
#include "framework/core/facility.h"

namespace velka::core {

namespace {

// What both listen and unlisten name: the calling page, the event and the page's handler number.
struct PageListener {
  std::string window_label;
  std::string webview_label;
  std::string event;
  std::uint64_t handler = 0;
};

// Reads the window, the event and the handler number in that order and returns the first failure,
// so neither caller reaches the hub with a partly filled listener.
Result<PageListener> page_listener(const Invoke& call, std::string_view handler_key) {
  auto window = call.calling_window();
  if (!window) return std::unexpected(std::move(window.error()));
  auto event = call.required_text("event");
  if (!event) return std::unexpected(std::move(event.error()));
  auto handler = call.required_u64(handler_key);
  if (!handler) return std::unexpected(std::move(handler.error()));
  return PageListener{(*window)->label(), (*window)->webview_label(), std::move(*event), *handler};
}

}  // namespace

// Stands outside the unnamed namespaces because the app facility registers its page listeners
// through it too.
Result<Json> add_page_listener(const Invoke& call, std::string_view handler_key) {
  auto listener = page_listener(call, handler_key);
  if (!listener) return std::unexpected(std::move(listener.error()));
  auto added = call.app().event_hub().add_webview_listener(listener->event, listener->window_label,
                                                           listener->webview_label, listener->handler);
  if (!added) return std::unexpected(std::move(added.error()));
  // The answer is the page's own handler number, the value unlisten later reads back under
  // "eventId".
  return listener->handler;
}

Result<Json> remove_page_listener(const Invoke& call, std::string_view handler_key) {
  auto listener = page_listener(call, handler_key);
  if (!listener) return std::unexpected(std::move(listener.error()));
  // The removal goes by event, webview label and number; the window label that page_listener also
  // read is not used here.
  call.app().event_hub().remove_webview_listener(listener->event, listener->webview_label, listener->handler);
  return Json();
}

namespace {

// Lone surrogates from a page become U+FFFD rather than failing the whole event.
std::string serialise(const Json& payload) { return payload.dump(-1, ' ', false, Json::error_handler_t::replace); }

Result<Json> listen(const Invoke& call) { return add_page_listener(call, "handler"); }
Result<Json> unlisten(const Invoke& call) { return remove_page_listener(call, "eventId"); }

Result<Json> emit(const Invoke& call) {
  auto event = call.required_text("event");
  if (!event) return std::unexpected(std::move(event.error()));
  auto payload = call.optional_value("payload");
  if (!payload) return std::unexpected(std::move(payload.error()));
  // The payload travels as JSON text, so a null payload is sent as the four characters null.
  auto sent = call.app().emit(*event, serialise(*payload));
  if (!sent) return std::unexpected(std::move(sent.error()));
  return Json();
}

// The target is a label, or an object whose "label" is one (as event-target objects carry it).
Result<std::string> target_label(const Invoke& call) {
  auto target = call.optional_value("target");
  if (!target) return std::unexpected(std::move(target.error()));
  if (target->is_string()) return target->get<std::string>();
  if (target->is_object()) {
    auto label = target->find("label");
    // The end test must come first, since an end iterator may not be dereferenced.
    // {"label":"main"} gives "main", while {} and {"label":5} fall through to the last error.
    if (label != target->end() && label->is_string()) return label->get<std::string>();
  }
  // A null target counts as a missing key, so the page gets a different text than for a value of
  // the wrong type.
  if (target->is_null()) return fail(call.argument_error("target", "missing required key"));
  return fail(call.argument_error("target", "expected a label or an object with a \"label\""));
}

// Reads the target first, so a call with several bad arguments reports that one. Unlike emit, it
// goes straight to the event hub and hands it the app.
Result<Json> emit_to(const Invoke& call) {
  auto target = target_label(call);
  if (!target) return std::unexpected(std::move(target.error()));
  auto event = call.required_text("event");
  if (!event) return std::unexpected(std::move(event.error()));
  auto payload = call.optional_value("payload");
  if (!payload) return std::unexpected(std::move(payload.error()));
  auto sent = call.app().event_hub().emit_to(call.app(), *target, *event, serialise(*payload));
  if (!sent) return std::unexpected(std::move(sent.error()));
  return Json();
}

// run_core_command matches these names against the text after the bar: "plugin:event|emit_to" runs
// emit_to. A command without an entry here is answered as not found.
constexpr std::array kCommands = {
    Command{"emit", &emit},
    Command{"emit_to", &emit_to},
    Command{"listen", &listen},
    Command{"unlisten", &unlisten},
};

}  // namespace

const Facility& event_facility() {
  // Built on the first call and kept until the program ends. It only views kCommands, which
  // therefore needs static storage.
  static const Facility facility{"event", kCommands};
  return facility;
}

}  // namespace velka::core
