/*
 * Checks the built-in permission catalogs: which exist, what they contain, which permissions their
 * default groups grant, and how references between them resolve. The tests share one map, built on
 * first use, and reach it through the small helpers below. Counts and literal lists pin the data,
 * while the rule tests walk the whole map, so a newly added permission is checked against them
 * without being listed here.
 */
#include "context/permission_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace context {
namespace {

// The static map outlives every test, so references, pointers and string views into it remain
// valid.
const CatalogMap& catalogs() {
  static const CatalogMap map = build_permission_catalogs();
  return map;
}

// The name must be a key of the map, since the result of find is dereferenced directly.
const PermissionCatalog& catalog(std::string_view name) { return catalogs().find(name)->second; }

// Returns the ids in the map's own order, which the exact list comparisons below rely on.
std::vector<std::string> keys_of(const PermissionCatalog& c) {
  std::vector<std::string> keys;
  for (const auto& [id, _] : c.permissions) keys.push_back(id);
  return keys;
}

// Needs a catalog with a default group; "__app-acl__" has none.
std::vector<std::string> default_members(std::string_view name) { return catalog(name).default_group->permissions; }

// Takes the command with underscores, as it is called, and looks for its allow id: set_icon is
// searched as "allow-set-icon".
bool in_default_group(std::string_view catalog_name, std::string_view command) {
  auto members = default_members(catalog_name);
  return std::find(members.begin(), members.end(), "allow-" + permission_suffix(command)) != members.end();
}

TEST(PermissionCatalogs, ElevenCatalogsInByteOrder) {
  std::vector<std::string> names;
  for (const auto& [name, _] : catalogs()) names.push_back(name);
  // In byte order '_' (0x5F) comes before 'c' (0x63), and "core" before the longer names it
  // begins.
  EXPECT_EQ(names, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                             "core:path", "core:resources", "core:tray", "core:webview",
                                             "core:window"}));
}

TEST(PermissionCatalogs, CountsPerCatalog) {
  struct Row {
    std::string_view name;
    std::size_t permissions;
    std::size_t defaults;
  };
  const Row rows[] = {{"__app-acl__", 40, 0}, {"core", 0, 9},         {"core:app", 30, 8},
                      {"core:event", 8, 4},   {"core:image", 10, 5},  {"core:menu", 44, 22},
                      {"core:path", 16, 8},   {"core:resources", 2, 1}, {"core:tray", 24, 12},
                      {"core:webview", 36, 4}, {"core:window", 156, 28}};
  std::size_t core_permissions = 0, core_defaults = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PermissionCatalog& c = catalog(row.name);
    EXPECT_EQ(c.permissions.size(), row.permissions);
    // A missing default group counts as 0, which is the application catalog's case.
    EXPECT_EQ(c.default_group ? c.default_group->permissions.size() : 0, row.defaults);
    // The colon keeps "core" itself out of the sums: its 9 defaults are references to other
    // catalogs' groups, not permissions.
    if (row.name.starts_with("core:")) {
      core_permissions += row.permissions;
      core_defaults += row.defaults;
    }
  }
  // Allow and deny ids come in pairs, so 326 permissions stand for 163 commands.
  EXPECT_EQ(core_permissions, 326u);
  EXPECT_EQ(core_defaults, 92u);
}

