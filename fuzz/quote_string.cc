// quote_string gives a double-quoted script string literal that reads back as the input text
// (ill-formed UTF-8 read as U+FFFD, as the engine would receive it). The literal is read here by
// the string-literal grammar of ECMAScript in strict mode; the seed corpus is also read back by
// node itself (quote_string_node.mjs).
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "shell/init_script.h"

namespace {

// The text the engine holds for these bytes: UTF-8 with every ill-formed part as U+FFFD.
std::u16string as_engine_text(std::string_view bytes) {
  std::u16string out(bytes.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  FUZZ_CHECK(U_SUCCESS(status));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_code_point(std::u16string& out, std::uint32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(c)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
}

// A StringLiteral in double quotes, strict mode (no legacy octal, no \8 or \9), as UTF-16;
// nothing when the text is not exactly one such literal.
std::optional<std::u16string> read_literal(std::string_view literal) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(literal.data());
  const auto n = static_cast<std::int32_t>(literal.size());
  if (n < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  std::u16string out;
  std::int32_t i = 1;
  const std::int32_t end = n - 1;
  while (i < end) {
    UChar32 c;
    U8_NEXT(s, i, end, c);
    if (c < 0) return std::nullopt;                          // source text is UTF-8
    if (c == '"' || c == '\n' || c == '\r') return std::nullopt;  // would end or break the literal
    if (c != '\\') {
      append_code_point(out, static_cast<std::uint32_t>(c));
      continue;
    }
    if (i >= end) return std::nullopt;
    const char e = literal[static_cast<std::size_t>(i++)];
    auto hex_digits = [&](int count) -> std::optional<std::uint32_t> {
      if (i + count > end) return std::nullopt;
      std::uint32_t v = 0;
      for (int k = 0; k < count; ++k) {
        int h = hex_value(literal[static_cast<std::size_t>(i++)]);
        if (h < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(h);
      }
      return v;
    };
    switch (e) {
      case '"': out.push_back(u'"'); break;
      case '\'': out.push_back(u'\''); break;
      case '\\': out.push_back(u'\\'); break;
      case 'b': out.push_back(u'\b'); break;
      case 'f': out.push_back(u'\f'); break;
      case 'n': out.push_back(u'\n'); break;
      case 'r': out.push_back(u'\r'); break;
      case 't': out.push_back(u'\t'); break;
      case 'v': out.push_back(u'\v'); break;
      case '0':
        if (i < end && literal[static_cast<std::size_t>(i)] >= '0' && literal[static_cast<std::size_t>(i)] <= '9') {
          return std::nullopt;  // legacy octal
        }
        out.push_back(u'\0');
        break;
      case 'x': {
        auto v = hex_digits(2);
        if (!v) return std::nullopt;
        out.push_back(static_cast<char16_t>(*v));
        break;
      }
      case 'u': {
        if (i < end && literal[static_cast<std::size_t>(i)] == '{') {
          ++i;
          std::uint32_t v = 0;
          int digits = 0;
          while (i < end && literal[static_cast<std::size_t>(i)] != '}') {
            int h = hex_value(literal[static_cast<std::size_t>(i++)]);
            if (h < 0) return std::nullopt;
            v = v * 16 + static_cast<std::uint32_t>(h);
            if (v > 0x10FFFF) return std::nullopt;
            ++digits;
          }
          if (i >= end || digits == 0) return std::nullopt;
          ++i;  // "}"
          append_code_point(out, v);
        } else {
          auto v = hex_digits(4);
          if (!v) return std::nullopt;
          out.push_back(static_cast<char16_t>(*v));
        }
        break;
      }
      default:
        return std::nullopt;  // line continuations, \1-\9 and identity escapes are never written
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string literal = shell::quote_string(text);
  auto read = read_literal(literal);
  FUZZ_CHECK(read.has_value());
  FUZZ_CHECK(*read == as_engine_text(text));
  // Line and paragraph separators end a line for a reader of the script: written as escapes.
  FUZZ_CHECK(literal.find("\xE2\x80\xA8") == std::string::npos && literal.find("\xE2\x80\xA9") == std::string::npos);
  return 0;
}
