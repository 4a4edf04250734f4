// Percent-encode sets and percent-encoding/decoding of UTF-8 byte strings.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

enum class EncodeSet : unsigned char {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte`, or "%XX" when it is in `set`. Bytes >= 0x80 are in every set, so a UTF-8
// sequence comes out as its UTF-8 percent-encoding.
void percent_encode_byte(unsigned char byte, EncodeSet set, std::string& out);
void percent_encode(std::string_view input, EncodeSet set, std::string& out);

// "%XX" with two hex digits becomes the byte; any other "%" stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace url::detail
