#include "shell/window_commands.h"

#include <algorithm>
#include <array>
#include <utility>

#include "shell/init_script.h"
#include "shell/panel_address.h"
#include "url/url.h"

namespace shell {
namespace {

constexpr double kDefaultWidth = 1280;
constexpr double kDefaultHeight = 800;
constexpr std::size_t kLongestLabel = 48;

struct Range {
  double low, high;
};

velka::LogicalSize held_size(std::optional<double> width, std::optional<double> height, Range w, Range h) {
  return {std::clamp(width.value_or(kDefaultWidth), w.low, w.high),
          std::clamp(height.value_or(kDefaultHeight), h.low, h.high)};
}

bool label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::optional<WindowOp> window_op(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, WindowOp>, 7> kOps{{
      {"size", WindowOp::Size},
      {"close", WindowOp::Close},
      {"front", WindowOp::Front},
      {"framed", WindowOp::Framed},
      {"frameless", WindowOp::Frameless},
      {"maximize", WindowOp::Maximize},
      {"fullscreen", WindowOp::Fullscreen},
  }};
  for (const auto& [text, op] : kOps) {
    if (text == name) return op;
  }
  return std::nullopt;
}

velka::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height) {
  return held_size(width, height, {320, 7680}, {240, 4320});
}

velka::LogicalSize new_window_size(std::optional<double> width, std::optional<double> height) {
  return held_size(width, height, {480, 7680}, {360, 4320});
}

std::string further_window_label(const std::optional<std::string>& label) {
  std::string kept;
  if (label) {
    for (char c : *label) {
      if (!label_char(c)) continue;
      kept.push_back(c);
      if (kept.size() == kLongestLabel) break;
    }
  }
  return kept.empty() ? std::string(kDefaultWindowLabel) : kept;
}

std::string default_window_title() { return "\u067e\u06cc\u0644\u0645\u0648"; }

std::string window_build_error_text(const velka::Error& error) { return error.message; }

velka::Result<> pilmo_window_ctl(velka::Window& window, const std::string& op, std::optional<double> width,
                                 std::optional<double> height) {
  const auto which = window_op(op);
  if (!which) return velka::fail("pilmo_window_ctl: unknown op");
  switch (*which) {
    case WindowOp::Size: {
      // A maximized or full-screen window would not take the new size.
      (void)window.set_fullscreen(false);
      (void)window.unmaximize();
      if (auto set = window.set_inner_size(window_ctl_size(width, height)); !set) return set;
      (void)window.center();
      return {};
    }
    case WindowOp::Close: return window.request_close();
    case WindowOp::Front:
      (void)window.show();
      return window.set_focus();
    case WindowOp::Framed: return window.set_decorations(true);
    case WindowOp::Frameless: return window.set_decorations(false);
    case WindowOp::Maximize: return window.maximize();
    case WindowOp::Fullscreen: return window.set_fullscreen(true);
  }
  return velka::fail("pilmo_window_ctl: unknown op");
}

velka::Result<> pilmo_open_window(velka::App& app, const std::string& url, std::optional<double> width,
                                  std::optional<double> height, const std::optional<std::string>& label,
                                  const std::optional<std::string>& title) {
  const auto panel = parse_panel_address();
  if (!panel) return velka::fail("pilmo_open_window: no panel address");
  const auto address = url::parse(url);
  if (!address) return velka::fail("pilmo_open_window: bad address");
  if (!is_https_on_panel_host(*address, *panel)) return velka::fail("pilmo_open_window: foreign host refused");

  const std::string window_label = further_window_label(label);
  if (auto existing = app.get_window(window_label)) {
    (void)existing->show();
    (void)existing->set_focus();
    return {};
  }

  velka::WindowConfig config;
  config.label = window_label;
  config.content = velka::ExternalUrl{address->href()};
  config.title = title ? *title : default_window_title();
  config.inner_size = new_window_size(width, height);
  config.focused = true;
  config.init_script = further_window_init_script(panel->href());
  // A second call with this label may have built it meanwhile: the framework refuses then.
  auto built = app.build_window(std::move(config));
  if (!built) return velka::fail(window_build_error_text(built.error()));
  (void)(*built)->set_focus();
  return {};
}

}  // namespace shell