// Every permission names exactly one command by the allow/deny rule and carries nothing else.
TEST(PermissionCatalogs, EveryPermissionFollowsTheAllowDenyRule) {
  for (const auto& [name, c] : catalogs()) {
    EXPECT_TRUE(c.groups.empty()) << name;
    EXPECT_FALSE(c.global_scope_schema) << name;
    for (const auto& [id, p] : c.permissions) {
      SCOPED_TRACE(name + " " + id);
      EXPECT_EQ(p.identifier, id);
      // Ids hold no underscore, so turning hyphens back into underscores below can be compared
      // with the command name.
      EXPECT_EQ(id.find('_'), std::string::npos);
      EXPECT_FALSE(p.version || p.description || p.scope_allow || p.scope_deny || p.platforms);
      bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      // An allow permission must fill only the allowed list and a deny permission only the denied
      // one, so both lists are checked through these two names.
      const auto& named = allow ? p.commands_allowed : p.commands_denied;
      const auto& other = allow ? p.commands_denied : p.commands_allowed;
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      // Cuts "allow-" (6) or "deny-" (5) and restores the underscores: "deny-emit-to" gives
      // "emit_to".
      std::string back = id.substr(allow ? 6 : 5);
      std::replace(back.begin(), back.end(), '-', '_');
      EXPECT_EQ(back, named[0]);
      // The opposite id must exist in the same catalog, so no command can be allowed without also
      // being deniable.
      EXPECT_TRUE(c.permissions.contains((allow ? "deny-" : "allow-") + id.substr(allow ? 6 : 5)));
    }
  }
}

TEST(PermissionCatalogs, ApplicationCatalog) {
  const PermissionCatalog& app = catalog("__app-acl__");
  EXPECT_FALSE(app.default_group);
  auto keys = keys_of(app);
  auto forget = std::find(keys.begin(), keys.end(), "allow-pilmo-signin-forget");
  ASSERT_NE(forget, keys.end());
  // An id that begins another sorts directly before it, so the two are neighbours yet remain
  // separate permissions.
  EXPECT_EQ(*(forget + 1), "allow-pilmo-signin-forget-here");
  EXPECT_EQ(app.permissions.at("allow-wexa-set-options").commands_allowed,
            std::vector<std::string>{"wexa_set_options"});
  EXPECT_EQ(app.permissions.at("deny-pilmo-window-ctl").commands_denied, std::vector<std::string>{"pilmo_window_ctl"});
}

