#include "context/package_identity.h"

namespace context {

std::expected<PackageIdentity, std::string> program_identity(const AppSettings& settings) {
  auto version = parse_semver(settings.version);
  if (!version) return std::unexpected(version.error());
  return PackageIdentity{
      .name = settings.product_name,
      .version = std::move(*version),
      .authors = "Pilmo",
      .description = "Pilmo desktop standalone \u2014 tessel",
      .package_name = "pilmo_tessel",
  };
}

}  // namespace context
