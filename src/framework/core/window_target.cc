/*
 * Finds the window a command is meant for and turns sizes, positions and monitors into the JSON
 * pages receive. Commands call target_window first and pass its error on; the to_json overloads
 * then shape the result, with the monitor form built from the other two.
 */
#include <string>

#include "framework/app.h"
#include "framework/core/facility.h"

namespace velka::core {

Result<WindowPtr> target_window(const Invoke& call, LabelKind kind) {
  auto label = call.optional_text("label");
  if (!label) return std::unexpected(std::move(label.error()));
  // Without a label the caller's own window is meant, and the list is not searched.
  if (!*label) return call.calling_window();
  for (const auto& window : call.app().windows()) {
    if (!window) continue;
    // The kind decides which label is compared, so a webview's label does not find a window by
    // accident.
    const std::string& own = kind == LabelKind::Window ? window->label() : window->webview_label();
    if (own == **label) return window;
  }
  return fail((kind == LabelKind::Window ? "window `" : "webview `") + **label + "` not found");
}

Json to_json(PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }

Json to_json(PhysicalPosition position) { return {{"x", position.x}, {"y", position.y}}; }

Json to_json(const Monitor& monitor) {
  return {{"name", monitor.name ? Json(*monitor.name) : Json()},
          {"size", to_json(monitor.size)},
          {"position", to_json(monitor.position)},
          {"scaleFactor", monitor.scale_factor}};
}

}  // namespace velka::core
