#include "url/percent_encoding.h"

#include <array>

#include "url/ascii.h"

namespace url::detail {
namespace {

constexpr unsigned char bit(EncodeSet set) { return static_cast<unsigned char>(set); }

// table[b] has the bit of every set that contains byte b.
constexpr std::array<unsigned char, 256> make_table() {
  std::array<unsigned char, 256> table{};
  auto add = [&table](std::string_view bytes, unsigned char sets) {
    for (char c : bytes) table[static_cast<unsigned char>(c)] |= sets;
  };
  const unsigned char c0 = bit(EncodeSet::C0Control) | bit(EncodeSet::Fragment) | bit(EncodeSet::Query) |
                           bit(EncodeSet::SpecialQuery) | bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) |
                           bit(EncodeSet::Component);
  for (unsigned b = 0; b < 0x20; ++b) table[b] |= c0;
  for (unsigned b = 0x7F; b < 0x100; ++b) table[b] |= c0;
  const unsigned char fragment_up = c0 & ~bit(EncodeSet::C0Control);
  add(" \"<>`", fragment_up);
  const unsigned char query_up = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) | bit(EncodeSet::Path) |
                                 bit(EncodeSet::Userinfo) | bit(EncodeSet::Component);
  add(" \"#<>", query_up);
  add("'", bit(EncodeSet::SpecialQuery));
  const unsigned char path_up = bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) | bit(EncodeSet::Component);
  add("?^`{}", path_up);
  const unsigned char userinfo_up = bit(EncodeSet::Userinfo) | bit(EncodeSet::Component);
  add("/:;=@[\\]|", userinfo_up);
  add("$%&+,", bit(EncodeSet::Component));
  return table;
}

constexpr std::array<unsigned char, 256> kTable = make_table();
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
    if (input[i] == '%' && i + 2 < input.size() + 0 && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace url::detail
