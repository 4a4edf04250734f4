// The core facilities that pages reach with "plugin:<facility>|<command>" keys. Each facility
// lives in its own file and lists its commands; every command answers at once with JSON.
#pragma once

#include <span>
#include <string_view>

#include "framework/invoke.h"
#include "framework/result.h"
#include "framework/window.h"

namespace velka::core {

using CommandFn = Result<Json> (*)(const Invoke& call);

struct Command {
  std::string_view name;
  CommandFn run;
};

struct Facility {
  std::string_view name;
  std::span<const Command> commands;
  // A facility this shell does not offer: every call gets "<name> is not available in this shell".
  bool available = true;
};

const Facility& app_facility();
const Facility& event_facility();
const Facility& path_facility();
const Facility& resources_facility();
const Facility& webview_facility();
const Facility& window_facility();
const Facility& image_facility();
const Facility& menu_facility();

// The facility of that name, or null.
const Facility* find_facility(std::string_view name);

// Routes one granted "plugin:" call (the key less its "plugin:" head) and answers it.
void run_core_command(std::string_view facility_and_command, const Invoke& call);

// The window a window or webview command acts on: the one whose window (or webview) label the
// optional "label" argument names, else the calling window.
enum class LabelKind { Window, Webview };
Result<WindowPtr> target_window(const Invoke& call, LabelKind kind);

// The JSON shapes in which geometry reaches pages.
Json to_json(PhysicalSize size);
Json to_json(PhysicalPosition position);
Json to_json(const Monitor& monitor);

// The calling webview's page listener, shared by the event and app facilities: the event name
// under "event", the page's handler number under `handler_key`.
Result<Json> add_page_listener(const Invoke& call, std::string_view handler_key);
Result<Json> remove_page_listener(const Invoke& call, std::string_view handler_key);

}  // namespace velka::core
