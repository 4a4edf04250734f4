// The panel's window commands: change the calling window, open or focus further panel windows.
#pragma once

#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/result.h"

namespace shell {

velka::Result<> pilmo_window_ctl(velka::Window& window, const std::string& op,
                                 std::optional<double> width, std::optional<double> height);

velka::Result<> pilmo_open_window(velka::App& app, const std::string& url, std::optional<double> width,
                                  std::optional<double> height, const std::optional<std::string>& label,
                                  const std::optional<std::string>& title);

}  // namespace shell
