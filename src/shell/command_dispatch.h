// The program's command handler: matches a granted bare command name, takes its arguments and
// runs the command inline or as a task on the async run time. Also the own-page gate and the
// small commands that live beside it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/invoke.h"
#include "framework/result.h"
#include "framework/window.h"

namespace shell {

enum class Runs {
  Inline,  // to its end inside command_dispatch, on the thread that delivered the call
  Task,    // detached on the async run time's workers; answers from there
};

// One handled command. `run` makes the extractions in order, runs the body and answers the call.
struct CommandEntry {
  std::string_view name;
  Runs runs;
  void (*run)(const velka::Invoke& call);
};

// Every handled command name, once.
std::span<const CommandEntry> command_table();

// Whole, exact, case-sensitive match, by length first; no allocation. Null when not handled.
const CommandEntry* find_command(std::string_view name);

// Runs `entry` for `call`: inline at once, or moved into a detached task. Always true.
bool run_command(const CommandEntry& entry, velka::Invoke& call);

// The handler installed in the framework. True when the name is handled (the call is, or will
// be, answered); false leaves the call to the framework's "Command {} not found".
bool command_dispatch(velka::Invoke& call);

// The window "main" showing an https page on the panel's host, called from a document whose
// origin (the one the access check judged the call by) is https on that host too; port not
// compared. The address alone is not enough: it names the next page as soon as a navigation
// starts, while the document that called is still live. A local or "null" origin is not the panel.
bool is_own_page(const velka::Window& window, const velka::CallerOrigin& origin);

velka::Result<> pilmo_gate_open(velka::Window& window, const velka::CallerOrigin& origin);
velka::Result<> pilmo_app_ready(const velka::Window& window, const velka::CallerOrigin& origin);

// The address a second panel process opens: the parser's normalised form of `address` when it
// is https on the panel's host; else "bad address" / "foreign host refused".
velka::Result<std::string> app_window_address(const std::string& address);
// Starts the program's own executable on app_window_address(address), not waited for.
velka::Result<> pilmo_open_app_window(const std::string& address);

}  // namespace shell
