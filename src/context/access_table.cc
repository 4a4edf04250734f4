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

// Collects the allowed keys that `reference` reaches, following groups into their catalogs.
std::expected<void, std::string> collect_keys(const CatalogMap& catalogs, std::string_view from_catalog,
                                              std::string_view reference, std::vector<std::string>& keys,
                                              int depth = 0) {
  if (depth > 8) return std::unexpected("permission groups nest too deep at \"" + std::string(reference) + "\"");
  auto resolved = resolve_reference(catalogs, from_catalog, reference);
  if (!resolved) return std::unexpected(resolved.error());
  if (resolved->permission) {
    for (const std::string& command : resolved->permission->commands_allowed) {
      keys.push_back(command_key(resolved->catalog, command));
    }
    return {};
  }
  for (const std::string& member : resolved->group->permissions) {
    if (auto done = collect_keys(catalogs, resolved->catalog, member, keys, depth + 1); !done) return done;
  }
  return {};
}

}  // namespace

std::optional<CallGrant> AccessTable::decide(std::string_view key, std::string_view window_label,
                                             std::string_view webview_label,
                                             const velka::CallerOrigin& origin) const {
  if (!denied.empty() && denied.contains(key)) return std::nullopt;
  auto found = allowed.find(key);
  if (found == allowed.end()) return std::nullopt;

  std::optional<std::expected<url::Url, url::ParseError>> address;  // parsed on first need
  CallGrant grant;
  for (const AccessEntry& entry : found->second) {
    if (!any_matches(entry.webview_globs, webview_label) && !any_matches(entry.window_globs, window_label)) continue;
    bool origin_ok = std::visit(
        [&](const auto& rule) {
          using Rule = std::decay_t<decltype(rule)>;
          if constexpr (std::is_same_v<Rule, LocalOrigin>) {
            return origin.local;
          } else {
            if (origin.local) return false;
            if (!address) address.emplace(url::parse(origin.address));
            return address->has_value() && rule.pattern.matches(**address);
          }
        },
        entry.origin);
    if (origin_ok && grant.size() < kMaxEntriesPerKey) grant.add(entry);
  }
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

  std::vector<std::string> keys;
  for (const std::string& permission : grant.permissions) {
    if (auto done = collect_keys(catalogs, kAppCatalogName, permission, keys); !done) {
      return std::unexpected(done.error());
    }
  }
  AccessTable table;
  for (std::string& key : keys) table.allowed.try_emplace(std::move(key), entries);
  return table;
}

}  // namespace context
