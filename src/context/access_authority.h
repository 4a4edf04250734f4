// What every call is checked against: the catalogs the table was resolved from, and the table.
// Immutable once built, so concurrent checks need no lock.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "context/access_table.h"
#include "context/permission_catalog.h"
#include "framework/context.h"

namespace context {

struct AccessAuthority {
  CatalogMap catalogs;
  AccessTable table;
  // The application declares its own command permissions, so its commands are checked too.
  bool app_catalog_present = false;

  std::optional<CallGrant> check(const velka::AccessRequest& request) const {
    return table.decide(request.key, request.window_label, request.webview_label, request.origin);
  }
};

// The catalogs and the table resolved from `grant` (the program's own when none is given).
std::expected<AccessAuthority, std::string> build_access_authority(const AccessGrant& grant);
std::expected<AccessAuthority, std::string> build_access_authority();

}  // namespace context
