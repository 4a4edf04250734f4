#include "shell/start_address.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <unicode/utf8.h>

#include "shell/panel_address.h"
#include "url/url.h"

namespace shell {

namespace {

bool has_argument(std::span<const std::string> args, std::string_view exact) {
  return std::ranges::any_of(args, [exact](const std::string& arg) { return arg == exact; });
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

std::optional<SigninCliMode> find_signin_cli_mode(std::span<const std::string> args) {
  const bool signout = has_argument(args, "--pilmo-signout");
  if (has_argument(args, "--pilmo-signin-state")) return SigninCliMode::State;
  if (signout) return SigninCliMode::Signout;
  return std::nullopt;
}

void set_env_default(const char* name) {
  if (std::getenv(name) != nullptr) return;
  if (::setenv(name, "1", 1) != 0) {
    const int err = errno;
    std::cerr << "failed to set environment variable " << name << "=1: " << std::strerror(err) << '\n';
    std::exit(101);
  }
}

void apply_webview_env_defaults() {
  set_env_default("WEBKIT_DISABLE_DMABUF_RENDERER");
  set_env_default("WEBKIT_DISABLE_COMPOSITING_MODE");
}

std::string choose_start_address(std::span<const std::string> args) {
  const std::string panel(PANEL_ADDRESS);
  if (args.size() < 2) return panel;
  const std::string& candidate = args[1];
  // A command line that is not UTF-8 cannot name the panel's host.
  if (!is_valid_utf8(candidate)) return panel;
  const auto parsed = url::parse(candidate);
  const auto panel_url = parse_panel_address();
  if (!parsed || !panel_url) return panel;
  return is_https_on_panel_host(*parsed, *panel_url) ? candidate : panel;
}

}  // namespace shell
