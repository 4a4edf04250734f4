// The initialization script of the program's windows: page globals, then the desktop bridge.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// `text` as a double-quoted script string literal that reads back as the same text. Grapheme
// extenders and unprintable characters are written as \u{...}; printable letters stay as they are.
std::string quote_string(std::string_view text);

// The desktop bridge script, compiled in; appended unchanged to every window's init script.
std::string_view bridge_script();

// Main window: __PL_PANEL_URL and __PL_BOOT_LANG, then the bridge script.
std::string init_script(std::string_view panel_url, std::string_view boot_language);
// Further windows: __PL_PANEL_URL, then the bridge script.
std::string further_window_init_script(std::string_view panel_url);

}  // namespace shell
