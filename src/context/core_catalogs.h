// The framework's nine core facilities as permission data: each facility's commands and the
// members of its default group.
#pragma once

#include <span>
#include <string_view>

namespace context {

struct CoreFacility {
  std::string_view name;                            // "window": catalog "core:window"
  std::span<const std::string_view> commands;       // byte order
  std::span<const std::string_view> default_group;  // stored order; "allow-" identifiers
};

// In catalog-name order: app, event, image, menu, path, resources, tray, webview, window.
std::span<const CoreFacility> core_facilities();

// The members of the core group "core:default", in stored order.
std::span<const std::string_view> core_default_members();

}  // namespace context
