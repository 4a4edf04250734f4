// The built-in panel address: the Tessel panel on the platform's web host. Own-page checks,
// the start address and the window commands compare hosts against it.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "url/url.h"

namespace shell {

namespace detail {
inline constexpr std::string_view kPanelScheme = "https://";
inline constexpr std::string_view kPanelPathAndQuery = "/app/tessel?standalone=1&sv=1.0.0.2";
inline constexpr auto kPanelAddressText = [] {
  std::array<char, kPanelScheme.size() + build_settings::kWebHost.size() + kPanelPathAndQuery.size()> text{};
  auto out = std::copy(kPanelScheme.begin(), kPanelScheme.end(), text.begin());
  out = std::copy(build_settings::kWebHost.begin(), build_settings::kWebHost.end(), out);
  std::copy(kPanelPathAndQuery.begin(), kPanelPathAndQuery.end(), out);
  return text;
}();
}  // namespace detail

inline constexpr std::string_view PANEL_ADDRESS{detail::kPanelAddressText.data(), detail::kPanelAddressText.size()};

inline std::string panel_address() { return std::string(PANEL_ADDRESS); }

// PANEL_ADDRESS parsed afresh; nullopt if the built-in text does not parse.
std::optional<url::Url> parse_panel_address();

// True when `address` is https and its host text (as the parser writes it: lower-cased ASCII
// domains, canonical IPs) equals the panel's host byte for byte. Port, user, path, query and
// fragment do not matter.
bool is_https_on_panel_host(const url::Url& address, const url::Url& panel);

}  // namespace shell
