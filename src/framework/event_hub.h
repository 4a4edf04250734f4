// Who listens to which event: the pages' listeners per webview and the native listeners, and
// the delivery of one event to all of them. Backends implement App::emit / listen / unlisten
// by calling into their App's hub; the hub asks each listening webview's Window to eval the
// page-world dispatch script, so a backend only has to provide Window::eval.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/result.h"

namespace velka {

class App;

using EventListenerId = std::uint64_t;
using NativeEventListener = std::function<void(std::string_view event, std::string_view payload_json)>;

// Non-empty, made only of ASCII letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

class EventHub {
 public:
  // A page listener: the handler id is the page's own number for its local handler.
  Result<> add_webview_listener(std::string_view event, std::string_view window_label,
                                std::string_view webview_label, std::uint64_t handler);
  void remove_webview_listener(std::string_view event, std::string_view webview_label, std::uint64_t handler);
  // Drops every listener of a webview; backends call it when its document goes away
  // (a new page load or the webview's end).
  void forget_webview(std::string_view webview_label);
  bool webview_listens(std::string_view webview_label, std::string_view event) const;

  EventListenerId listen(std::string event, NativeEventListener listener);
  void unlisten(EventListenerId id);

  // Delivers to every webview that listens (through its window's eval) and to the native
  // listeners of the name. `payload_json` is one JSON value as text, used unchanged so its key
  // order is kept; anything else is refused, since it becomes part of a script.
  Result<> emit(App& app, std::string_view event, std::string_view payload_json);
  // As emit, but to the webviews whose window or webview label equals `target`; native
  // listeners of the name receive it too.
  Result<> emit_to(App& app, std::string_view target, std::string_view event, std::string_view payload_json);

  // The page-world call that hands one event to the page's handlers.
  static std::string dispatch_script(std::string_view event, std::string_view payload_json);

 private:
  struct PageListener {
    std::string window_label;
    std::set<std::uint64_t> handlers;
  };
  Result<> deliver(App& app, const std::string* target, std::string_view event, std::string_view payload_json);

  mutable std::mutex mutex_;
  // webview label -> event -> listener
  std::map<std::string, std::map<std::string, PageListener, std::less<>>, std::less<>> pages_;
  std::map<EventListenerId, std::pair<std::string, NativeEventListener>> natives_;
  EventListenerId next_native_ = 1;
};

}  // namespace velka
