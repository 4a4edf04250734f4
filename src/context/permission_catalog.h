// Permission declarations: which command each named permission allows or denies, grouped per
// facility in catalogs. The access table is resolved from these once; calls are decided on the
// table alone.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace context {

enum class TargetPlatform : std::uint8_t { Windows, Linux, MacOs, Android, Ios };

struct CommandPermission {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<TargetPlatform>> platforms;
};

// Members are bare identifiers of the same catalog or "<catalog>:<identifier>" of another.
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionCatalog {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, CommandPermission, std::less<>> permissions;
  std::map<std::string, PermissionGroup, std::less<>> groups;
  std::optional<nlohmann::json> global_scope_schema;
};

using CatalogMap = std::map<std::string, PermissionCatalog, std::less<>>;

inline constexpr std::string_view kAppCatalogName = "__app-acl__";
inline constexpr std::string_view kCoreCatalogName = "core";
inline constexpr std::string_view kCoreCatalogPrefix = "core:";
inline constexpr std::string_view kDefaultGroupName = "default";

// The program's own commands in byte order: what page scripts pass to invoke.
std::span<const std::string_view> application_commands();

// "set_icon" -> "set-icon": the part of a permission identifier after "allow-" / "deny-".
std::string permission_suffix(std::string_view command);

// A catalog of one allow and one deny permission per command, with an optional default group.
PermissionCatalog make_command_catalog(std::span<const std::string_view> commands,
                                       std::optional<PermissionGroup> default_group);

// All eleven catalogs: "__app-acl__", "core" and the nine core facility catalogs.
CatalogMap build_permission_catalogs();

// What a permission reference names: a permission, or a group (the default group included).
struct ResolvedReference {
  std::string_view catalog;
  const CommandPermission* permission = nullptr;
  const PermissionGroup* group = nullptr;
};

// Resolves `reference` as written inside `from_catalog`. Fails for a catalog or identifier
// that does not exist.
std::expected<ResolvedReference, std::string> resolve_reference(const CatalogMap& catalogs,
                                                                std::string_view from_catalog,
                                                                std::string_view reference);

}  // namespace context
