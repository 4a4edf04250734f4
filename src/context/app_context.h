// The compiled-in application context the framework runs the program with.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/access_authority.h"
#include "context/app_settings.h"
#include "context/asset_table.h"
#include "context/icon_image.h"
#include "context/package_identity.h"
#include "framework/context.h"

namespace context {

class AppContext final : public velka::Context {
 public:
  AppContext(AppSettings settings, PackageIdentity identity, AssetTable assets, IconImage icon,
             AccessAuthority authority, std::vector<std::string> global_api_scripts);

  const AppSettings& settings() const { return settings_; }
  const PackageIdentity& identity() const { return identity_; }
  const AssetTable& asset_table() const { return assets_; }
  const IconImage& icon() const { return icon_; }
  const AccessAuthority& authority() const { return authority_; }

  std::string_view product_name() const override { return settings_.product_name; }
  std::optional<std::string_view> publisher() const override;
  std::string_view identifier() const override { return settings_.identifier; }
  std::string_view package_name() const override { return identity_.name; }
  std::string_view package_version() const override { return version_text_; }
  const velka::AssetProvider& assets() const override { return assets_; }
  velka::IconView default_window_icon() const override { return {icon_.pixels, icon_.width, icon_.height}; }
  std::span<const std::string> global_api_scripts() const override { return global_api_scripts_; }
  bool check_access(const velka::AccessRequest& request) const override {
    return authority_.check(request).has_value();
  }

 private:
  AppSettings settings_;
  PackageIdentity identity_;
  std::string version_text_;
  AssetTable assets_;
  IconImage icon_;
  AccessAuthority authority_;
  std::vector<std::string> global_api_scripts_;
};

// Builds the whole context once: settings, identity, embedded assets, window icon, catalogs and
// access table, and the framework's global API script. Fails only if the compiled-in data is bad.
std::expected<std::unique_ptr<AppContext>, std::string> build_app_context();

}  // namespace context
