/*
 * Builds the program's access table once and checks who may call which command key from which
 * window and page origin. Most tests go through a helper that asks the shared table for a decision
 * and turns the granted entries into 1-based positions, so an expectation such as {2, 4} names the
 * exact rules that matched. The table's contents are pinned first, then decisions are varied by
 * origin, window label and key. The last tests build or resolve tables from altered grants, to
 * show how denials and unresolvable grants behave without touching the shared one.
 */
#include "context/access_authority.h"

#include <build_settings.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/core_catalogs.h"

namespace context {
namespace {

// Built on the first call and shared by the tests as a const object. A test that needs a different
// table copies this one or builds its own, so no test's changes reach another.
const AccessAuthority& authority() {
  static const AccessAuthority built = [] {
    auto a = build_access_authority();
    if (!a) ADD_FAILURE() << a.error();
    return std::move(*a);
  }();
  return built;
}

// Addresses are put together from the build settings, but the expectations assume a relation
// between them: the web and second hosts differ and both lie under the platform domain, otherwise
// {2, 4} and {3, 4} could not hold. The percent-encoded case in DecidesByOrigin also needs the web
// host to begin with 'a', which is what %61 decodes to.
const std::string kWeb(build_settings::kWebHost);
const std::string kSecond(build_settings::kSecondHost);
const std::string kDomain(build_settings::kPlatformDomain);

// Every key a page may call, in key order.
const std::vector<std::string> kAllKeys = {
    "pilmo_app_ready", "pilmo_gate_open", "pilmo_gate_show", "pilmo_open_app_window", "pilmo_open_window",
    "pilmo_signin_forget", "pilmo_signin_forget_here", "pilmo_signin_mint", "pilmo_signin_share",
    "pilmo_signin_state", "pilmo_update_begin", "pilmo_update_chunk", "pilmo_update_install",
    "pilmo_window_ctl", "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|supports_multiple_windows",
    "plugin:app|velka_version", "plugin:app|version", "plugin:event|emit", "plugin:event|emit_to",
    "plugin:event|listen", "plugin:event|unlisten", "plugin:image|from_bytes", "plugin:image|from_path",
    "plugin:image|new", "plugin:image|rgba", "plugin:image|size", "plugin:menu|append",
    "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert", "plugin:menu|is_checked",
    "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text", "plugin:path|basename",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute", "plugin:path|join",
    "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory", "plugin:resources|close",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible", "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size", "plugin:window|activity_name", "plugin:window|available_monitors",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|inner_position", "plugin:window|inner_size", "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top", "plugin:window|is_closable", "plugin:window|is_decorated",
    "plugin:window|is_enabled", "plugin:window|is_focused", "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable", "plugin:window|is_maximized", "plugin:window|is_minimizable",
    "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible",
    "plugin:window|monitor_from_point", "plugin:window|outer_position", "plugin:window|outer_size",
    "plugin:window|primary_monitor", "plugin:window|scale_factor", "plugin:window|scene_identifier",
    "plugin:window|theme", "plugin:window|title", "tts_available", "tts_speak", "tts_stop", "wexa_devtools",
    "wexa_private_window", "wexa_set_options",
};

// The host with its first letter in full width (U+FF41...), which domain-to-ASCII maps back.
std::string fullwidth_first(const std::string& host) {
  // Only a to z is mapped. A host starting with anything else, or an empty one, comes back
  // unchanged, and the case using it then repeats the plain host.
  if (host[0] < 'a' || host[0] > 'z') return host;
  std::string out = "\xEF\xBD";
  // U+FF41 to U+FF5A are the UTF-8 bytes EF BD 81 to EF BD 9A, so only the last byte varies: 'a'
  // gives 0x81 and 'z' gives 0x81 + 25 = 0x9A.
  out += static_cast<char>(0x81 + (host[0] - 'a'));
  return out + host.substr(1);
}

// The host with its dots written as the ideographic full stop U+3002.
std::string ideographic_dots(const std::string& host) {
  std::string out;
  // Each dot grows from one byte to three, so "a.b" becomes five bytes. Both branches yield
  // std::string because the conditional needs one common type.
  for (char c : host) out += c == '.' ? std::string("\xE3\x80\x82") : std::string(1, c);
  return out;
}

// The address is handed over unparsed, so malformed and oddly written text reaches the table's own
// parsing.
velka::CallerOrigin remote(std::string address) { return {false, std::move(address)}; }
velka::CallerOrigin local() { return {true, ""}; }

// The positions (1-based, as in the table) of the entries a call is granted; empty: refused.
std::vector<int> granted(std::string_view key, std::string_view window, const velka::CallerOrigin& origin,
                         std::string_view webview = "") {
  // An empty webview argument stands for the window's own label, so this helper cannot express an
  // empty webview label beside a named window.
  auto grant = authority().table.decide(key, window, webview.empty() ? window : webview, origin);
  std::vector<int> positions;
  if (!grant) return positions;
  // An empty grant would look the same as a refusal in the result, so it is reported here. EXPECT
  // is used because ASSERT cannot return from a function with a value.
  EXPECT_GT(grant->size(), 0u);
  const auto& entries = authority().table.allowed.find(key)->second;
  // The grant holds pointers into the shared table's entry vector, so subtracting the vector's
  // start gives the index: the third entry is 2, reported as 3. This would be meaningless for
  // pointers into another table, so the helper serves only the shared one.
  for (const AccessEntry* entry : *grant) positions.push_back(static_cast<int>(entry - entries.data()) + 1);
  return positions;
}

TEST(AccessTable, HoldsExactlyTheGrantedKeysInOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, _] : authority().table.allowed) keys.push_back(key);
  // Compared position by position, so a new key must go into kAllKeys at its sorted place, not
  // merely somewhere in the list.
  EXPECT_EQ(keys, kAllKeys);
  // The unaltered program grant denies nothing; the denial tests below rely on that as their
  // starting point.
  EXPECT_TRUE(authority().table.denied.empty());
  EXPECT_TRUE(authority().table.command_scopes.empty());
  EXPECT_TRUE(authority().table.global_scopes.empty());
  EXPECT_TRUE(authority().app_catalog_present);
}

