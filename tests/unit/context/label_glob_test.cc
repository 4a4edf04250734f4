/*
 * Checks label patterns, where a star stands for any run of characters, also an empty one, and the
 * rest must match the whole label with case respected.
 */
#include "context/label_glob.h"

#include <gtest/gtest.h>

namespace context {
namespace {

TEST(LabelGlob, MatchesWholeLabelsWithStarsAsAnyRun) {
  struct Case {
    std::string_view glob;
    std::string_view label;
    bool matches;
  };
  // The text before and after a star may not overlap: "ab*ba" refuses "aba", whose single b would
  // have to serve both ends, but takes "abba".
  const Case cases[] = {
      {"main", "main", true},       {"main", "Main", false},     {"main", "mai", false},
      {"main", "main2", false},     {"*", "", true},             {"*", "anything", true},
      {"a*", "a", true},            {"a*", "ba", false},         {"*a", "ba", true},
      {"*a", "ab", false},          {"a*b", "ab", true},         {"a*b", "a-x-b", true},
      {"a*b", "a", false},          {"a*b*c", "abc", true},      {"a*b*c", "axbyc", true},
      {"a*b*c", "acb", false},      {"ab*ba", "aba", false},     {"ab*ba", "abba", true},
      {"**", "x", true},            {"*-*", "-", true},          {"*-*", "ab", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LabelGlob(std::string(c.glob)).matches(c.label), c.matches) << c.glob << " ~ " << c.label;
  }
}

TEST(LabelGlob, KeepsItsSourceText) { EXPECT_EQ(LabelGlob("pilmo-battle-*").text(), "pilmo-battle-*"); }

}  // namespace
}  // namespace context
