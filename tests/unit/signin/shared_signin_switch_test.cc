/*
 * Checks that shared sign-in is on unless PILMO_SHARED_SIGNIN, trimmed of Unicode white space, is
 * exactly 0; each row sets or removes the variable before asking, so no row sees the value of the
 * one before.
 */
#include "signin/shared_signin_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace signin {
namespace {

TEST(SharedSigninSwitch, OnlyATrimmedZeroTurnsItOff) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // Only the ends are trimmed: "0 0" keeps its inner blank and leaves the switch on.
  const Case cases[] = {
      {std::nullopt, true},
      {"0", false},
      {" 0 ", false},
      {"\t0\n", false},
      {"\u00a00\u2028", false},  // Unicode white space, not only ASCII
      {"", true},
      {"00", true},
      {"false", true},
      {"no", true},
      {"0 0", true},
      {"1", true},
      {"\xff" "0", true},  // not UTF-8
  };
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("PILMO_SHARED_SIGNIN", c.value->c_str(), 1);
    } else {
      ::unsetenv("PILMO_SHARED_SIGNIN");
    }
    EXPECT_EQ(shared_signin_enabled(), c.on) << (c.value ? "\"" + *c.value + "\"" : "unset");
  }
  ::unsetenv("PILMO_SHARED_SIGNIN");
}

}  // namespace
}  // namespace signin
