/*
 * Checks parsing, printing and ordering of semantic versions. Accepted texts must split into the
 * expected parts and print back unchanged, refused ones must give an error with a fixed phrase,
 * and precedence is tested apart from equality because the two treat build metadata differently.
 */
#include "context/semver.h"

#include <gtest/gtest.h>

namespace context {
namespace {

TEST(SemVer, AcceptsTheGrammar) {
  struct Case {
    std::string_view text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  // Leading zeros are fine in build metadata ("001") and in a pre-release part with a letter
  // ("0a"), though not in a purely numeric one. The last row is 2^64 - 1, the largest value a
  // field can hold.
  const Case cases[] = {
      {"1.0.0", 1, 0, 0, {}, {}},
      {"0.0.0", 0, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-0a", 1, 0, 0, {"0a"}, {}},
      {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre_release, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RejectsEverythingElse) {
  // Includes 2^64, one above the largest field value, which must be refused and not wrap to 0.
  for (std::string_view text :
       {"", "1", "1.2", "1.2.3.4", "01.0.0", "1.02.0", "1.0.03", "v1.0.0", " 1.0.0", "1.0.0 ", "1.0.0-", "1.0.0+",
        "1.0.0-+b", "1.0.0-a..b", "1.0.0-.a", "1.0.0-a.", "1.0.0+a..b", "1.0.0-01", "1.0.0-alpha.01", "1.0.0-a_b",
        "1.0.0+a+b", "1.0.0-α", "-1.0.0", "1.-0.0", "+1.0.0", "1..0", "a.b.c", "1.0.0x",
        "18446744073709551616.0.0", "1.0.99999999999999999999"}) {
    auto v = parse_semver(text);
    EXPECT_FALSE(v) << '"' << text << "\" parsed as " << (v ? v->to_string() : "");
    if (!v) {
      EXPECT_NE(v.error().find("invalid semantic version"), std::string::npos);
    }
  }
}

TEST(SemVer, PrecedenceFollowsTheRules) {
  // Each is lower than the next.
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "10.0.0"};
  // Compares neighbours only, in both directions. Numeric parts compare as numbers, so beta.2 is
  // below beta.11, where text order would reverse them; a release is above its own pre-releases.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    auto a = *parse_semver(chain[i]);
    auto b = *parse_semver(chain[i + 1]);
    EXPECT_EQ(compare_precedence(a, b), std::strong_ordering::less) << chain[i] << " < " << chain[i + 1];
    EXPECT_EQ(compare_precedence(b, a), std::strong_ordering::greater) << chain[i + 1] << " > " << chain[i];
  }
  EXPECT_EQ(compare_precedence(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), std::strong_ordering::equal);
  // Equality does see build metadata, so equal precedence doesn't mean equal versions.
  EXPECT_NE(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b"));
  EXPECT_EQ(*parse_semver("1.0.0"), (SemVer{1, 0, 0, {}, {}}));
}

}  // namespace
}  // namespace context
