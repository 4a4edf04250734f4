// Who the program is: name, parsed version, authors, description, package name.
#pragma once

#include <expected>
#include <string>

#include "context/app_settings.h"
#include "context/semver.h"

namespace context {

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Fails when the version setting is not a semantic version.
std::expected<PackageIdentity, std::string> program_identity(const AppSettings& settings);

}  // namespace context
