// The window queries pages may make, and the maximize toggle of a title bar drawn by the page.
// Every command acts on the calling window unless "label" names another one.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/core/facility.h"

namespace velka::core {

namespace {

// The to_page overloads give query its JSON form: the type a Window method yields picks the
// overload at compile time. A query with a new result type needs its own overload here. Beware of
// implicit conversions: a char pointer would pick bool and reach the page as true.
Json to_page(bool value) { return value; }
Json to_page(double value) { return value; }
Json to_page(const std::string& value) { return value; }
Json to_page(PhysicalSize value) { return to_json(value); }
Json to_page(PhysicalPosition value) { return to_json(value); }
// An empty optional becomes null, while an optional holding an empty text stays "", so the page
// can tell the two apart.
Json to_page(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }
Json to_page(const std::optional<Monitor>& value) { return value ? to_json(*value) : Json(); }
// Starting from Json::array() makes an empty list reach the page as [], since a default Json would
// be null.
Json to_page(const std::vector<Monitor>& value) {
  Json list = Json::array();
  for (const auto& monitor : value) list.push_back(to_json(monitor));
  return list;
}

// Turns a Window method without arguments into a command. The method is a template argument, so
// each instantiation is a plain function whose address fits a Command row, with no wrapper per
// query.
template <auto Query>
Result<Json> query(const Invoke& call) {
  auto window = target_window(call, LabelKind::Window);
  if (!window) return std::unexpected(std::move(window.error()));
  // The first star takes the window pointer out of the Result, the second reaches the Window
  // itself, and .* calls the chosen method on it.
  auto value = ((**window).*Query)();
  if (!value) return std::unexpected(std::move(value.error()));
  return to_page(*value);
}

// Mobile-only identities: a desktop window has none.
Result<Json> none(const Invoke& call) {
  // The answer is null for each window, but the target is still resolved, so a label that matches
  // nothing gives an error and not null.
  auto window = target_window(call, LabelKind::Window);
  if (!window) return std::unexpected(std::move(window.error()));
  return Json();
}

// Answers for the whole app, so no target is resolved and "label" is not read. Empty entries are
// skipped, and with no window left the page gets [].
Result<Json> get_all_windows(const Invoke& call) {
  Json labels = Json::array();
  for (const auto& window : call.app().windows())
    if (window) labels.push_back(window->label());
  return labels;
}

// Finds the monitor holding a point given in the same coordinates as the monitors' positions. The
// target window serves just to list the monitors; it need not be near the point.
Result<Json> monitor_from_point(const Invoke& call) {
  auto window = target_window(call, LabelKind::Window);
  if (!window) return std::unexpected(std::move(window.error()));
  auto x = call.required_f64("x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = call.required_f64("y");
  if (!y) return std::unexpected(std::move(y.error()));
  auto monitors = (*window)->available_monitors();
  if (!monitors) return std::unexpected(std::move(monitors.error()));
  for (const auto& monitor : *monitors) {
    double left = monitor.position.x, top = monitor.position.y;
    // The left and top edges belong to a monitor, the right and bottom ones do not, so neighbours
    // never share a point. With monitors at x 0 and 1920, the first 1920 wide, x = 1919.5 is on
    // the first and x = 1920 on the second. If monitors overlap, the first in the list wins.
    if (*x >= left && *x < left + monitor.size.width && *y >= top && *y < top + monitor.size.height)
      return to_json(monitor);
  }
  // A point outside the listed monitors is a normal answer, null, and not an error.
  return Json();
}

// Only a resizable window can be maximized, as with the title bar's own button.
Result<Json> internal_toggle_maximize(const Invoke& call) {
  auto window = target_window(call, LabelKind::Window);
  if (!window) return std::unexpected(std::move(window.error()));
  auto resizable = (*window)->is_resizable();
  if (!resizable) return std::unexpected(std::move(resizable.error()));
  // A window of fixed size is left as it is and the call still succeeds with null, so the page
  // sees no error.
  if (!*resizable) return Json();
  // The state is asked of the window on each call and not remembered here, so the toggle stays
  // right when the user maximized the window by other means.
  auto maximized = (*window)->is_maximized();
  if (!maximized) return std::unexpected(std::move(maximized.error()));
  auto done = *maximized ? (*window)->unmaximize() : (*window)->maximize();
  if (!done) return std::unexpected(std::move(done.error()));
  return Json();
}

// Maps the names pages use to their functions, in alphabetical order. The array's size is deduced,
// so a new row needs no count changed.
constexpr std::array kCommands = {
    Command{"activity_name", &none},
    Command{"available_monitors", &query<&Window::available_monitors>},
    Command{"current_monitor", &query<&Window::current_monitor>},
    Command{"cursor_position", &query<&Window::cursor_position>},
    Command{"get_all_windows", &get_all_windows},
    Command{"inner_position", &query<&Window::inner_position>},
    Command{"inner_size", &query<&Window::inner_size>},
    Command{"internal_toggle_maximize", &internal_toggle_maximize},
    Command{"is_always_on_top", &query<&Window::is_always_on_top>},
    Command{"is_closable", &query<&Window::is_closable>},
    Command{"is_decorated", &query<&Window::is_decorated>},
    Command{"is_enabled", &query<&Window::is_enabled>},
    Command{"is_focused", &query<&Window::is_focused>},
    Command{"is_fullscreen", &query<&Window::is_fullscreen>},
    Command{"is_maximizable", &query<&Window::is_maximizable>},
    Command{"is_maximized", &query<&Window::is_maximized>},
    Command{"is_minimizable", &query<&Window::is_minimizable>},
    Command{"is_minimized", &query<&Window::is_minimized>},
    Command{"is_resizable", &query<&Window::is_resizable>},
    Command{"is_visible", &query<&Window::is_visible>},
    Command{"monitor_from_point", &monitor_from_point},
    Command{"outer_position", &query<&Window::outer_position>},
    Command{"outer_size", &query<&Window::outer_size>},
    Command{"primary_monitor", &query<&Window::primary_monitor>},
    Command{"scale_factor", &query<&Window::scale_factor>},
    Command{"scene_identifier", &none},
    Command{"theme", &query<&Window::theme>},
    Command{"title", &query<&Window::title>},
};

}  // namespace

const Facility& window_facility() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // between calls.
  static const Facility facility{"window", kCommands};
  return facility;
}

}  // namespace velka::core