// The nine default groups expand to exactly the table's core keys.
TEST(AccessTable, CoreKeysAreTheDefaultGroupsExpanded) {
  std::vector<std::string> expanded;
  for (const CoreFacility& facility : core_facilities()) {
    for (std::string_view member : facility.default_group) {
      const auto& catalog = authority().catalogs.at("core:" + std::string(facility.name));
      // Each member of a default group names a permission in the catalog "core:" plus the facility
      // name, and that permission lists commands. Facility "window" with command "title" yields
      // "plugin:window|title". A missing catalog or permission makes at() throw, which fails the
      // test.
      for (const auto& command : catalog.permissions.at(std::string(member)).commands_allowed) {
        expanded.push_back("plugin:" + std::string(facility.name) + "|" + command);
      }
    }
  }
  // adjacent_find sees only neighbouring duplicates, and the comparison below is against a sorted
  // list, so both need this sort. A duplicate would mean that two default permissions allow the
  // same command.
  std::sort(expanded.begin(), expanded.end());
  EXPECT_EQ(std::adjacent_find(expanded.begin(), expanded.end()), expanded.end());
  std::vector<std::string> table_core;
  for (const auto& key : kAllKeys) {
    if (key.starts_with("plugin:")) table_core.push_back(key);
  }
  // The fixed count still fails when the default groups and kAllKeys change together, which the
  // comparison alone would let through.
  EXPECT_EQ(expanded.size(), 92u);
  EXPECT_EQ(expanded, table_core);
}

TEST(AccessTable, EveryKeyHasTheFourEntriesInOrder) {
  // This order gives the positions used in the other tests: 1 is the local origin, 2 the web host,
  // 3 the second host and 4 the subdomain wildcard.
  const std::vector<std::string> patterns = {"https://" + kWeb, "https://" + kSecond, "https://*." + kDomain};
  for (const auto& [key, entries] : authority().table.allowed) {
    SCOPED_TRACE(key);
    // Must stop the test on a mismatch, since patterns[i - 1] below has only three elements and a
    // fifth entry would read past them.
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const AccessEntry& entry = entries[i];
      if (i == 0) {
        EXPECT_TRUE(std::holds_alternative<LocalOrigin>(entry.origin));
      } else {
        const auto* rule = std::get_if<RemoteOrigin>(&entry.origin);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->pattern_text, patterns[i - 1]);
        EXPECT_EQ(rule->pattern.text(), patterns[i - 1]);
      }
      std::vector<std::string> globs;
      for (const LabelGlob& glob : entry.window_globs) globs.push_back(glob.text());
      EXPECT_EQ(globs, (std::vector<std::string>{"main", "pilmo-battle-*", "private-*"}));
      // With no webview globs, the window label alone has to satisfy the entry;
      // WebviewLabelGrantsNothing shows the effect on decisions.
      EXPECT_TRUE(entry.webview_globs.empty());
      EXPECT_FALSE(entry.scope);
    }
  }
}

