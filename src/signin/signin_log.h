// The sign-in's log lines: plain text on standard error, one line each, with a fixed prefix.
#pragma once

#include <string_view>

namespace signin {

// Writes "[pilmo-signin] " + message + "\n" to standard error in one write. Never pass a token,
// a ticket or a record's text.
void signin_log(std::string_view message);

}  // namespace signin
