// Notices a sign-out made by any of the platform's desktop apps (a newer signed-out marker) and
// drops this app's own session: clears the main window's browsing data and reloads its start
// address. Runs every 1.5 s on a watcher thread and whenever the main window gains the focus.
#pragma once

#include <future>
#include <string>

#include "framework/window.h"

namespace signin {

// One check. True while the main window still answers the framework's operations.
bool check_signed_out_elsewhere(velka::Window& main_window, const std::string& watch_address);

// Installs the focus hook and starts the watcher thread when shared sign-in is on; `start_address`
// is the address to return to (never a ticket hand-off address). Stops the program with
// "failed to spawn thread" when the system refuses the thread. The thread ends at the first pass
// after the window stops answering; the answer becomes ready once it has let go of the window and
// checks nothing more (at once when no thread was started).
std::shared_future<void> install_signout_watcher(const velka::WindowPtr& main_window, const std::string& start_address);

}  // namespace signin
