/*
 * Checks how the program's arguments and environment steer its start: which sign-in switch is
 * found, which address is opened first and which WebKit variables get a default. The first two
 * tests are tables of argument lists with the result expected for them. The last one changes the
 * real process environment, so each call under test depends on the variables set just before it.
 */
#include "shell/start_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/panel_address.h"

namespace {

using Args = std::vector<std::string>;

TEST(SigninSwitches, ExactArgumentsAnywhere) {
  using shell::SigninCliMode;
  struct Case {
    Args args;
    std::optional<SigninCliMode> mode;
  };
  // State wins over Signout even when Signout comes first. A switch has to match the whole
  // argument, so a value after "=", capitals or a blank at either end gives nullopt.
  const std::vector<Case> cases = {
      {{"prog"}, std::nullopt},
      {{"prog", "--pilmo-signout"}, SigninCliMode::Signout},
      {{"prog", "--pilmo-signin-state"}, SigninCliMode::State},
      {{"prog", "--pilmo-signout", "--pilmo-signin-state"}, SigninCliMode::State},
      {{"prog", "https://x/", "a", "--pilmo-signout"}, SigninCliMode::Signout},
      {{"--pilmo-signin-state"}, SigninCliMode::State},  // the program's path is scanned too
      {{"prog", "--pilmo-signout=1"}, std::nullopt},
      {{"prog", "--PILMO-SIGNOUT"}, std::nullopt},
      {{"prog", " --pilmo-signout"}, std::nullopt},
      {{"prog", "--pilmo-signin-state "}, std::nullopt},
      {{"prog", "-pilmo-signout"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets make stray blanks visible in a failure message, as in "[prog][ --pilmo-signout]".
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(shell::find_signin_cli_mode(c.args), c.mode) << shown;
  }
}

TEST(StartAddress, SameHostHttpsArgumentUnchangedElsePanel) {
  const std::string panel(shell::PANEL_ADDRESS);
  const std::string host(build_settings::kWebHost);
  std::string upper_host = host;
  // toupper is undefined for negative values, so the char goes through unsigned char first.
  for (auto& ch : upper_host) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    Args args;
    std::string expected;
  };
  // Scheme and host match in any case, and a port, a user part or leading blanks do no harm. An
  // accepted argument comes back exactly as given, not normalised. The last row shows that a good
  // address in second place after the program's name is not looked for.
  const std::vector<Case> cases = {
      {{"prog"}, panel},
      {{"prog", "https://" + host + "/app/tessel?a=1#frag"}, "https://" + host + "/app/tessel?a=1#frag"},
      {{"prog", "HTTPS://" + upper_host + ":8443/X"}, "HTTPS://" + upper_host + ":8443/X"},
      {{"prog", "https://user:pw@" + host + "/"}, "https://user:pw@" + host + "/"},
      {{"prog", "https://" + host + "/a\"b\\c"}, "https://" + host + "/a\"b\\c"},
      {{"prog", "  https://" + host + "/trimmed"}, "  https://" + host + "/trimmed"},
      {{"prog", "https://" + host + "."}, panel},
      {{"prog", "http://" + host + "/app/tessel"}, panel},
      {{"prog", "https://other.example/app/tessel"}, panel},
      {{"prog", "https://x" + host + "/"}, panel},
      {{"prog", "https://" + host + ".evil.example/"}, panel},
      {{"prog", "wss://" + host + "/"}, panel},
      {{"prog", "/app/tessel"}, panel},
      {{"prog", "not an address"}, panel},
      {{"prog", ""}, panel},
      {{"prog", "https://" + host + "/\xff"}, panel},  // not UTF-8
      {{"prog", "--other", "https://" + host + "/second"}, panel},
  };
  // back() needs a non-empty list, so a new row must hold at least the program's name.
  for (const auto& c : cases) EXPECT_EQ(shell::choose_start_address(c.args), c.expected) << c.args.back();
}

TEST(WebviewEnvDefaults, SetOnlyWhenAbsent) {
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "0", 1);
  shell::apply_webview_env_defaults();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "0");

  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "", 1);
  ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  // The roles are swapped for the second call. An empty value counts as present and is kept, just
  // as "0" was.
  shell::apply_webview_env_defaults();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
}

}  // namespace
