#include "shell/window_title.h"

#include "os/ui_language.h"

namespace shell {

std::string window_title_for_language(std::uint16_t language_id) {
  constexpr std::uint16_t kPrimaryMask = 0x3FF;
  constexpr std::uint16_t kPersian = 0x29;
  return (language_id & kPrimaryMask) == kPersian ? "\u062A\u0633\u0644" : "Tessel";
}

std::string main_window_title() { return window_title_for_language(os::user_default_ui_language()); }

}  // namespace shell
