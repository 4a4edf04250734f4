// The webview queries pages may make. Each window holds exactly one webview filling it.
#include <array>

#include "framework/app.h"
#include "framework/core/facility.h"

namespace velka::core {

namespace {

Result<Json> get_all_webviews(const Invoke& call) {
  Json list = Json::array();
  for (const auto& window : call.app().windows())
    if (window) list.push_back({{"label", window->webview_label()}, {"windowLabel", window->label()}});
  return list;
}

// Developer tools are not opened from pages in this shell; the call is answered and does nothing.
Result<Json> internal_toggle_devtools(const Invoke& call) {
  auto window = target_window(call, LabelKind::Webview);
  if (!window) return std::unexpected(std::move(window.error()));
  return Json();
}

// The webview fills its window, so it sits at the window's content origin.
Result<Json> webview_position(const Invoke& call) {
  auto window = target_window(call, LabelKind::Webview);
  if (!window) return std::unexpected(std::move(window.error()));
  return to_json(PhysicalPosition{0, 0});
}

Result<Json> webview_size(const Invoke& call) {
  auto window = target_window(call, LabelKind::Webview);
  if (!window) return std::unexpected(std::move(window.error()));
  auto size = (*window)->inner_size();
  if (!size) return std::unexpected(std::move(size.error()));
  return to_json(*size);
}

constexpr std::array kCommands = {
    Command{"get_all_webviews", &get_all_webviews},
    Command{"internal_toggle_devtools", &internal_toggle_devtools},
    Command{"webview_position", &webview_position},
    Command{"webview_size", &webview_size},
};

}  // namespace

const Facility& webview_facility() {
  static const Facility facility{"webview", kCommands};
  return facility;
}

}  // namespace velka::core
