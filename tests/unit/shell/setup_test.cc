#include "shell/setup.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "build_settings.h"
#include "framework/headless/app.h"
#include "shell/init_script.h"
#include "shell/update.h"

namespace {

using velka::headless::App;
using velka::headless::TestContext;

const std::string kPanel = "https://" + std::string(build_settings::kWebHost) + "/app/tessel?standalone=1&sv=1.0.0.2";

std::string content_of(const velka::WindowConfig& config) {
  if (const auto* web = std::get_if<velka::ExternalUrl>(&config.content)) return "web " + web->url;
  if (const auto* page = std::get_if<velka::AppPage>(&config.content)) return "page " + page->path;
  return "?";
}

TEST(MainWindowConfig, FixedSettingsAndContentByAddress) {
  struct Case {
    std::string address;
    std::string content;  // or the error
  };
  const std::vector<Case> cases = {
      {kPanel, "web " + kPanel},
      {"https://" + std::string(build_settings::kWebHost) + ":443", "web https://" + std::string(build_settings::kWebHost) + "/"},
      {"http://h.example/a b", "web http://h.example/a%20b"},
      {"https://", "error invalid start address"},
      {"httpx:", "web httpx:"},  // any address that begins with "http" is a web address
      {"http", "error invalid start address"},
      {"htt", "page index.html"},
      {"", "page index.html"},
      // Accepted start addresses that the parser reads as https: the panel, not the placeholder.
      {"HTTPS://h.example/", "web https://h.example/"},
      {"Http://h.example/a", "web http://h.example/a"},
      {"  https://h.example/x", "web https://h.example/x"},
      {"\t\nhttps://h.example/", "web https://h.example/"},
      {"  HTTPS://", "error invalid start address"},
      {"  htt", "page index.html"},
      {"xhttps://h.example/", "page index.html"},
      // Tabs and line feeds inside the scheme, which the parser removes wherever they stand.
      {"ht\ttps://h.example/app", "web https://h.example/app"},
      {"h\nt\r\ntps://h.example/", "web https://h.example/"},
      {"HT\tTP://h.example/", "web http://h.example/"},
      {"https\t://h.example/", "web https://h.example/"},
      {"\tht\ttps://h.example/\n", "web https://h.example/"},
      {"ht\ttps://", "error invalid start address"},
      {"ht\tt", "page index.html"},
      {"x\thttps://h.example/", "page index.html"},
  };
  for (const auto& c : cases) {
    const auto config = shell::main_window_config("Tessel", c.address);
    if (!config) {
      EXPECT_EQ("error " + config.error().message, c.content) << c.address;
      continue;
    }
    EXPECT_EQ(content_of(*config), c.content) << c.address;
    EXPECT_EQ(config->label, "main");
    EXPECT_EQ(config->title, "Tessel");
    EXPECT_EQ(config->inner_size.width, 1280);
    EXPECT_EQ(config->inner_size.height, 800);
    ASSERT_TRUE(config->min_inner_size);
    EXPECT_EQ(config->min_inner_size->width, 480);
    EXPECT_EQ(config->min_inner_size->height, 360);
    EXPECT_TRUE(config->maximized);
    EXPECT_TRUE(config->visible);
    EXPECT_FALSE(config->drop_handler);
  }
}

// One test decides both the window's content and whether failed loads get the offline page.
TEST(IsWebAddress, FollowsTheSchemeTheParserReads) {
  struct Case {
    std::string address;
    bool web;
  };
  const std::vector<Case> cases = {
      {kPanel, true},
      {"http://h.example/", true},
      {"HTTPS://h.example/", true},
      {"  https://h.example/", true},
      {"ht\ttps://" + std::string(build_settings::kWebHost) + "/app/tessel", true},
      {"ht\ntps://h.example/", true},
      {"\r\nhttps://h.example/", true},
      {"httpx:", true},
      {"https://", true},  // not an address, but meant as one: an error, not the placeholder
      {"ht\ttps://", true},
      {"http", true},
      {"htt", false},
      {"ht\tt", false},
      {"", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"xhttps://h.example/", false},
      {"velka://localhost/index.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_web_address(c.address), c.web) << '"' << c.address << '"';
}

TEST(SetupApp, OpensTheMainWindowWithTheInitScriptAndTheUpdateSlot) {
  App app(std::make_unique<TestContext>());
  const std::string start = "https://" + std::string(build_settings::kWebHost) + "/app/tessel?q=\"x\"\\y";
  ASSERT_TRUE(shell::setup_app(app, shell::SetupState{"\u062A\u0633\u0644", start}));

  EXPECT_NE(app.state<shell::UpdateSlot>(), nullptr);
  const auto window = app.window("main");
  ASSERT_NE(window, nullptr);
  const auto& config = window->config();
  EXPECT_EQ(config.title, "\u062A\u0633\u0644");
  EXPECT_EQ(content_of(config), "web https://" + std::string(build_settings::kWebHost) + "/app/tessel?q=%22x%22\\y");
  ASSERT_TRUE(config.init_script);
  // The global holds the start address as given, not the parsed form the window loads.
  EXPECT_TRUE(config.init_script->starts_with("window.__PL_PANEL_URL=" + shell::quote_string(start) +
                                              ";\nwindow.__PL_BOOT_LANG=\""))
      << *config.init_script;
  EXPECT_EQ(app.windows().size(), 1u);
}

// Start addresses the start-up accepts although their bytes do not begin with "https".
TEST(SetupApp, AStartAddressThatParsesAsHttpsOpensThePanel) {
  const std::string host(build_settings::kWebHost);
  for (const std::string& start : {"HTTPS://" + host + "/app/tessel", "ht\ttps://" + host + "/app/tessel",
                                   "\nHt\r\nTPS://" + host + "/app/tessel"}) {
    App app(std::make_unique<TestContext>());
    ASSERT_TRUE(shell::setup_app(app, shell::SetupState{"Tessel", start})) << start;
    const auto window = app.window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(content_of(window->config()), "web https://" + host + "/app/tessel") << start;
  }
}

TEST(SetupApp, AnUnparsableWebAddressFailsBeforeAnyWindow) {
  App app(std::make_unique<TestContext>());
  const auto result = shell::setup_app(app, shell::SetupState{"Tessel", "https://"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "invalid start address");
  EXPECT_TRUE(app.windows().empty());
}

TEST(SetupApp, AWindowThatCannotBeBuiltIsTheSetupError) {
  App app(std::make_unique<TestContext>());
  app.add_window("main", kPanel);  // the label is taken
  const auto result = shell::setup_app(app, shell::SetupState{"Tessel", kPanel});
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().message.empty());
}

}  // namespace
