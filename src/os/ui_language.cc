/*
 * Maps a locale name to a LANGID without consulting the C library's locale state. The environment
 * lookup picks one name and hands it to the parser, which cuts out the language code, lower-cases
 * it and looks it up in a constant table. Nothing is cached, so each call reads the environment
 * afresh.
 */
#include "os/ui_language.h"

#include <algorithm>
#include <optional>
#include <cstdlib>
#include <string>
#include <utility>

namespace os {

namespace {

constexpr std::uint16_t kSublangDefault = 0x01;
constexpr std::uint16_t kEnglishUs = 0x0409;

// ISO 639-1 code -> Windows primary language identifier.
constexpr std::pair<std::string_view, std::uint16_t> kPrimaryLanguages[] = {
    {"af", 0x36}, {"am", 0x5e}, {"ar", 0x01}, {"az", 0x2c}, {"be", 0x23}, {"bg", 0x02}, {"bn", 0x45},
    {"bs", 0x1a}, {"ca", 0x03}, {"cs", 0x05}, {"cy", 0x52}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08},
    {"en", 0x09}, {"es", 0x0a}, {"et", 0x25}, {"eu", 0x2d}, {"fa", 0x29}, {"fi", 0x0b}, {"fr", 0x0c},
    {"ga", 0x3c}, {"gl", 0x56}, {"gu", 0x47}, {"he", 0x0d}, {"hi", 0x39}, {"hr", 0x1a}, {"hu", 0x0e},
    {"hy", 0x2b}, {"id", 0x21}, {"is", 0x0f}, {"it", 0x10}, {"ja", 0x11}, {"ka", 0x37}, {"kk", 0x3f},
    {"km", 0x53}, {"kn", 0x4b}, {"ko", 0x12}, {"ku", 0x92}, {"lt", 0x27}, {"lv", 0x26}, {"mk", 0x2f},
    {"ml", 0x4c}, {"mn", 0x50}, {"mr", 0x4e}, {"ms", 0x3e}, {"nb", 0x14}, {"nl", 0x13}, {"nn", 0x14},
    {"no", 0x14}, {"pa", 0x46}, {"pl", 0x15}, {"ps", 0x63}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19},
    {"sk", 0x1b}, {"sl", 0x24}, {"sq", 0x1c}, {"sr", 0x1a}, {"sv", 0x1d}, {"sw", 0x41}, {"ta", 0x49},
    {"te", 0x4a}, {"tg", 0x28}, {"th", 0x1e}, {"tk", 0x42}, {"tr", 0x1f}, {"uk", 0x22}, {"ur", 0x20},
    {"uz", 0x43}, {"vi", 0x2a}, {"zh", 0x04},
};

// Matches exactly, so the caller must lower-case the code first. Codes may share an identifier:
// nb, nn and no give 0x14.
std::optional<std::uint16_t> primary_language(std::string_view code) {
  for (const auto& [name, id] : kPrimaryLanguages)
    if (name == code) return id;
  return std::nullopt;
}

}  // namespace

std::uint16_t ui_language_from_locale(std::string_view locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return kEnglishUs;
  // Without a separator this is npos and substr keeps the whole name. "PT-br" is cut to "PT",
  // becomes "pt", maps to 0x16 and returns 0x0416.
  const auto end = locale.find_first_of("_-.@");
  std::string code(locale.substr(0, end));
  std::ranges::transform(code, code.begin(), [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  const auto primary = primary_language(code);
  if (!primary) return 0x0000;
  return static_cast<std::uint16_t>(kSublangDefault << 10 | *primary);
}

std::uint16_t user_default_ui_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable settles it, even when its language is unknown: LC_ALL=xx gives
    // 0x0000 and LANG is not consulted.
    if (value != nullptr && *value != '\0') return ui_language_from_locale(value);
  }
  return kEnglishUs;
}

}  // namespace os
