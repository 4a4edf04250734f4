// The sign-in commands through the program's command handler on the headless framework: the gate
// comes before the switch and before any argument check of the body, the switch before any work,
// and forget here clears and reloads its window. No session bus here, so the vault cannot be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "framework/headless/app.h"
#include "shell/command_dispatch.h"
#include "shell/panel_address.h"
#include "signin/device_lock.h"
#include "signin/signed_out_marker.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using velka::Json;

constexpr const char* kPanelPage = "https://app.pilmo.example/app/tessel?standalone=1";

class SigninCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("signin-commands-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    shared = root / "shared";
    ::setenv("PILMO_SIGNIN_DIR", shared.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("PILMO_SHARED_SIGNIN");
    signin::last_seen_signout.exchange(0);
  }
  void TearDown() override {
    ::unsetenv("PILMO_SHARED_SIGNIN");
    fs::remove_all(root);
  }
  void switch_off() { ::setenv("PILMO_SHARED_SIGNIN", " 0\n", 1); }

  // The reply and the sign-in lines logged meanwhile.
  std::pair<velka::Result<Json>, std::string> call(const std::string& command, Json args = Json::object(),
                                                   const std::string& label = "main",
                                                   std::optional<velka::CallerOrigin> origin = std::nullopt) {
    testing::internal::CaptureStderr();
    auto reply = app.call(command, std::move(args), label, std::move(origin), std::chrono::seconds(10));
    return {std::move(reply), testing::internal::GetCapturedStderr()};
  }

  fs::path root;
  fs::path shared;
  velka::headless::App app{std::make_unique<velka::headless::TestContext>(), command_dispatch};
};

std::string error_of(const velka::Result<Json>& reply) { return reply ? "(no error)" : reply.error().message; }

TEST_F(SigninCommands, ACallerThatIsNotTheOwnPageGetsNoWhateverTheSwitchAndTheArguments) {
  struct Caller {
    const char* label;
    const char* url;
    std::optional<velka::CallerOrigin> origin;  // none: the document the window shows
  };
  const Caller callers[] = {{"main", "https://play.pilmo.example/app/tessel", {}},
                            {"main", "http://app.pilmo.example/app/tessel", {}},
                            {"second", kPanelPage, {}},
                            // The main window's address is the panel's already; the caller is not.
                            {"main", kPanelPage, velka::CallerOrigin{false, "https://play.pilmo.example"}},
                            {"main", kPanelPage, velka::CallerOrigin{false, "https://sub.pilmo.example"}},
                            {"main", kPanelPage, velka::CallerOrigin{false, "null"}},
                            {"main", kPanelPage, velka::CallerOrigin{true, {}}}};
  const std::pair<const char*, Json> calls[] = {{"pilmo_signin_state", Json::object()},
                                                {"pilmo_signin_mint", {{"access", "   "}}},
                                                {"pilmo_signin_share", {{"ticket", ""}}},
                                                {"pilmo_signin_forget_here", Json::object()}};
  for (const bool off : {false, true}) {
    if (off) switch_off();
    for (const auto& caller : callers) {
      auto window = app.add_window(caller.label, caller.url);
      for (const auto& [command, args] : calls) {
        SCOPED_TRACE(std::string(command) + " from " + caller.label + " at " + caller.url + " called by " +
                     (caller.origin ? (caller.origin->local ? "local" : caller.origin->address) : "its page"));
        auto [reply, log] = call(command, args, caller.label, caller.origin);
        EXPECT_EQ(error_of(reply), "no");
        EXPECT_EQ(log, "");
      }
      EXPECT_EQ(window->state().browsing_data_cleared, 0);
      EXPECT_TRUE(window->state().navigations.empty());
      window->destroy();
    }
  }
  EXPECT_FALSE(fs::exists(shared));
}

