#include "shell/base64.h"

#include <array>
#include <cstdint>

namespace shell {
namespace {

// One class per input byte: 0..63 a digit, or one of the marks below. Every mark has bit 6 or
// bit 7 set, so four digits can be told from "something else" with one test.
constexpr std::uint8_t kSkip = 0x40;
constexpr std::uint8_t kEnd = 0x80;
constexpr std::uint8_t kBad = 0xC0;

constexpr std::array<std::uint8_t, 256> kTable = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kBad);
  constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < digits.size(); ++i) t[static_cast<unsigned char>(digits[i])] = static_cast<std::uint8_t>(i);
  for (char c : {'\t', '\n', '\r', ' '}) t[static_cast<unsigned char>(c)] = kSkip;
  t['='] = kEnd;
  return t;
}();

}  // namespace

bool base64_decode_append(std::string_view text, std::string& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();

  bool ok = true;
  // Sized for the most the input can give (no zero fill); trimmed to what was written. The
  // decoded bytes go right after what `out` held: libstdc++ 12 hands the callback the grown
  // capacity rather than the size asked for, so that size must not be derived from it.
  const std::size_t kept = out.size();
  out.resize_and_overwrite(kept + n / 4 * 3 + 3, [&](char* buf, std::size_t) {
  auto* const base = reinterpret_cast<unsigned char*>(buf);
  auto* dst = base + kept;

  std::uint32_t acc = 0;  // digits of the group being read
  unsigned have = 0;      // how many (0..3)
  std::size_t i = 0;
  while (i < n) {
    // Fast path: four digits in a row while no group is half read.
    if (have == 0) {
      while (i + 4 <= n) {
        const std::uint8_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]], d = kTable[in[i + 3]];
        if ((a | b | c | d) & 0xC0) break;
        const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        dst[0] = static_cast<unsigned char>(v >> 16);
        dst[1] = static_cast<unsigned char>(v >> 8);
        dst[2] = static_cast<unsigned char>(v);
        dst += 3;
        i += 4;
      }
      if (i >= n) break;
    }
    const std::uint8_t v = kTable[in[i++]];
    if (v < 64) {
      acc = (acc << 6) | v;
      if (++have == 4) {
        dst[0] = static_cast<unsigned char>(acc >> 16);
        dst[1] = static_cast<unsigned char>(acc >> 8);
        dst[2] = static_cast<unsigned char>(acc);
        dst += 3;
        acc = 0;
        have = 0;
      }
    } else if (v == kSkip) {
      continue;
    } else {
      ok = v == kEnd;
      break;
    }
  }
  if (ok) {
    if (have == 2) {
      *dst++ = static_cast<unsigned char>(acc >> 4);
    } else if (have == 3) {
      *dst++ = static_cast<unsigned char>(acc >> 10);
      *dst++ = static_cast<unsigned char>(acc >> 2);
    }
  }
  return static_cast<std::size_t>(dst - base);
  });
  return ok;
}

}  // namespace shell
