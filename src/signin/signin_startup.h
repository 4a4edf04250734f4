// The shared sign-in at start-up: turns a shared record that another of the platform's desktop
// apps (or an earlier run) left behind into a one-time ticket hand-off, so the main window
// opens the panel already signed in.
#pragma once

#include <string>
#include <string_view>

#include "signin/shared_signin.h"

namespace signin {

// Why no hand-off happened; the word goes into the start-up's log line only.
enum class StartupStatus { NoRecord, Refused, Offline, Busy, NoVault };

std::string_view startup_status_word(StartupStatus status);

// The main window's first address: the ticket hand-off address, or `start_address` unchanged
// whenever any step fails. Runs synchronously (lock wait and network included), logs one line,
// records the current signed-out marker as seen, and renews or deletes the shared record.
// `start_address` itself stays what the page globals and the watcher use.
std::string signin_at_startup(const std::string& start_address);
// The same once the switch said on, with the context given (the program passes its own make).
std::string signin_at_startup(const std::string& start_address, const SharedSignin& signin);

}  // namespace signin