TEST_F(SigninCommands, SwitchedOffTheyAnswerFalseAndTouchNothing) {
  switch_off();
  app.add_window("main", kPanelPage);
  app.add_window("second", kPanelPage);
  const std::tuple<const char*, Json, const char*, Json> cases[] = {
      {"pilmo_signin_state", Json::object(), "main", Json{{"signed_in", false}}},
      {"pilmo_signin_mint", {{"access", "access-token"}}, "main", false},
      {"pilmo_signin_share", {{"ticket", "ticket-0123456789abcdef"}}, "main", false},
      {"pilmo_signin_forget", Json::object(), "main", false},
      {"pilmo_signin_forget", Json::object(), "second", false},  // forget has no gate
  };
  for (const auto& [command, args, label, expected] : cases) {
    SCOPED_TRACE(command);
    auto [reply, log] = call(command, args, label);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, expected);
    EXPECT_EQ(log, "");
  }
  EXPECT_FALSE(fs::exists(shared));
}

TEST_F(SigninCommands, AStoreThatCannotBeReadIsSignedOut) {
  app.add_window("main", kPanelPage);
  auto [reply, log] = call("pilmo_signin_state");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (Json{{"signed_in", false}}));
}

TEST_F(SigninCommands, ABlankTokenOrTicketIsRefusedBeforeTheLock) {
  app.add_window("main", kPanelPage);
  const std::tuple<const char*, Json, const char*> cases[] = {
      {"pilmo_signin_mint", {{"access", "  \t "}}, "mint: bad-token"},
      {"pilmo_signin_mint", {{"access", ""}}, "mint: bad-token"},
      {"pilmo_signin_share", {{"ticket", "\n"}}, "adopt: bad-ticket"},
  };
  for (const auto& [command, args, line] : cases) {
    SCOPED_TRACE(line);
    auto [reply, log] = call(command, args);
    EXPECT_EQ(error_of(reply), std::string(line).substr(std::string(line).find(' ') + 1));
    EXPECT_EQ(log, std::string("[pilmo-signin] ") + line + "\n");
  }
  EXPECT_FALSE(fs::exists(shared));
}

TEST_F(SigninCommands, AMissingArgumentIsTheFrameworksErrorBeforeTheGate) {
  app.add_window("main", "https://play.pilmo.example/");
  for (const auto& [command, key] : {std::pair{"pilmo_signin_mint", "access"}, {"pilmo_signin_share", "ticket"}}) {
    auto [reply, log] = call(command);
    EXPECT_TRUE(error_of(reply).starts_with(std::string("invalid args `") + key + "` for command `" + command + "`"))
        << error_of(reply);
  }
}

TEST_F(SigninCommands, ForgetHereSwitchedOffStillTakesTheMarkerClearsAndShowsThePanel) {
  switch_off();
  fs::create_directories(shared);
  std::ofstream(shared / signin::kSignedOutMarkerFile) << "42\n";
  auto window = app.add_window("main", kPanelPage);
  auto [reply, log] = call("pilmo_signin_forget_here");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, false);
  EXPECT_EQ(log, "[pilmo-signin] forget: this app clears its cookies now\n");
  EXPECT_EQ(signin::last_seen_signout.load(), 42);
  EXPECT_EQ(window->state().browsing_data_cleared, 1);
  EXPECT_EQ(window->state().navigations, std::vector<std::string>{std::string(PANEL_ADDRESS)});
}

TEST_F(SigninCommands, ForgetHereWithTheLockBusyNeitherClearsNorReloads) {
  auto held = signin::acquire_device_lock(shared, std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  auto window = app.add_window("main", kPanelPage);
  auto [reply, log] = call("pilmo_signin_forget_here");
  EXPECT_EQ(error_of(reply), "busy");
  EXPECT_EQ(log, "[pilmo-signin] forget: busy\n");
  EXPECT_EQ(window->state().browsing_data_cleared, 0);
  EXPECT_TRUE(window->state().navigations.empty());
  EXPECT_EQ(signin::last_seen_signout.load(), 0);
}

}  // namespace
}  // namespace shell
