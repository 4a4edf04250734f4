// The installer-chunk decoder agrees with a plain decoder written straight from its rules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "shell/base64.h"

namespace {

int digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One character at a time: blanks skipped, "=" ends the data, a trailing group of two or three
// digits gives one or two bytes, a lone digit nothing; anything else fails.
std::optional<std::string> reference_decode(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') break;
    if (digit_value(c) < 0) return std::nullopt;
    digits.push_back(c);
  }
  std::string out;
  std::size_t i = 0;
  for (; i + 4 <= digits.size(); i += 4) {
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v * 64 + static_cast<unsigned>(digit_value(digits[i + k]));
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
  }
  const std::size_t rest = digits.size() - i;
  unsigned v = 0;
  for (std::size_t k = 0; k < rest; ++k) v = v * 64 + static_cast<unsigned>(digit_value(digits[i + k]));
  if (rest == 2) {
    out.push_back(static_cast<char>((v >> 4) & 0xFF));
  } else if (rest == 3) {
    out.push_back(static_cast<char>((v >> 10) & 0xFF));
    out.push_back(static_cast<char>((v >> 2) & 0xFF));
  }
  return out;
}

}  // namespace

// Input: one byte that picks how much is in the output buffer already, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string prefix(data[0] % 8, 'P');
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string out = prefix;
  const bool ok = shell::base64_decode_append(text, out);
  const auto expected = reference_decode(text);
  FUZZ_CHECK(ok == expected.has_value());
  FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);  // what was there stays
  if (ok) FUZZ_CHECK(out.substr(prefix.size()) == *expected);
  return 0;
}
