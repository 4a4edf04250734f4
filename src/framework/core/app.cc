// What pages may learn of the application, and its page listeners for app-level events.
#include <array>
#include <string>

#include "framework/app.h"
#include "framework/core/facility.h"

namespace velka::core {

namespace {

Json text(std::string_view value) { return std::string(value); }

Result<Json> name(const Invoke& call) { return text(call.app().context().package_name()); }
Result<Json> version(const Invoke& call) { return text(call.app().context().package_version()); }
Result<Json> identifier(const Invoke& call) { return text(call.app().context().identifier()); }
Result<Json> velka_version(const Invoke&) { return text(kFrameworkVersion); }
// How the program was packaged is not known to the running program: null.
Result<Json> bundle_type(const Invoke&) { return Json(); }
Result<Json> supports_multiple_windows(const Invoke&) { return true; }
Result<Json> register_listener(const Invoke& call) { return add_page_listener(call, "handler"); }
Result<Json> remove_listener(const Invoke& call) { return remove_page_listener(call, "id"); }

constexpr std::array kCommands = {
    Command{"bundle_type", &bundle_type},
    Command{"identifier", &identifier},
    Command{"name", &name},
    Command{"register_listener", &register_listener},
    Command{"remove_listener", &remove_listener},
    Command{"supports_multiple_windows", &supports_multiple_windows},
    Command{"velka_version", &velka_version},
    Command{"version", &version},
};

}  // namespace

const Facility& app_facility() {
  static const Facility facility{"app", kCommands};
  return facility;
}

}  // namespace velka::core
