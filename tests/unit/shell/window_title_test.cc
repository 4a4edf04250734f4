#include "shell/window_title.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(WindowTitle, PersianPrimaryLanguageOnly) {
  const std::string persian = "\u062A\u0633\u0644";
  EXPECT_EQ(shell::window_title_for_language(0x0429), persian);
  EXPECT_EQ(shell::window_title_for_language(0x0029), persian);
  EXPECT_EQ(shell::window_title_for_language(0x8C29), persian);  // only the low 10 bits count
  for (std::uint16_t other : {0x0409, 0x0401, 0x0407, 0x0000, 0x0429 ^ 0x0400 ^ 0x0001})
    EXPECT_EQ(shell::window_title_for_language(other), "Tessel") << std::hex << other;
}

TEST(WindowTitle, FollowsTheLocale) {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "fa_IR.UTF-8", 1);
  EXPECT_EQ(shell::main_window_title(), "\u062A\u0633\u0644");
  ::setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(shell::main_window_title(), "Tessel");
}

}  // namespace
