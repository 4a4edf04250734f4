/*
 * Checks the stored sign-in record from three sides: make_record() applies the rules for
 * identifier and token, record_to_json() writes one compact form, and parse_record() reads that
 * form and some variations of it. The tables show the rules mainly by their boundaries. Input that
 * breaks a rule yields no record rather than a corrected one.
 */
#include "signin/shared_record.h"

#include <gtest/gtest.h>

#include "signin/unix_time.h"

namespace signin {
namespace {

// Sixteen bytes is the shortest length accepted, as the 15-byte row below shows; the text needs no
// JSON escaping, so it can be spliced into raw input.
const std::string kToken = "abcdefghijklmnop";  // 16 bytes

TEST(SharedRecord, MakeRecordChecksIdentifierAndToken) {
  struct Case {
    std::string user_id, token;
    bool valid;
  };
  // Identifiers run from 1 to 64 bytes, tokens from 16 to 4096. The last two tokens are exactly 16
  // bytes long, so they fail for their characters, not for their length.
  const Case cases[] = {
      {"u", kToken, true},
      {std::string(64, 'a'), kToken, true},
      {std::string(65, 'a'), kToken, false},
      {"", kToken, false},
      {"A-z_09", kToken, true},
      {"a.b", kToken, false},
      {"a b", kToken, false},
      {"\xc3\xa9", kToken, false},
      {"u", std::string(15, 't'), false},
      {"u", std::string(4096, 't'), true},
      {"u", std::string(4097, 't'), false},
      {"u", "+/=~._-" + std::string(9, 'x'), true},
      {"u", "with blank here!", false},
      {"u", "with%percent0000", false},
  };
  for (const auto& c : cases) {
    // Read before the call, so the time stamped into the record cannot be earlier.
    std::int64_t before = now_unix_ms();
    auto record = make_record(c.user_id, c.token);
    ASSERT_EQ(record.has_value(), c.valid) << c.user_id << " / " << c.token;
    if (!record) continue;
    EXPECT_EQ(record->v, 1);
    EXPECT_EQ(record->user_id, c.user_id);
    EXPECT_EQ(record->refresh_token, c.token);
    EXPECT_GE(record->updated_at, before);
  }
  // An empty text passes the character check, so the lower length limit has to be enforced apart
  // from it.
  EXPECT_TRUE(is_token_text(""));
}

TEST(SharedRecord, JsonIsCompactInMemberOrder) {
  // A negative time is no error: it must survive writing and parsing unchanged.
  SharedRecord record{1, "user-1", kToken, -5};
  EXPECT_EQ(record_to_json(record),
            R"({"v":1,"user_id":"user-1","refresh_token":"abcdefghijklmnop","updated_at":-5})");
  auto back = parse_record(record_to_json(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->updated_at, -5);
}

TEST(SharedRecord, ParseIsStrict) {
  const std::string t = "\"" + kToken + "\"";
  struct Case {
    // Rows that hold a NUL build the string with an explicit length, since a plain literal would
    // stop at it.
    std::string text;
    std::optional<std::int64_t> updated_at;  // nullopt: no record
  };
  // A record may be an object with members in any order, or an array in the order v, user_id,
  // refresh_token, updated_at. Unknown members are skipped and a repeated known one is refused. A
  // missing time reads 0, but null or a fraction is refused. The version must be written as the
  // integer 1; 257, which would become 1 if cut to eight bits, is refused too.
  const Case cases[] = {
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":7})", 7},
      {R"({"updated_at":7,"refresh_token":)" + t + R"(,"user_id":"u","v":1})", 7},
      {" \t\r\n{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}\n ", 0},  // no updated_at
      {R"({"v":1,"x":{"y":[1,{"v":2}]},"user_id":"u","refresh_token":)" + t + R"(,"z":null})", 0},
      {R"({"v":1,"user_id":"\u0075","refresh_token":)" + t + "}", 0},  // escapes decoded
      {"[1,\"u\"," + t + "]", 0},
      {"[1,\"u\"," + t + ",-9223372036854775808]", std::numeric_limits<std::int64_t>::min()},
      {"[1,\"u\"," + t + ",9223372036854775807]", std::numeric_limits<std::int64_t>::max()},
      // failures
      {"[1,\"u\"," + t + ",9223372036854775808]", std::nullopt},
      {"[1,\"u\"," + t + ",5,6]", std::nullopt},
      {"[1,\"u\"]", std::nullopt},
      {"[]", std::nullopt},
      {"[1,\"u\",[" + t + "]]", std::nullopt},
      {R"({"v":2,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1.0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1e0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":"1","user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":257,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":-1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u","user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"v":1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":1,"updated_at":1})", std::nullopt},
      {R"({"v":1,"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":5,"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":1.5})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":null})", std::nullopt},
      {R"({"v":1,"user_id":{},"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "} x", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "}{}", std::nullopt},
      {"\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}", std::nullopt},
      // A NUL ends nlohmann's input as if the text stopped there.
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + std::string("}\0", 2), std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + std::string("}\0x", 3), std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + std::string("} \0", 3), std::nullopt},
      {std::string("\0", 1) + R"({"v":1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"a.b","refresh_token":)" + t + "}", std::nullopt},  // breaks a rule
      {R"({"v":1,"user_id":"u","refresh_token":"short"})", std::nullopt},
      {"1", std::nullopt},
      {"\"text\"", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto record = parse_record(c.text);
    ASSERT_EQ(record.has_value(), c.updated_at.has_value()) << c.text;
    if (!record) continue;
    EXPECT_EQ(record->updated_at, *c.updated_at) << c.text;
    EXPECT_EQ(record->user_id, "u");
    EXPECT_EQ(record->refresh_token, kToken);
  }
}

}  // namespace
}  // namespace signin
