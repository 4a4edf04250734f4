// The address through which the main window hands a ticket to the platform's web host, which
// then opens `next` already signed in.
#pragma once

#include <string>
#include <string_view>

#include "build_settings.h"

namespace signin {

// The platform's web host under https, no path, no trailing slash: every sign-in request and the
// hand-off address are this origin followed directly by a path.
inline constexpr std::string_view PLATFORM_ORIGIN = build_settings::kPlatformOrigin;

// Every byte of `text` but ASCII letters, digits and "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// The path (with query and fragment) of an address or a path, starting with exactly one "/":
// scheme and host are dropped; "/" when there is no path.
std::string return_path(std::string_view address);

// origin + "/api/sso/session?ticket=" + percent_encode(ticket) + "&next=" + percent_encode(next).
std::string handoff_url(std::string_view ticket, std::string_view next,
                        std::string_view origin = PLATFORM_ORIGIN);

}  // namespace signin
