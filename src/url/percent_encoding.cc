/*
 * Percent-encodes bytes according to a chosen set and decodes escapes back to bytes. A table built
 * at compile time holds one bit per set for each byte value, so membership is a single lookup, and
 * the encoders append to the caller's string without clearing it.
 */
#include "url/percent_encoding.h"

#include <array>
#include <cstdint>

#include "url/ascii.h"

namespace url::detail {
namespace {

// The seven sets fit the eight bits of an entry. An enumerator with value 8 would be cut to 0 by
// the cast, so more sets need a wider entry type.
constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set)); }

// table[b] has the bit of every set that contains byte b. Each set is its parent set plus the
// listed bytes, built in order so that a parent's bytes are known when a child copies them.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  auto extend = [&table](EncodeSet parent, EncodeSet set, std::string_view extra) {
    for (auto& entry : table) {
      if (entry & bit(parent)) entry |= bit(set);
    }
    for (char c : extra) table[static_cast<unsigned char>(c)] |= bit(set);
  };
  for (unsigned b = 0; b < 0x20; ++b) table[b] |= bit(EncodeSet::C0Control);
  for (unsigned b = 0x7F; b < 0x100; ++b) table[b] |= bit(EncodeSet::C0Control);
  extend(EncodeSet::C0Control, EncodeSet::Fragment, " \"<>`");
  extend(EncodeSet::C0Control, EncodeSet::Query, " \"#<>");
  extend(EncodeSet::Query, EncodeSet::SpecialQuery, "'");
  extend(EncodeSet::Query, EncodeSet::Path, "?`{}");
  extend(EncodeSet::Path, EncodeSet::Userinfo, "/:;=@[\\]^|");
  // '%' is in this set alone; the others leave existing escapes as they are, so "%20" does not
  // turn into "%2520".
  extend(EncodeSet::Userinfo, EncodeSet::Component, "$%&+,");
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (kTable[byte] & bit(set)) != 0; }

void percent_encode_byte(unsigned char byte, EncodeSet set, std::string& out) {
  if (in_encode_set(byte, set)) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  } else {
    out += static_cast<char>(byte);
  }
}

void percent_encode(std::string_view input, EncodeSet set, std::string& out) {
  for (char c : input) percent_encode_byte(static_cast<unsigned char>(c), set, out);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input, so a trailing "%4" is copied unchanged.
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      // Decoded output is not scanned again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace url::detail
