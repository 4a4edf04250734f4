#include "shell/panel_address.h"

namespace shell {

static_assert(PANEL_ADDRESS.starts_with("https://"));
static_assert(PANEL_ADDRESS.find('@') == std::string_view::npos, "the web host carries no user information");

std::optional<url::Url> parse_panel_address() {
  auto parsed = url::parse(PANEL_ADDRESS);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool is_https_on_panel_host(const url::Url& address, const url::Url& panel) {
  return address.scheme() == "https" && address.has_host() && panel.has_host() &&
         address.host() == panel.host();
}

}  // namespace shell
