// Runs an application on GTK 3 + WebKitGTK: call from the process's main thread.
#pragma once

#include "framework/app.h"
#include "framework/result.h"

namespace velka::gtk {

// Initialises GTK (an Error when there is no display), creates the application, registers the
// framework's core facilities, runs the setup step once, then the main loop. Answers the code
// given to request_exit (0 when the last window closed). A failed setup step prints
// "Failed to setup app: <error>" on standard error and answers 101.
Result<int> run(AppSpec spec);

}  // namespace velka::gtk
