/*
 * Checks base64_decode_append against fixed cases, an encoding of all byte values and a slow
 * reference decoder fed with random text. The rules it holds the decoder to are that blanks are
 * skipped, the first "=" ends the input, missing padding is accepted and any other foreign
 * character refuses the whole text. The last tests check that decoded bytes are added behind what
 * the output string already holds.
 */
#include "shell/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace shell {
namespace {

// Starts from an empty string and drops whatever was written before a refusal, so callers see
// either the full result or nullopt.
std::optional<std::string> decode(std::string_view text) {
  std::string out;
  if (!base64_decode_append(text, out)) return std::nullopt;
  return out;
}

struct Case {
  const char* name;
  std::string input;
  // An empty string and nullopt are different results: blank input decodes to nothing and is still
  // accepted.
  std::optional<std::string> bytes;  // nullopt: "bad base64"
};

TEST(Base64, DecodesAsTheChunkRulesSay) {
  const std::string line(76, 'Q');  // 76 "Q" = 57 bytes of 0x41 0x04 0x10 ...
  // A single leftover digit carries six bits, less than a byte, so "TWFuT" gives the same as
  // "TWFu". The case with line breaks takes its expected bytes from the decoder itself and so only
  // proves that breaks make no difference. The NUL case needs its explicit length, or the string
  // would end after "TW".
  const Case cases[] = {
      {"empty", "", std::string()},
      {"blanks only", " \t\r\n ", std::string()},
      {"one group", "TWFu", std::string("Man")},
      {"padded one byte", "TQ==", std::string("M")},
      {"padded two bytes", "TWE=", std::string("Ma")},
      {"missing padding, one byte", "TQ", std::string("M")},
      {"missing padding, two bytes", "TWE", std::string("Ma")},
      {"single trailing character gives nothing", "TWFuT", std::string("Man")},
      {"blanks anywhere", " T\tW\r\nF u ", std::string("Man")},
      {"line breaks every 76", line + "\r\n" + line + "\n" + line, *decode(line + line + line)},
      {"everything after the first = is ignored", "TWE=!!-_ garbage", std::string("Ma")},
      {"= ends even a full group", "TWFu=TWFu", std::string("Man")},
      {"all of the alphabet", "+/+/", std::string("\xfb\xff\xbf", 3)},
      {"url-safe minus refused", "TW-u", std::nullopt},
      {"url-safe underscore refused", "TW_u", std::nullopt},
      {"other punctuation refused", "TWFu.", std::nullopt},
      {"non-ASCII refused", "TWFu\xc3\xa9", std::nullopt},
      {"NUL refused", std::string("TW\0u", 4), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.input), c.bytes) << c.name;
}

TEST(Base64, AllByteValuesRoundTrip) {
  // Encoded with the coreutils base64 tool: bytes 0..255.
  std::string bytes;
  // 256 bytes are 85 full groups and one byte over, so the encoding also ends in a padded group.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  const std::string encoded =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH"
      "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
      "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
      "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
  EXPECT_EQ(decode(encoded), bytes);
}

// The chunk rules read one character at a time, as plainly as they are stated.
std::optional<std::string> reference_decode(std::string_view text) {
  // A digit's value is its position in this string.
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t group = 0;
  int have = 0;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    // Leaves the loop and does not return, because an unfinished group still has to be written out
    // below. What follows the "=" is not even checked for validity.
    if (c == '=') break;
    const auto digit = kDigits.find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(digit);
    if (++have == 4) {
      // The cast keeps the low eight bits, so each shift brings one byte into place: "TWFu"
      // collects 0x4D616E and gives 0x4D, 0x61, 0x6E.
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      have = 0;
    }
  }
  // Two digits hold 12 bits, of which the last four are dropped: "TQ" is 0x4D0 and gives 0x4D.
  if (have == 2) out.push_back(static_cast<char>(group >> 4));
  // Three digits hold 18 bits, of which the last two are dropped: "TWE" is 0x13584, giving 0x4D
  // after the first shift and, in the low byte, 0x61 after the second.
  if (have == 3) {
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  return out;
}

TEST(Base64, AgreesWithAReferenceDecoderOnMixedInput) {
  // Mostly digits (so the four-at-a-time path runs), with blanks, "=" and now and then a
  // character outside the alphabet at every position a group can be in.
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The length is given so that it must match the 13 characters listed; the NUL is added
  // separately.
  const std::string others = std::string(" \t\r\n=-_.!~\x7f\x80\xff", 13) + std::string(1, '\0');
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(20261231);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 200;
    // Between 2 and 61: some texts are broken up at nearly every group, others keep long runs of
    // plain digits.
    const unsigned other_every = 2 + random() % 60;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(random() % other_every == 0 ? others[random() % others.size()] : digits[random() % digits.size()]);
    }
    // Text already present shows that a successful decode appends and does not overwrite. After a
    // refusal the string's content is not compared.
    std::string out = "kept";
    const bool ok = base64_decode_append(text, out);
    const auto expected = reference_decode(text);
    ASSERT_EQ(ok, expected.has_value()) << testing::PrintToString(text);
    if (ok) {
      ASSERT_EQ(out, "kept" + *expected) << testing::PrintToString(text);
    }
  }
}

TEST(Base64, AppendsToWhatIsThere) {
  std::string out = "ab";
  ASSERT_TRUE(base64_decode_append("TWFu", out));
  EXPECT_EQ(out, "abMan");
}

// Every size of what the buffer held and of the text, across the buffer's growth steps: the
// decoded bytes follow what was there, with nothing in between.
TEST(Base64, AppendsAcrossEveryGrowthOfTheBuffer) {
  for (std::size_t held = 0; held < 40; ++held) {
    for (std::size_t groups = 0; groups < 40; ++groups) {
      std::string text;
      std::string want(held, 'h');
      for (std::size_t g = 0; g < groups; ++g) {
        // "QUJD" is the encoding of "ABC". The letter "h" for the held bytes does not occur there,
        // so a shifted or overwritten byte shows.
        text += "QUJD";
        want += "ABC";
      }
      std::string out(held, 'h');
      ASSERT_TRUE(base64_decode_append(text, out));
      ASSERT_EQ(out, want) << held << " bytes held, " << groups << " groups";
    }
  }
}

}  // namespace
}  // namespace shell
