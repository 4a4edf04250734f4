// The resolved access table: for every command key a page may call, the entries (origin rule
// plus label globs) under which it may call it. Built once; every call is decided on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/label_glob.h"
#include "context/origin_pattern.h"
#include "context/permission_catalog.h"
#include "framework/context.h"

namespace context {

struct LocalOrigin {};
struct RemoteOrigin {
  OriginPattern pattern;
  std::string pattern_text;
};
using OriginRule = std::variant<LocalOrigin, RemoteOrigin>;

struct AccessEntry {
  OriginRule origin;
  std::vector<LabelGlob> window_globs;
  std::vector<LabelGlob> webview_globs;
  std::optional<std::uint64_t> scope;  // key into command_scopes
};

// The entries of one key that match a call, in table order. Fixed capacity, so deciding a
// call allocates nothing of its own.
inline constexpr std::size_t kMaxEntriesPerKey = 4;
class CallGrant {
 public:
  void add(const AccessEntry& entry) { entries_[size_++] = &entry; }
  std::size_t size() const { return size_; }
  const AccessEntry& operator[](std::size_t i) const { return *entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.begin() + static_cast<std::ptrdiff_t>(size_); }

 private:
  std::array<const AccessEntry*, kMaxEntriesPerKey> entries_{};
  std::size_t size_ = 0;
};

using AccessMap = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

struct AccessTable {
  AccessMap allowed;
  AccessMap denied;
  std::map<std::uint64_t, nlohmann::json> command_scopes;
  std::map<std::string, nlohmann::json, std::less<>> global_scopes;

  // The grant of one call, or nothing when the call may not be made. A call that a `denied`
  // entry of its key matches (by the same origin and label rules) is refused, whatever is
  // allowed. `origin.address` is parsed only when a remote entry's label globs match.
  std::optional<CallGrant> decide(std::string_view key, std::string_view window_label,
                                  std::string_view webview_label, const velka::CallerOrigin& origin) const;
};

// What the program grants: its own pages and these remote patterns, to these window labels,
// for these permissions (of "__app-acl__" when bare).
struct AccessGrant {
  std::vector<std::string> remote_patterns;
  std::vector<std::string> window_globs;
  std::vector<std::string> webview_globs;
  std::vector<std::string> permissions;
};

// The program's one grant: every application allow permission and "core:default", to "main",
// "pilmo-battle-*" and "private-*", for the platform's web host, second host and subdomains.
AccessGrant program_grant();

// "plugin:<facility>|<command>" for a command of "core:<facility>", the bare command for one of
// the application's catalog.
std::string command_key(std::string_view catalog, std::string_view command);

// Resolves `grant` over `catalogs` into a table, compiling every glob and pattern: the commands
// its permissions allow go to `allowed`, those they deny to `denied`, each key with the grant's
// entries.
std::expected<AccessTable, std::string> resolve_access_table(const CatalogMap& catalogs, const AccessGrant& grant);

}  // namespace context
