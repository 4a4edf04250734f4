#include "context/permission_catalog.h"

#include <algorithm>

#include "context/core_catalogs.h"

namespace context {
namespace {

constexpr std::string_view kApplicationCommands[] = {
    "pilmo_app_ready",     "pilmo_gate_open",      "pilmo_gate_show",          "pilmo_open_app_window",
    "pilmo_open_window",   "pilmo_signin_forget",  "pilmo_signin_forget_here", "pilmo_signin_mint",
    "pilmo_signin_share",  "pilmo_signin_state",   "pilmo_update_begin",       "pilmo_update_chunk",
    "pilmo_update_install", "pilmo_window_ctl",    "tts_available",            "tts_speak",
    "tts_stop",            "wexa_devtools",        "wexa_private_window",      "wexa_set_options",
};

std::string allow_identifier(std::string_view command) { return "allow-" + permission_suffix(command); }
std::string deny_identifier(std::string_view command) { return "deny-" + permission_suffix(command); }

}  // namespace

std::span<const std::string_view> application_commands() { return kApplicationCommands; }

std::string permission_suffix(std::string_view command) {
  std::string suffix(command);
  std::replace(suffix.begin(), suffix.end(), '_', '-');
  return suffix;
}

PermissionCatalog make_command_catalog(std::span<const std::string_view> commands,
                                       std::optional<PermissionGroup> default_group) {
  PermissionCatalog catalog;
  for (std::string_view command : commands) {
    CommandPermission allow;
    allow.identifier = allow_identifier(command);
    allow.commands_allowed.emplace_back(command);
    CommandPermission deny;
    deny.identifier = deny_identifier(command);
    deny.commands_denied.emplace_back(command);
    catalog.permissions.emplace(allow.identifier, std::move(allow));
    catalog.permissions.emplace(deny.identifier, std::move(deny));
  }
  catalog.default_group = std::move(default_group);
  return catalog;
}

CatalogMap build_permission_catalogs() {
  CatalogMap catalogs;
  catalogs.emplace(kAppCatalogName, make_command_catalog(application_commands(), std::nullopt));

  PermissionCatalog core;
  core.default_group = PermissionGroup{std::string(kDefaultGroupName), "",
                                       {core_default_members().begin(), core_default_members().end()}};
  catalogs.emplace(kCoreCatalogName, std::move(core));

  for (const CoreFacility& facility : core_facilities()) {
    PermissionGroup group{std::string(kDefaultGroupName), "",
                          {facility.default_group.begin(), facility.default_group.end()}};
    catalogs.emplace(std::string(kCoreCatalogPrefix) + std::string(facility.name),
                     make_command_catalog(facility.commands, std::move(group)));
  }
  return catalogs;
}

std::expected<ResolvedReference, std::string> resolve_reference(const CatalogMap& catalogs,
                                                                std::string_view from_catalog,
                                                                std::string_view reference) {
  // The identifier follows the last colon ("core:path:default"); identifiers hold no colon.
  std::string_view catalog_name = from_catalog;
  std::string_view identifier = reference;
  if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
    catalog_name = reference.substr(0, colon);
    identifier = reference.substr(colon + 1);
  }
  auto catalog_it = catalogs.find(catalog_name);
  if (catalog_it == catalogs.end()) {
    return std::unexpected("unknown permission catalog \"" + std::string(catalog_name) + "\" in \"" +
                           std::string(reference) + "\"");
  }
  const PermissionCatalog& catalog = catalog_it->second;
  ResolvedReference resolved{catalog_it->first};
  if (identifier == kDefaultGroupName && catalog.default_group) {
    resolved.group = &*catalog.default_group;
  } else if (auto group = catalog.groups.find(identifier); group != catalog.groups.end()) {
    resolved.group = &group->second;
  } else if (auto permission = catalog.permissions.find(identifier); permission != catalog.permissions.end()) {
    resolved.permission = &permission->second;
  } else {
    return std::unexpected("unknown permission \"" + std::string(reference) + "\"");
  }
  return resolved;
}

}  // namespace context
