/*
 * Keeps page and native listeners in two maps under one mutex and delivers events to them. Page
 * listeners are stored by webview label and then event name; native ones by a running id. Both
 * emit and emit_to go through deliver, which checks its input, copies the matching listeners under
 * the lock, releases it, and then runs a script in each matching webview before calling the native
 * listeners.
 */
#include "framework/event_hub.h"

#include "framework/app.h"

namespace velka {

// Compares character ranges directly, so the result does not depend on the locale and bytes
// outside ASCII fail. "app:ready/1" passes, "app ready" fails at the space.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

Result<> check_event_name(std::string_view event) {
  if (is_valid_event_name(event)) return {};
  return fail("invalid event name `" + std::string(event) +
              "`: use only letters, digits, \"-\", \"/\", \":\" and \"_\"");
}

}  // namespace

Result<> EventHub::add_webview_listener(std::string_view event, std::string_view window_label,
                                        std::string_view webview_label, std::uint64_t handler) {
  // The name is checked before the maps are touched, because the lookup with [] below creates
  // missing entries and a refused name must leave none behind.
  if (auto ok = check_event_name(event); !ok) return ok;
  std::lock_guard lock(mutex_);
  auto& listener = pages_[std::string(webview_label)][std::string(event)];
  listener.window_label = window_label;
  // The handlers form a set: adding the same id twice keeps it once, and one removal takes it
  // away.
  listener.handlers.insert(handler);
  return {};
}

void EventHub::remove_webview_listener(std::string_view event, std::string_view webview_label,
                                       std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  auto page = pages_.find(webview_label);
  if (page == pages_.end()) return;
  auto listener = page->second.find(event);
  if (listener == page->second.end()) return;
  listener->second.handlers.erase(handler);
  // Emptied entries are removed from the inside out. webview_listens and deliver take the mere
  // presence of an event entry as listening, so an empty one left here would still draw scripts to
  // the page.
  if (listener->second.handlers.empty()) page->second.erase(listener);
  if (page->second.empty()) pages_.erase(page);
}

void EventHub::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  if (auto page = pages_.find(webview_label); page != pages_.end()) pages_.erase(page);
}

bool EventHub::webview_listens(std::string_view webview_label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  auto page = pages_.find(webview_label);
  return page != pages_.end() && page->second.contains(event);
}

EventListenerId EventHub::listen(std::string event, NativeEventListener listener) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and rise, and the map is ordered by id, so native listeners are called in the
  // order they were added.
  EventListenerId id = next_native_++;
  natives_.emplace(id, std::make_pair(std::move(event), std::move(listener)));
  return id;
}

void EventHub::unlisten(EventListenerId id) {
  std::lock_guard lock(mutex_);
  // An unknown id is ignored. A delivery that has already copied the listener still calls it.
  natives_.erase(id);
}

std::string EventHub::dispatch_script(std::string_view event, std::string_view payload_json) {
  // The && makes the script do nothing in a page without the __VELKA__ object. For event "ready"
  // and payload {"n":1} the call ends in __dispatch("ready",{"n":1}); dump() supplies the quotes
  // around the name.
  std::string script = "window.__VELKA__&&window.__VELKA__.event.__dispatch(";
  script.append(Json(std::string(event)).dump()).append(",").append(payload_json).append(")");
  return script;
}

Result<> EventHub::emit(App& app, std::string_view event, std::string_view payload_json) {
  return deliver(app, nullptr, event, payload_json);
}

Result<> EventHub::emit_to(App& app, std::string_view target, std::string_view event,
                           std::string_view payload_json) {
  std::string wanted(target);
  return deliver(app, &wanted, event, payload_json);
}

// A null target means every listening webview.
Result<> EventHub::deliver(App& app, const std::string* target, std::string_view event,
                           std::string_view payload_json) {
  if (auto ok = check_event_name(event); !ok) return ok;
  // The text must be one whole JSON value: {"n":1} passes, while 1,2 is refused, as it would add
  // an argument to the script's call.
  if (!Json::accept(payload_json.begin(), payload_json.end())) return fail("event payload is not one JSON value");

  std::vector<std::string> webviews;
  std::vector<NativeEventListener> natives;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [webview_label, events] : pages_) {
      auto listener = events.find(event);
      if (listener == events.end()) continue;
      // The target may name the webview or its window; either match is enough.
      if (target && *target != webview_label && *target != listener->second.window_label) continue;
      webviews.push_back(webview_label);
    }
    // Native listeners are matched by event name alone, whatever the target.
    for (const auto& [id, entry] : natives_)
      if (entry.first == event) natives.push_back(entry.second);
  }

  // Listeners and windows are called outside the lock: they may listen or emit themselves.
  if (!webviews.empty()) {
    std::string script = dispatch_script(event, payload_json);
    // The labels are copies, so a webview that has gone since simply matches no window. The result
    // of eval is dropped, so one failing page does not stop delivery to the others.
    for (const auto& window : app.windows()) {
      if (!window) continue;
      for (const auto& label : webviews)
        if (window->webview_label() == label) (void)window->eval(script);
    }
  }
  for (const auto& listener : natives) listener(event, payload_json);
  return {};
}

}  // namespace velka
