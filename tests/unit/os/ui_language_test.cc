/*
 * Checks how locale names map to Windows language identifiers, and which environment variable
 * supplies the locale. The second test changes the process environment step by step, so its order
 * matters.
 */
#include "os/ui_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(UiLanguage, LocaleToLanguageIdentifier) {
  struct Case {
    const char* locale;
    std::uint16_t id;
  };
  // The region does not count (en_GB gives the en_US number), but the language must match whole:
  // "fas" is not "fa".
  for (const auto& [locale, id] : {
           Case{"fa_IR.UTF-8", 0x0429}, Case{"fa", 0x0429}, Case{"FA_ir", 0x0429}, Case{"fa-IR", 0x0429},
           Case{"en_US.UTF-8", 0x0409}, Case{"en_GB@euro", 0x0409}, Case{"ar_SA.UTF-8", 0x0401},
           Case{"de_DE.UTF-8", 0x0407}, Case{"C", 0x0409}, Case{"C.UTF-8", 0x0409}, Case{"POSIX", 0x0409},
           Case{"xx_YY", 0x0000}, Case{"fas_IR", 0x0000},
       })
    EXPECT_EQ(os::ui_language_from_locale(locale), id) << locale;
}

TEST(UiLanguage, FirstNonEmptyOfLcAllLcMessagesLang) {
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "fa_IR.UTF-8", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  // An empty LC_ALL counts as unset.
  EXPECT_EQ(os::user_default_ui_language(), 0x0429);
  ::setenv("LC_ALL", "ar_EG", 1);
  EXPECT_EQ(os::user_default_ui_language(), 0x0401);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  EXPECT_EQ(os::user_default_ui_language(), 0x0407);
  ::unsetenv("LANG");
  EXPECT_EQ(os::user_default_ui_language(), 0x0409);
}

}  // namespace
