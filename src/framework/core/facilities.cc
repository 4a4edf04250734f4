#include <array>
#include <string>

#include "framework/core/facility.h"

namespace velka::core {

const Facility* find_facility(std::string_view name) {
  // No tray group: this shell has no tray icon, so tray calls get "plugin tray not found".
  static const std::array<const Facility*, 8> all = {
      &app_facility(),  &event_facility(),     &image_facility(),   &menu_facility(),
      &path_facility(), &resources_facility(), &webview_facility(), &window_facility(),
  };
  for (const Facility* facility : all)
    if (facility->name == name) return facility;
  return nullptr;
}

void run_core_command(std::string_view facility_and_command, const Invoke& call) {
  // "window|title"; without "|" the whole rest names the facility and the command is empty.
  auto bar = facility_and_command.find('|');
  std::string_view facility_name = facility_and_command.substr(0, bar);
  std::string_view command_name =
      bar == std::string_view::npos ? std::string_view() : facility_and_command.substr(bar + 1);

  const Facility* facility = find_facility(facility_name);
  if (!facility) return call.reject("plugin " + std::string(facility_name) + " not found");
  if (!facility->available) return call.reject(std::string(facility->name) + " is not available in this shell");
  for (const Command& command : facility->commands) {
    if (command.name == command_name) return call.respond(command.run(call));
  }
  call.reject("Command " + std::string(command_name) + " not found");
}

}  // namespace velka::core
