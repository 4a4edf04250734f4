#include "shell/init_script.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "embedded/shell_lib.h"

namespace shell {

namespace {

bool needs_code_point_escape(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

void append_code_point_escape(std::string& out, UChar32 c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  auto value = static_cast<std::uint32_t>(c);
  do {
    digits[n++] = kHex[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

bool is_ascii_digit(std::string_view text, std::int32_t at) {
  return at < static_cast<std::int32_t>(text.size()) && text[static_cast<std::size_t>(at)] >= '0' &&
         text[static_cast<std::size_t>(at)] <= '9';
}

}  // namespace

std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0:
        // "\0" followed by a digit would be read as a legacy octal escape ("\01" is U+0001).
        if (is_ascii_digit(text, i)) append_code_point_escape(out, 0);
        else out += "\\0";
        continue;
      default: break;
    }
    if (c < 0) {
      // Not UTF-8: the script engine would never see these bytes as text.
      append_code_point_escape(out, 0xFFFD);
    } else if (needs_code_point_escape(c)) {
      append_code_point_escape(out, c);
    } else {
      out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    }
  }
  out += '"';
  return out;
}

std::string_view bridge_script() { return scripts::bridge_js; }

std::string init_script(std::string_view panel_url, std::string_view boot_language) {
  std::string script = "window.__PL_PANEL_URL=";
  script += quote_string(panel_url);
  script += ";\nwindow.__PL_BOOT_LANG=";
  script += quote_string(boot_language);
  script += ";\n";
  script += bridge_script();
  return script;
}

std::string further_window_init_script(std::string_view panel_url) {
  std::string script = "window.__PL_PANEL_URL=";
  script += quote_string(panel_url);
  script += ";\n";
  script += bridge_script();
  return script;
}

}  // namespace shell
