// The panel's window commands: change the calling window, open or focus further panel windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/result.h"

namespace shell {

enum class WindowOp { Size, Close, Front, Framed, Frameless, Maximize, Fullscreen };

// Exact, case-sensitive, whole name; nullopt for anything else.
std::optional<WindowOp> window_op(std::string_view name);

// Inner size of "size": 1280 x 800 when absent, held to 320..7680 x 240..4320.
velka::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height);
// Inner size of a new further window: 1280 x 800 when absent, held to 480..7680 x 360..4320.
velka::LogicalSize new_window_size(std::optional<double> width, std::optional<double> height);

inline constexpr std::string_view kDefaultWindowLabel = "pilmo-game";
// ASCII letters, digits, "-" and "_" of `label`, in order, at most 48 of them; "pilmo-game"
// when the label is absent or nothing is kept.
std::string further_window_label(const std::optional<std::string>& label);

// "پیلمو": the product word in Persian script.
std::string default_window_title();

// The framework's refusal to build a window, as the command's reply text.
std::string window_build_error_text(const velka::Error& error);

velka::Result<> pilmo_window_ctl(velka::Window& window, const std::string& op,
                                 std::optional<double> width, std::optional<double> height);

velka::Result<> pilmo_open_window(velka::App& app, const std::string& url, std::optional<double> width,
                                  std::optional<double> height, const std::optional<std::string>& label,
                                  const std::optional<std::string>& title);

}  // namespace shell