TEST(AccessTable, DecidesByOrigin) {
  struct Case {
    std::string address;
    // Positions of all entries expected to match, not just the first; empty means refused.
    std::vector<int> entries;
  };
  // The wildcard takes one or more labels before the domain: "a." and "a.b." pass, while the bare
  // domain and a prefix joined without a dot do not. Port 443 is the https default, so writing it
  // changes nothing, while 8443 and 80 make another origin. In the later cases text before '@' is
  // user info, '#' starts the fragment, a backslash acts as a slash, tabs and outer blanks are
  // dropped, and a trailing dot stays part of the host.
  const Case cases[] = {
      {"https://" + kWeb + "/app/tessel?standalone=1&sv=1.0.0.2", {2, 4}},
      {"https://" + kWeb, {2, 4}},
      {"https://" + kWeb + "/", {2, 4}},
      {"https://" + kWeb + "/any/path?q=1#frag", {2, 4}},
      {"https://" + kWeb + ":443/app/tessel", {2, 4}},
      {"https://user:secret@" + kWeb + "/", {2, 4}},
      {"HTTPS://" + kWeb + "/", {2, 4}},
      {"https://" + kSecond + "/game", {3, 4}},
      {"https://a." + kDomain + "/", {4}},
      {"https://a.b." + kDomain + "/", {4}},
      {"https://deep.er.still." + kDomain + "/x", {4}},
      {"http://" + kWeb + "/app/tessel", {}},
      {"https://" + kWeb + ":8443/app/tessel", {}},
      {"https://" + kWeb + ":80/", {}},
      {"wss://" + kWeb + "/", {}},
      {"https://" + kDomain + "/", {}},
      {"https://evil" + kDomain + "/", {}},
      {"https://" + kWeb + ".evil.test/", {}},
      {"https://evil.test/", {}},
      {"file:///index.html", {}},
      {"null", {}},
      {"", {}},
      // The host is whatever the URL parser says it is, never a substring of the text.
      {"https://" + kWeb + "./", {}},
      {"https://a." + kDomain + "./", {}},
      {"https://" + kWeb + "@evil.test/", {}},
      {"https://evil.test#@" + kWeb, {}},
      {"https://evil.test\\@" + kWeb + "/", {}},
      {"https:\\\\" + kWeb + "\\app", {2, 4}},
      {"https://%61" + kWeb.substr(1) + "/", {2, 4}},
      {"  https://" + kWeb + "/  ", {2, 4}},
      {"https://" + kWeb.substr(0, 1) + "\t" + kWeb.substr(1) + "/", {2, 4}},
      {"https://" + fullwidth_first(kWeb) + "/", {2, 4}},
      {"https://" + ideographic_dots(kWeb) + "/", {2, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(granted("pilmo_open_window", "main", remote(c.address)), c.entries) << c.address;
  }
}

// The last origin's parse is kept between decisions: a call from another origin, then the first
// again, is each judged by its own.
TEST(AccessTable, AKeptParseNeverAnswersForAnotherOrigin) {
  const std::string web = "https://" + kWeb + "/app/tessel", evil = "https://evil.test/";
  const std::string second = "https://" + kSecond + "/game";
  // The second round matters because its first call follows a local one, so the remote parse has
  // to be right after a caller that has no address. Within a round, the repeated web call is the
  // one that can reuse the kept parse.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(granted("pilmo_open_window", "main", remote(web)), (std::vector<int>{2, 4}));
    EXPECT_EQ(granted("pilmo_open_window", "main", remote(web)), (std::vector<int>{2, 4}));
    EXPECT_EQ(granted("pilmo_open_window", "main", remote(evil)), (std::vector<int>{}));
    EXPECT_EQ(granted("pilmo_open_window", "main", remote(second)), (std::vector<int>{3, 4}));
    EXPECT_EQ(granted("pilmo_open_window", "main", remote("null")), (std::vector<int>{}));
    EXPECT_EQ(granted("pilmo_open_window", "main", local()), (std::vector<int>{1}));
  }
}

TEST(AccessTable, HostCaseIsNormalisedBeforeMatching) {
  std::string upper = kWeb;
  // toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(granted("tts_speak", "main", remote("https://" + upper + "/")), (std::vector<int>{2, 4}));
}

TEST(AccessTable, DecidesByWindowLabel) {
  struct Case {
    std::string_view label;
    bool allowed;
  };
  // Globs cover the whole label and respect case. The star also matches nothing, so
  // "pilmo-battle-" passes while "pilmo-battle", lacking the final dash, does not; "mainx" and
  // "my-private-1" fail for extra text at either end.
  const Case cases[] = {
      {"main", true},           {"pilmo-battle-", true},  {"pilmo-battle-42", true}, {"private-", true},
      {"private-a-b", true},    {"Main", false},          {"MAIN", false},           {"mainx", false},
      {"main ", false},         {"pilmo-battle", false},  {"Pilmo-battle-1", false}, {"my-private-1", false},
      {"xprivate-", false},     {"pilmo-game", false},    {"", false},
  };
  const auto page = remote("https://" + kWeb + "/app/tessel");
  for (const Case& c : cases) {
    // The quotes make the label with a trailing blank and the empty label visible in a failure
    // message.
    EXPECT_EQ(!granted("pilmo_window_ctl", c.label, page).empty(), c.allowed) << '"' << c.label << '"';
  }
}

TEST(AccessTable, DecidesByKey) {
  const auto page = remote("https://" + kWeb + "/app/tessel");
  const auto deep = remote("https://a.b." + kDomain + "/");
  const auto bare = remote("https://" + kDomain + "/");
  // All keys carry the same four entries, so one set of answers fits them all. A local page gets
  // entry 1, yet is still refused under a label that no glob matches.
  for (const auto& key : kAllKeys) {
    EXPECT_EQ(granted(key, "main", page), (std::vector<int>{2, 4})) << key;
    EXPECT_EQ(granted(key, "main", deep), std::vector<int>{4}) << key;
    EXPECT_TRUE(granted(key, "main", bare).empty()) << key;
    EXPECT_EQ(granted(key, "main", local()), std::vector<int>{1}) << key;
    EXPECT_TRUE(granted(key, "pilmo-game", page).empty()) << key;
    EXPECT_TRUE(granted(key, "pilmo-game", local()).empty()) << key;
  }
  // Keys are matched whole: a plugin name without a command, one letter more or less, another case
  // or a trailing blank finds nothing. Others, such as "plugin:window|close", are well formed but
  // not in the granted list, and local pages are refused them too.
  for (std::string_view key : {"plugin:window|close", "plugin:window|set_size", "plugin:webview|create_webview_window",
                               "plugin:window", "plugin:window|", "pilmo_open_windowx", "pilmo_open_windo", "PILMO_APP_READY",
                               "plugin:nope|title", "plugin:app|app_hide", "", "plugin:window|title "}) {
    EXPECT_TRUE(granted(key, "main", page).empty()) << key;
    EXPECT_TRUE(granted(key, "main", local()).empty()) << key;
  }
}

// The window label decides; an unmatched window is not rescued by its webview's label.
TEST(AccessTable, WebviewLabelGrantsNothing) {
  EXPECT_TRUE(granted("plugin:event|listen", "pilmo-game", remote("https://" + kWeb + "/"), "main").empty());
  // The reverse also holds: a granted window keeps its grant when the webview inside it has a
  // label that no glob matches.
  EXPECT_EQ(granted("plugin:event|listen", "main", remote("https://" + kWeb + "/"), "pilmo-game"),
            (std::vector<int>{2, 4}));
}

TEST(AccessTable, CheckThroughTheAuthority) {
  velka::CallerOrigin page = remote("https://" + kWeb + "/app/tessel");
  EXPECT_TRUE(authority().check({"wexa_devtools", "main", "main", page}));
  EXPECT_FALSE(authority().check({"wexa_devtools", "pilmo-game", "pilmo-game", page}));
}

// A deny permission named in a grant lands in `denied` with the grant's entries and refuses the
// call for every caller the grant covers, even where the same grant allows the command.
TEST(AccessTable, DenyPermissionsOfAGrantRefuseTheirCommands) {
  AccessGrant grant = program_grant();
  // One denial goes before the allows and two go after them, so the result cannot depend on where
  // a permission stands in the grant.
  grant.permissions.insert(grant.permissions.begin(), "deny-pilmo-open-window");
  grant.permissions.push_back("core:window:deny-title");
  grant.permissions.push_back("deny-wexa-devtools");
  auto built = build_access_authority(grant);
  ASSERT_TRUE(built) << built.error();
  const AccessTable& table = built->table;

  std::vector<std::string> denied;
  for (const auto& [key, entries] : table.denied) {
    denied.push_back(key);
    // A denied key gets the same entries as an allowed one: the local origin plus the three remote
    // patterns.
    EXPECT_EQ(entries.size(), 4u) << key;
  }
  // Plain names map to the program's own keys, and "core:window:deny-title" maps to
  // "plugin:window|title".
  EXPECT_EQ(denied, (std::vector<std::string>{"pilmo_open_window", "plugin:window|title", "wexa_devtools"}));
  EXPECT_EQ(table.allowed.size(), kAllKeys.size());  // the allows are resolved as before

  const auto page = remote("https://" + kWeb + "/app/tessel");
  const auto deep = remote("https://a.b." + kDomain + "/");
  for (std::string_view key : {"pilmo_open_window", "plugin:window|title", "wexa_devtools"}) {
    // The three origins match entries 2 and 4, entry 4 alone, and entry 1, so the denial is tried
    // against exact, wildcard and local rules.
    for (const auto& origin : {page, deep, local()}) {
      EXPECT_FALSE(table.decide(key, "main", "main", origin)) << key << " " << origin.address;
      EXPECT_FALSE(table.decide(key, "private-1", "private-1", origin)) << key;
    }
  }
  // Everything else stays as granted.
  for (std::string_view key : {"pilmo_open_app_window", "plugin:window|theme", "wexa_private_window"}) {
    EXPECT_TRUE(table.decide(key, "main", "main", page)) << key;
    EXPECT_TRUE(table.decide(key, "main", "main", local())) << key;
  }
  EXPECT_FALSE(built->check({"pilmo_open_window", "main", "main", page}));
  EXPECT_TRUE(built->check({"pilmo_window_ctl", "main", "main", page}));
}

// A deny covers the callers its entries match, by the same origin and label rules as an allow.
TEST(AccessTable, ADenyRefusesOnlyTheCallersItsEntriesMatch) {
  // A narrow grant with one label glob and one remote pattern, so its denial covers far fewer
  // callers than the program grant allows.
  AccessGrant battles;
  battles.window_globs = {"pilmo-battle-*"};
  battles.remote_patterns = {"https://" + kSecond};
  battles.permissions = {"deny-pilmo-window-ctl"};
  auto deny = resolve_access_table(build_permission_catalogs(), battles);
  ASSERT_TRUE(deny) << deny.error();
  // Works on a copy, because the shared table must keep its empty denied map for the other tests.
  // Only the denials are taken from the narrow grant; the allows remain the program's.
  AccessTable table = authority().table;
  table.denied = std::move(deny->denied);

  struct Case {
    std::string_view window;
    velka::CallerOrigin origin;
    bool allowed;
  };
  // Label and origin must both match the denial. A battle window on the web host passes because
  // the origin misses, and "main" on the second host passes because the label misses.
  const Case cases[] = {
      {"pilmo-battle-1", remote("https://" + kSecond + "/game"), false},
      {"pilmo-battle-1", local(), false},  // the grant's own pages are always among its origins
      {"pilmo-battle-1", remote("https://" + kWeb + "/app/tessel"), true},
      {"main", remote("https://" + kSecond + "/game"), true},
      {"main", local(), true},
      {"private-1", remote("https://" + kSecond + "/game"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.decide("pilmo_window_ctl", c.window, c.window, c.origin).has_value(), c.allowed)
        << c.window << " " << c.origin.address;
    // The same callers keep a key that the denial does not name, even where the first check
    // refuses them.
    EXPECT_TRUE(table.decide("pilmo_open_window", c.window, c.window, c.origin)) << c.window;
  }
}

TEST(AccessTable, UnresolvableGrantFailsTheBuild) {
  CatalogMap catalogs = build_permission_catalogs();
  AccessGrant grant = program_grant();
  // One unknown permission fails the whole resolution instead of being skipped, and the error has
  // to name it.
  grant.permissions.push_back("core:window:allow-teleport");
  auto table = resolve_access_table(catalogs, grant);
  ASSERT_FALSE(table);
  EXPECT_NE(table.error().find("allow-teleport"), std::string::npos);

  // Starts again from a fresh grant, so the next failure can only come from the remote pattern and
  // not from the unknown permission.
  grant = program_grant();
  // The program's own patterns are scheme and host alone; this one adds a port and a path, and the
  // resolution returns an error rather than a table without it.
  grant.remote_patterns.push_back("https://" + kWeb + ":8443/app");
  EXPECT_FALSE(resolve_access_table(catalogs, grant));
}

}  // namespace
}  // namespace context
