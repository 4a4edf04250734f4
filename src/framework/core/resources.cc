// Closing page-held native resources by id. This shell hands pages none (no images, menus or
// trays), so every id is unknown.
#include <array>
#include <string>

#include "framework/core/facility.h"

namespace velka::core {

namespace {

Result<Json> close(const Invoke& call) {
  auto rid = call.required_u64("rid");
  if (!rid) return std::unexpected(std::move(rid.error()));
  return fail("resource id " + std::to_string(*rid) + " is invalid");
}

constexpr std::array kCommands = {Command{"close", &close}};

}  // namespace

const Facility& resources_facility() {
  static const Facility facility{"resources", kCommands};
  return facility;
}

}  // namespace velka::core
