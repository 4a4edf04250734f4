// UTF-8 checks on raw bytes: the shared files and environment values arrive as bytes and count
// only when they are valid UTF-8.
#pragma once

#include <string_view>

namespace signin {

bool is_valid_utf8(std::string_view bytes);

// `text` without leading and trailing Unicode White_Space (blanks, tabs, line feeds, U+00A0,
// U+2028 and the rest). `text` must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace signin
