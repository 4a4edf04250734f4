/*
 * Finds the language by querying one registry key per candidate owner until an output ends in a
 * number. Each output is cut to its last word, parsed as decimal and reduced to its primary
 * language. The command runner is passed in, and the functions keep no state between calls.
 */
#include "shell/boot_language.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace shell {

namespace {

// The last run of non-white-space characters (Unicode White_Space); invalid UTF-8 counts as
// U+FFFD, which is no white space.
std::string_view last_word(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // run_start is the first byte of the current word, or -1 in white space. White space leaves
  // word_start and word_end alone, so trailing line ends do not lose the last word.
  std::int32_t i = 0, word_start = -1, word_end = -1, run_start = -1;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space) {
      run_start = -1;
    } else {
      if (run_start < 0) run_start = at;
      word_start = run_start;
      word_end = i;
    }
  }
  if (word_start < 0) return {};
  return text.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(word_end - word_start));
}

std::optional<std::uint32_t> parse_u32(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value fits 32 bits before the next multiplication and cannot
    // overflow 64.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::string> registry_candidates(const std::optional<std::string_view>& publisher,
                                             std::string_view identifier) {
  std::vector<std::string> candidates;
  if (publisher) candidates.emplace_back(*publisher);
  // "com.acme.app" adds "acme"; an identifier without a dot adds nothing.
  if (const auto first_dot = identifier.find('.'); first_dot != std::string_view::npos) {
    const auto rest = identifier.substr(first_dot + 1);
    candidates.emplace_back(rest.substr(0, rest.find('.')));
  }
  return candidates;
}

std::optional<std::string> boot_language_from_reg_output(std::string_view output) {
  const auto number = parse_u32(last_word(output));
  if (!number) return std::nullopt;
  // The low ten bits are the primary language, so regional variants agree: 1033 is 0x0409, masked
  // to 0x09, hence "en".
  switch (*number & 0x3FF) {
    case 0x29: return "fa";
    case 0x09: return "en";
    case 0x01: return "ar";
    default: return "";
  }
}

std::string read_boot_language(const std::optional<std::string_view>& publisher, std::string_view identifier,
                               std::string_view product_name, const CommandRunner& run) {
  for (const auto& candidate : registry_candidates(publisher, identifier)) {
    std::string key = "HKCU\\Software\\";
    key.append(candidate).append("\\").append(product_name);
    const os::Command reg{
        .program = "reg",
        .args = {"query", key, "/v", "Installer Language"},
        .in = os::Stdio::Null,
        .out = os::Stdio::Capture,
        .err = os::Stdio::Capture,
    };
    const auto finished = run(reg);
    if (!finished) continue;
    // An engaged empty string counts as an answer: a number for some other language ends the
    // search, while output without a number moves on to the next candidate.
    if (auto language = boot_language_from_reg_output(finished->out)) return *language;
  }
  return "";
}

}  // namespace shell
