/*
 * Checks the application context that build_app_context assembles: its settings and identity, the
 * views it hands to the framework, and the access decisions it makes. The tests read one shared
 * instance through app_context(), which gives out only a const reference. The identifier, icon
 * folder and web host are compared with build_settings, so those checks follow the build
 * configuration, while the other settings are pinned as literals.
 */
#include "context/app_context.h"

#include <build_settings.h>
#include <gtest/gtest.h>

#include "framework/app.h"

namespace context {
namespace {

const AppContext& app_context() {
  // Built on the first call and kept until the program ends, so views such as the identifier's
  // labels stay valid throughout a test.
  static const std::unique_ptr<AppContext> built = [] {
    auto c = build_app_context();
    if (!c) ADD_FAILURE() << c.error();
    return std::move(*c);
  }();
  return *built;
}

TEST(AppContext, SettingsAndIdentity) {
  const AppContext& c = app_context();
  EXPECT_EQ(c.product_name(), "Pilmo-tessel");
  EXPECT_EQ(c.identity().name, c.settings().product_name);
  EXPECT_EQ(c.package_name(), "Pilmo-tessel");
  EXPECT_EQ(c.identity().package_name, "pilmo_tessel");
  EXPECT_EQ(c.identity().authors, "Pilmo");
  EXPECT_EQ(c.identity().description, "Pilmo desktop standalone \xE2\x80\x94 tessel");
  EXPECT_EQ(c.identity().version, (SemVer{1, 0, 0, {}, {}}));
  EXPECT_EQ(c.package_version(), "1.0.0");
  EXPECT_EQ(c.identifier(), build_settings::kIdentifier);
  EXPECT_EQ(c.settings().frontend_dir, "../dist-stub");
  EXPECT_FALSE(c.publisher());
  EXPECT_TRUE(c.settings().windows.empty());
  EXPECT_FALSE(c.settings().security.content_security_policy);
  EXPECT_FALSE(c.settings().security.freeze_prototype);
  EXPECT_TRUE(c.settings().plugins.empty());
}

// The boot-language registry key is built from the identifier's second label.
TEST(AppContext, IdentifierHasFourLabelsWithTheMakerSecond) {
  std::string_view id = app_context().identifier();
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    auto dot = id.find('.', start);
    // For the last label dot is npos, and substr clamps the oversized count to the rest of the
    // text. An empty label would be counted too.
    labels.push_back(id.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[1], "pilmo");
  EXPECT_EQ(labels[2], "desktop");
  EXPECT_EQ(labels[3], "tessel");
}

TEST(AppContext, BundleIconsInTheIconFolder) {
  const std::string dir(build_settings::kIconDir);
  EXPECT_EQ(app_context().settings().bundle.icons,
            (std::vector<std::string>{dir + "/32x32.png", dir + "/128x128.png", dir + "/128x128@2x.png",
                                      dir + "/icon.png", dir + "/icon.ico"}));
}

TEST(AppContext, FrameworkViews) {
  const AppContext& c = app_context();
  ASSERT_EQ(c.global_api_scripts().size(), 1u);
  EXPECT_EQ(c.global_api_scripts()[0], velka::global_api_script());
  velka::IconView icon = c.default_window_icon();
  EXPECT_EQ(icon.width, 16u);
  // 16 x 16 pixels at 4 bytes each make 1024.
  EXPECT_EQ(icon.rgba.size(), 1024u);
  EXPECT_EQ(c.assets().get("/index.html")->size(), 472u);
  // The leading slash is part of the key.
  EXPECT_FALSE(c.assets().get("index.html"));
  EXPECT_EQ(c.authority().table.allowed.size(), 112u);
  EXPECT_EQ(c.authority().catalogs.size(), 11u);
}

TEST(AppContext, ChecksAccess) {
  const AppContext& c = app_context();
  velka::CallerOrigin panel{false, "https://" + std::string(build_settings::kWebHost) + "/app/tessel?standalone=1"};
  velka::CallerOrigin own{true, ""};
  EXPECT_TRUE(c.check_access({"pilmo_signin_mint", "main", "main", panel}));
  EXPECT_TRUE(c.check_access({"plugin:app|version", "private-x", "private-x", own}));
  // The same window and page that may mint a sign-in get no plugin command by that.
  EXPECT_FALSE(c.check_access({"plugin:window|close", "main", "main", panel}));
  // Only the label differs from the first granted call, so the grant depends on the window as well
  // as the page.
  EXPECT_FALSE(c.check_access({"pilmo_signin_mint", "pilmo-game", "pilmo-game", panel}));
  // Same host and path over http and without the query: the grant for the https page does not
  // carry over.
  velka::CallerOrigin plain{false, "http://" + std::string(build_settings::kWebHost) + "/app/tessel"};
  EXPECT_FALSE(c.check_access({"pilmo_signin_mint", "main", "main", plain}));
}

}  // namespace
}  // namespace context
