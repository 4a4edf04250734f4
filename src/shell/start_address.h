// The program's start-up decisions before the framework runs: the one-shot sign-in switches,
// the webview environment defaults and the start address.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "signin/signin_cli.h"

namespace shell {

using SigninCliMode = signin::SigninCliMode;

// Scans every argument (the program's path included) for an exact "--pilmo-signin-state" or
// "--pilmo-signout"; the state query wins when both occur.
std::optional<SigninCliMode> find_signin_cli_mode(std::span<const std::string> args);

// Sets `name` to "1" unless it is present in the environment (an empty value counts as present).
// Stops the program (status 101) when the system refuses.
void set_env_default(const char* name);
// WEBKIT_DISABLE_DMABUF_RENDERER, then WEBKIT_DISABLE_COMPOSITING_MODE.
void apply_webview_env_defaults();

// The first argument after the program's path, unchanged, when it is an https address on the
// panel's host; else PANEL_ADDRESS. Later arguments are ignored.
std::string choose_start_address(std::span<const std::string> args);

}  // namespace shell
