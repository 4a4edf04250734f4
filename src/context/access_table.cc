#include "context/access_table.h"

#include <build_settings.h>

#include <algorithm>

#include "url/url.h"

namespace context {
namespace {

bool any_matches(const std::vector<LabelGlob>& globs, std::string_view label) {
  return std::any_of(globs.begin(), globs.end(), [&](const LabelGlob& glob) { return glob.matches(label); });
}

std::vector<LabelGlob> compile_globs(const std::vector<std::string>& texts) {
  std::vector<LabelGlob> globs;
  for (const std::string& text : texts) globs.emplace_back(text);
  return globs;
}

// The command keys a grant's permissions reach, on either side.
struct GrantedKeys {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

// Collects the keys that `reference` reaches, following groups into their catalogs.
std::expected<void, std::string> collect_keys(const CatalogMap& catalogs, std::string_view from_catalog,
                                              std::string_view reference, GrantedKeys& keys, int depth = 0) {
  if (depth > 8) return std::unexpected("permission groups nest too deep at \"" + std::string(reference) + "\"");
  auto resolved = resolve_reference(catalogs, from_catalog, reference);
  if (!resolved) return std::unexpected(resolved.error());
  if (resolved->permission) {
    for (const std::string& command : resolved->permission->commands_allowed) {
      keys.allowed.push_back(command_key(resolved->catalog, command));
    }
    for (const std::string& command : resolved->permission->commands_denied) {
      keys.denied.push_back(command_key(resolved->catalog, command));
    }
    return {};
  }
  for (const std::string& member : resolved->group->permissions) {
    if (auto done = collect_keys(catalogs, resolved->catalog, member, keys, depth + 1); !done) return done;
  }
  return {};
}

using ParsedAddress = std::expected<url::Url, url::ParseError>;

// A page makes its calls from one origin, so the last origin's parse (per thread) is kept: the
// parse is most of a remote call's decision.
const ParsedAddress& parsed_origin(const std::string& address) {
  thread_local std::string last_text;
  thread_local std::optional<ParsedAddress> last;
  if (!last || last_text != address) {
    last.emplace(url::parse(address));
    last_text = address;
  }
  return *last;
}

// Appends to `grant` the entries of `entries` that match the caller, in order. A remote entry's
// pattern is tested only once its labels match, against the address parsed once into `address`.
void match_entries(const std::vector<AccessEntry>& entries, std::string_view window_label,
                   std::string_view webview_label, const velka::CallerOrigin& origin,
                   const ParsedAddress*& address, CallGrant& grant) {
  for (const AccessEntry& entry : entries) {
    // Cheapest test first: the origin's kind, then the labels, then (parsed once) the address.
    const auto* remote_rule = std::get_if<RemoteOrigin>(&entry.origin);
    if (origin.local != (remote_rule == nullptr)) continue;
    if (!any_matches(entry.webview_globs, webview_label) && !any_matches(entry.window_globs, window_label)) continue;
    if (remote_rule) {
      if (!address) address = &parsed_origin(origin.address);
      if (!address->has_value() || !remote_rule->pattern.matches(**address)) continue;
    }
    if (grant.size() < kMaxEntriesPerKey) grant.add(entry);
  }
}

}  // namespace

std::optional<CallGrant> AccessTable::decide(std::string_view key, std::string_view window_label,
                                             std::string_view webview_label,
                                             const velka::CallerOrigin& origin) const {
  const ParsedAddress* address = nullptr;  // parsed on first need
  // A deny that covers this caller (its origin and labels, as an allow would) refuses the call
  // whatever is allowed.
  if (!denied.empty()) {
    if (auto found = denied.find(key); found != denied.end()) {
      CallGrant refusal;
      match_entries(found->second, window_label, webview_label, origin, address, refusal);
      if (refusal.size() != 0) return std::nullopt;
    }
  }
  auto found = allowed.find(key);
  if (found == allowed.end()) return std::nullopt;
  CallGrant grant;
  match_entries(found->second, window_label, webview_label, origin, address, grant);
  if (grant.size() == 0) return std::nullopt;
  return grant;
}

AccessGrant program_grant() {
  AccessGrant grant;
  grant.remote_patterns = {
      "https://" + std::string(build_settings::kWebHost),
      "https://" + std::string(build_settings::kSecondHost),
      "https://*." + std::string(build_settings::kPlatformDomain),
  };
  grant.window_globs = {"main", "pilmo-battle-*", "private-*"};
  for (std::string_view command : application_commands()) {
    grant.permissions.push_back("allow-" + permission_suffix(command));
  }
  grant.permissions.emplace_back("core:default");
  return grant;
}

std::string command_key(std::string_view catalog, std::string_view command) {
  if (!catalog.starts_with(kCoreCatalogPrefix)) return std::string(command);
  std::string key = "plugin:";
  key += catalog.substr(kCoreCatalogPrefix.size());
  key += '|';
  key += command;
  return key;
}

std::expected<AccessTable, std::string> resolve_access_table(const CatalogMap& catalogs, const AccessGrant& grant) {
  std::vector<AccessEntry> entries;
  AccessEntry local{LocalOrigin{}, compile_globs(grant.window_globs), compile_globs(grant.webview_globs), std::nullopt};
  entries.push_back(local);
  for (const std::string& text : grant.remote_patterns) {
    auto pattern = OriginPattern::compile(text);
    if (!pattern) return std::unexpected(pattern.error());
    entries.push_back(AccessEntry{RemoteOrigin{std::move(*pattern), text}, local.window_globs, local.webview_globs,
                                  std::nullopt});
  }
  if (entries.size() > kMaxEntriesPerKey) return std::unexpected("access grant has too many origins");

  GrantedKeys keys;
  for (const std::string& permission : grant.permissions) {
    if (auto done = collect_keys(catalogs, kAppCatalogName, permission, keys); !done) {
      return std::unexpected(done.error());
    }
  }
  // A deny permission in the grant applies to the grant's origins and windows, as its allows do.
  AccessTable table;
  for (std::string& key : keys.allowed) table.allowed.try_emplace(std::move(key), entries);
  for (std::string& key : keys.denied) table.denied.try_emplace(std::move(key), entries);
  return table;
}

}  // namespace context
