/*
 * Turns the host part of a URL into a kind plus its serialised text, or a failure. parse_host
 * picks the route: bracketed input goes to the IPv6 parser, opaque input is checked and
 * percent-encoded, and the rest is percent-decoded, converted to an ASCII domain and, if its last
 * label looks numeric, read as IPv4. The address parsers go through integers and build the text
 * afresh, so different spellings of one address give one result.
 */
#include "url/host.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "url/ascii.h"
#include "url/percent_encoding.h"
#include "url/split.h"
#include "url/utf8.h"

namespace url::detail {

// '%' is absent from the list, so escapes already present in an opaque host pass the check in
// parse_opaque_host.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

namespace {

// Parses one dotted part; values saturate well above 2^32 so that overlong numbers still fail.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // A bare "0x" leaves nothing for the loop and yields 0. A lone "0" is too short for either
  // prefix and stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Clamping after each digit keeps value * 16 + 15 far inside 64 bits, while 2^40 still exceeds
  // the largest limit in parse_ipv4, 2^32.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

// A true result commits parse_host to IPv4 with no way back: "1.2.foo" stays a domain, but "foo.1"
// goes to parse_ipv4 and fails there.
bool ends_in_a_number(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All-digit labels count even where parse_ipv4_number refuses them. "09" is bad octal, yet the
  // host has to fail as IPv4 instead of passing as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<Host, ParseError> parse_ipv4(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(ParseError::Failure);
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::unexpected(ParseError::Failure);
    numbers[i] = *number;
  }
  const std::size_t count = parts.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::unexpected(ParseError::Failure);
  }
  // The last part fills all the bytes the earlier ones leave: the limit is 2^24 with two parts and
  // 2^8 with four.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::unexpected(ParseError::Failure);
  std::uint64_t address = numbers[count - 1];
  // "1.2.3" becomes (1 << 24) + (2 << 16) + 3, which prints as 1.2.0.3.
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  Host host{HostKind::Ipv4, {}};
  for (int shift = 24; shift >= 0; shift -= 8) {
    host.text += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) host.text += '.';
  }
  return host;
}

// Takes the text between the brackets. `piece` is the next 16-bit slot to fill, `p` the byte
// offset, and `compress` the slot just after a "::".
std::expected<Host, ParseError> parse_ipv6(std::string_view input) {
  const auto fail = std::unexpected(ParseError::Failure);
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    // The "::" uses up one slot itself, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail;
    if (at(p) == ':') {
      // With a second "::" the number of zeros for each would be ambiguous.
      if (compress) return fail;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex_digit(static_cast<char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail;
      // The digits read as hex were really the first decimal number, so go back and read them
      // again in base 10.
      p -= length;
      // The dotted tail fills two pieces, so it can start at slot 6 at the latest.
      if (piece > 6) return fail;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return fail;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A digit after a leading zero is refused, so "0" passes and "01" does not.
            return fail;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail;
          ++p;
        }
        // Two decimals share a piece: 192 then 168 gives 0xC0 * 0x100 + 0xA8 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something; "1:" fails here.
      if (at(p) == -1) return fail;
    } else if (at(p) != -1) {
      return fail;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces read after "::" to the end, leaving zeros in the gap. For "1::2", slot 2
  // holds the 2, compress is 2 and piece is 3, so one swap puts it in slot 7.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }

  // Serialise, compressing the first longest run of two or more zero pieces.
  std::optional<std::size_t> run_start;
  // Starting at 1 keeps a lone zero piece from being compressed, and the strict comparison below
  // keeps the first of equal runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      run_start = i;
    }
    i = j;
  }
  constexpr char kHexLower[] = "0123456789abcdef";
  Host host{HostKind::Ipv6, "["};
  for (std::size_t i = 0; i < 8; ++i) {
    if (run_start && i == *run_start) {
      // After the first slot, the previous piece has already written one colon of the pair.
      host.text += (i == 0) ? "::" : ":";
      i += best - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      // Skips leading zeros, but the last digit is written regardless, so a zero piece prints as
      // "0".
      if (digit != 0 || started || shift == 0) {
        host.text += kHexLower[digit];
        started = true;
      }
    }
    if (i != 7) host.text += ':';
  }
  host.text += ']';
  return host;
}

std::expected<Host, ParseError> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::unexpected(ParseError::Failure);
  }
  Host host{HostKind::Opaque, {}};
  percent_encode(input, EncodeSet::C0Control, host.text);
  // Empty differs from Null: Url::reserialize still writes "//" for it.
  if (host.text.empty()) host.kind = HostKind::Empty;
  return host;
}

}  // namespace

std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque) {
  // Tested before is_opaque, so bracketed hosts are parsed as IPv6 for both kinds of scheme.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(ParseError::Failure);
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  // Well-formed input can still decode to malformed bytes, as "%FF" does, so the UTF-8 step has to
  // follow the decoding.
  const std::string domain = to_well_formed_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  // Tested on the converted text, so that digits written as escapes are seen too.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace url::detail