TEST(PermissionCatalogs, CoreGroupNamesTheNineDefaultsInStoredOrder) {
  const PermissionGroup& group = *catalog("core").default_group;
  EXPECT_EQ(group.identifier, "default");
  EXPECT_EQ(group.description, "");
  // The group keeps its own order: core:path comes first here, although core:app sorts lower in
  // the map.
  EXPECT_EQ(group.permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_TRUE(catalog("core").permissions.empty());
}

TEST(PermissionCatalogs, FacilityCatalogContents) {
  EXPECT_EQ(keys_of(catalog("core:event")),
            (std::vector<std::string>{"allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten", "deny-emit",
                                      "deny-emit-to", "deny-listen", "deny-unlisten"}));
  EXPECT_EQ(keys_of(catalog("core:resources")), (std::vector<std::string>{"allow-close", "deny-close"}));
  EXPECT_EQ(default_members("core:resources"), std::vector<std::string>{"allow-close"});
  // Again the group's order and not the sorted one: listen comes before emit.
  EXPECT_EQ(default_members("core:event"),
            (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(default_members("core:webview"),
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                      "allow-internal-toggle-devtools"}));
  const CommandPermission& velka = catalog("core:app").permissions.at("allow-velka-version");
  EXPECT_EQ(velka.commands_allowed, std::vector<std::string>{"velka_version"});
  EXPECT_TRUE(catalog("core:menu").permissions.contains("deny-set-as-windows-menu-for-nsapp"));
  EXPECT_TRUE(in_default_group("core:tray", "set_icon_as_template"));
  EXPECT_TRUE(in_default_group("core:tray", "set_icon_with_as_template"));
  EXPECT_TRUE(in_default_group("core:window", "internal_toggle_maximize"));
  EXPECT_TRUE(in_default_group("core:webview", "internal_toggle_devtools"));
  // The internal_ variant of toggle_maximize is granted by default, but the plain command is not,
  // so the two must not be merged.
  for (std::string_view left_out : {"toggle_maximize", "maximize", "unmaximize", "close", "set_size", "start_dragging"}) {
    EXPECT_FALSE(in_default_group("core:window", left_out)) << left_out;
  }
  EXPECT_FALSE(in_default_group("core:webview", "set_webview_zoom"));
  EXPECT_FALSE(in_default_group("core:webview", "create_webview_window"));
  EXPECT_FALSE(in_default_group("core:app", "app_hide"));
}

// Members are distinct allow permissions of their own catalog.
TEST(PermissionCatalogs, DefaultMembersAreOwnAllowPermissions) {
  for (const auto& [name, c] : catalogs()) {
    // Skips "__app-acl__", which has no default group, and "core", whose members are groups of
    // other catalogs.
    if (!name.starts_with("core:")) continue;
    ASSERT_TRUE(c.default_group) << name;
    EXPECT_EQ(c.default_group->identifier, "default");
    std::set<std::string> seen;
    for (const std::string& member : c.default_group->permissions) {
      EXPECT_TRUE(member.starts_with("allow-")) << name << " " << member;
      EXPECT_TRUE(c.permissions.contains(member)) << name << " " << member;
      // insert reports false for an id already in the set, which exposes a repeated member.
      EXPECT_TRUE(seen.insert(member).second) << name << " repeats " << member;
    }
  }
}

// A grant belongs to the catalog, not to the bare command name.
TEST(PermissionCatalogs, SharedCommandNamesBelongToTheirCatalogs) {
  // Catalogs in granted_in have the command in their default group; those in not_granted_in define
  // the permission but leave it out of the group.
  struct Row {
    std::string_view command;
    std::vector<std::string_view> granted_in;
    std::vector<std::string_view> not_granted_in;
  };
  const Row rows[] = {
      {"close", {"core:resources"}, {"core:window"}},
      {"set_icon", {"core:menu", "core:tray"}, {"core:window"}},
      {"set_enabled", {"core:menu"}, {"core:window"}},
      {"set_title", {"core:tray"}, {"core:window"}},
      {"is_enabled", {"core:menu", "core:window"}, {}},
      {"new", {"core:image", "core:menu", "core:tray"}, {}},
  };
  for (const Row& row : rows) {
    std::vector<std::string_view> holders;
    for (const auto& [name, c] : catalogs()) {
      if (c.permissions.contains("allow-" + permission_suffix(row.command))) holders.push_back(name);
    }
    // With fewer than two holders the name would not be shared, and the row would prove nothing.
    EXPECT_GE(holders.size(), 2u) << row.command;
    for (auto name : row.granted_in) EXPECT_TRUE(in_default_group(name, row.command)) << row.command << " " << name;
    for (auto name : row.not_granted_in) {
      // Checked first so that the absence below means "not granted by default" and not "no such
      // permission".
      EXPECT_TRUE(catalog(name).permissions.contains("allow-" + permission_suffix(row.command))) << name;
      EXPECT_FALSE(in_default_group(name, row.command)) << row.command << " " << name;
    }
  }
}

TEST(PermissionCatalogs, ReferencesResolveAcrossCatalogs) {
  // The reference names its own catalog: "core:path:default" is the group "default" of
  // "core:path", even though the lookup starts from "core".
  auto group = resolve_reference(catalogs(), "core", "core:path:default");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->catalog, "core:path");
  ASSERT_NE(group->group, nullptr);
  EXPECT_EQ(group->group->permissions.size(), 8u);
  // Without a catalog prefix the id is looked up in the catalog given as the second argument.
  auto bare = resolve_reference(catalogs(), "__app-acl__", "allow-tts-stop");
  ASSERT_TRUE(bare);
  ASSERT_NE(bare->permission, nullptr);
  EXPECT_EQ(bare->permission->commands_allowed[0], "tts_stop");
  // Three ways to fail: an unknown catalog, an allow id that core:window doesn't define, and a
  // name that is neither a permission nor a group there.
  EXPECT_FALSE(resolve_reference(catalogs(), "core", "core:nope:default"));
  EXPECT_FALSE(resolve_reference(catalogs(), "core:window", "allow-close-all"));
  EXPECT_FALSE(resolve_reference(catalogs(), "core:window", "extra"));
}

}  // namespace
}  // namespace context
