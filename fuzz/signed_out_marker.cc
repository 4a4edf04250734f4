// The marker text rule agrees with a reference built on ICU's UTF-8 and White_Space, and every
// value the sign-out writes reads back as itself.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "signin/signed_out_marker.h"

namespace {

std::optional<std::int64_t> reference_parse(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  // Code points with their byte offsets; any ill-formed sequence fails the whole text.
  std::u32string points;
  std::basic_string<std::int32_t> starts;
  for (std::int32_t i = 0; i < n;) {
    starts.push_back(i);
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return std::nullopt;
    points.push_back(static_cast<char32_t>(c));
  }
  // The range is half-open, so text that is all white space ends with first equal to last, an
  // empty core, and no value.
  std::size_t first = 0, last = points.size();
  while (first < last && u_isUWhiteSpace(static_cast<UChar32>(points[first]))) ++first;
  while (last > first && u_isUWhiteSpace(static_cast<UChar32>(points[last - 1]))) --last;
  std::u32string core = points.substr(first, last - first);
  bool negative = false;
  // At most one sign is taken: in "+-5" the "-" stays in the core and fails the digit test.
  if (!core.empty() && (core[0] == U'+' || core[0] == U'-')) {
    negative = core[0] == U'-';
    core.erase(0, 1);
  }
  if (core.empty()) return std::nullopt;
  __int128 value = 0;
  for (char32_t c : core) {
    if (c < U'0' || c > U'9') return std::nullopt;
    value = value * 10 + (c - U'0');
    // Checking after each digit keeps the value at or below 2^63 before the next multiplication,
    // so 128 bits suffice however long the text is. 2^63 itself must pass here, because
    // "-9223372036854775808" is valid; without the minus, the range check below refuses it.
    if (value > (static_cast<__int128>(1) << 63)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(signin::parse_signed_out_at(text) == reference_parse(text));

  // The first eight bytes serve a second time, as a raw integer, which reaches values of any size
  // and sign. They are copied because the input need not be aligned.
  if (size >= 8) {
    std::int64_t value;
    std::memcpy(&value, data, sizeof value);
    FUZZ_CHECK(signin::parse_signed_out_at(std::to_string(value) + "\n") == value);
  }
  return 0;
}
