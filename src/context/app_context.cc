#include "context/app_context.h"

#include "framework/app.h"

namespace context {

AppContext::AppContext(AppSettings settings, PackageIdentity identity, AssetTable assets, IconImage icon,
                       AccessAuthority authority, std::vector<std::string> global_api_scripts)
    : settings_(std::move(settings)),
      identity_(std::move(identity)),
      version_text_(identity_.version.to_string()),
      assets_(assets),
      icon_(icon),
      authority_(std::move(authority)),
      global_api_scripts_(std::move(global_api_scripts)) {}

std::optional<std::string_view> AppContext::publisher() const {
  if (!settings_.bundle.publisher) return std::nullopt;
  return *settings_.bundle.publisher;
}

std::expected<std::unique_ptr<AppContext>, std::string> build_app_context() {
  AppSettings settings = program_settings();
  auto identity = program_identity(settings);
  if (!identity) return std::unexpected(identity.error());
  auto authority = build_access_authority();
  if (!authority) return std::unexpected(authority.error());
  std::vector<std::string> scripts;
  if (settings.global_api) scripts.push_back(velka::global_api_script());
  return std::make_unique<AppContext>(std::move(settings), std::move(*identity), AssetTable::embedded(),
                                      default_window_icon(), std::move(*authority), std::move(scripts));
}

}  // namespace context
