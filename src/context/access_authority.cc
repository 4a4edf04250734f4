#include "context/access_authority.h"

namespace context {

std::expected<AccessAuthority, std::string> build_access_authority() { return build_access_authority(program_grant()); }

std::expected<AccessAuthority, std::string> build_access_authority(const AccessGrant& grant) {
  AccessAuthority authority;
  authority.catalogs = build_permission_catalogs();
  auto table = resolve_access_table(authority.catalogs, grant);
  if (!table) return std::unexpected(table.error());
  authority.table = std::move(*table);
  authority.app_catalog_present = authority.catalogs.contains(kAppCatalogName);
  return authority;
}

}  // namespace context
