#include "shell/init_script.h"

#include <gtest/gtest.h>

#include <string>

#include "embedded/shell_lib.h"

namespace {

struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

class QuoteString : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteString, WritesAScriptLiteral) { EXPECT_EQ(shell::quote_string(GetParam().text), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteString,
    testing::Values(
        QuoteCase{"Empty", "", R"("")"}, QuoteCase{"Plain", "fa", R"("fa")"},
        QuoteCase{"DoubleQuoteAndBackslash", R"(https://h/a"b\c)", R"("https://h/a\"b\\c")"},
        QuoteCase{"SingleQuoteUnchanged", "it's", R"("it's")"},
        QuoteCase{"LineBreaksAndTab", "a\nb\rc\td", R"("a\nb\rc\td")"},
        QuoteCase{"Nul", std::string("a\0b", 3), R"("a\0b")"},
        // "\01" would read back as U+0001, so a NUL before a digit takes the long form.
        QuoteCase{"NulBeforeDigit", std::string("\0" "1", 2), R"("\u{0}1")"},
        QuoteCase{"OtherControls", "\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        QuoteCase{"LineAndParagraphSeparator", "a\u2028b\u2029", R"("a\u{2028}b\u{2029}")"},
        QuoteCase{"NoBreakSpaceButPlainSpace", "a b\u00a0c", R"("a b\u{a0}c")"},
        QuoteCase{"FormatCharacters", "\u200c\u200f\ufeff", R"("\u{200c}\u{200f}\u{feff}")"},
        QuoteCase{"CombiningMarks", "e\u0301\u064e", R"("e\u{301}\u{64e}")"},
        QuoteCase{"PersianLettersUnchanged", "\u062A\u0633\u0644 \u06CC\u06A9", "\"\u062A\u0633\u0644 \u06CC\u06A9\""},
        QuoteCase{"AstralLetterUnchanged", "\U0001F600", "\"\U0001F600\""},
        QuoteCase{"PrivateUse", "\ue000", R"("\u{e000}")"},
        QuoteCase{"Unassigned", "\U000E0080", R"("\u{e0080}")"},
        QuoteCase{"InvalidUtf8", "a\xff" "b", R"("a\u{fffd}b")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitScript, MainWindowSetsBothGlobalsThenTheBridge) {
  EXPECT_EQ(shell::init_script(R"(https://h/"x\)", "fa"),
            "window.__PL_PANEL_URL=\"https://h/\\\"x\\\\\";\nwindow.__PL_BOOT_LANG=\"fa\";\n" +
                std::string(shell::scripts::bridge_js));
  EXPECT_EQ(shell::init_script("https://h/", ""),
            "window.__PL_PANEL_URL=\"https://h/\";\nwindow.__PL_BOOT_LANG=\"\";\n" +
                std::string(shell::scripts::bridge_js));
}

TEST(InitScript, FurtherWindowsHaveNoBootLanguage) {
  EXPECT_EQ(shell::further_window_init_script("https://h/\u2028"),
            "window.__PL_PANEL_URL=\"https://h/\\u{2028}\";\n" + std::string(shell::scripts::bridge_js));
}

}  // namespace
