// The main window's title, from the user's UI language.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// "تسل" when the primary language (low 10 bits) is Persian (0x29), else "Tessel".
std::string window_title_for_language(std::uint16_t language_id);

// window_title_for_language of the user's default UI language.
std::string main_window_title();

}  // namespace shell
