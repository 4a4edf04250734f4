// The setup step: runs once on the main loop before any window exists and opens the main window.
#pragma once

#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/result.h"

namespace shell {

struct SetupState {
  std::string title;
  std::string start_address;
};

// Whether the main window shows `address` as a web page (and, for the start address, whether
// failed loads get the offline page): its scheme as the URL parser reads it begins with "http".
// An address that does not parse counts by the text the parser read, so a broken http(s)
// address is an error rather than the placeholder page.
bool is_web_address(std::string_view address);

// Settings of the main window "main" for a first address (`window_address`), before the
// init script is attached; fails with "invalid start address" when an http(s) address does not parse.
velka::Result<velka::WindowConfig> main_window_config(const std::string& title, const std::string& window_address);

velka::Result<> setup_app(velka::App& app, SetupState state);

}  // namespace shell
