// Core facilities answering pages through the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/app.h"
#include "framework/headless/app.h"

namespace {

using velka::Json;
using velka::headless::App;
using velka::headless::TestContext;

// GoogleTest builds a fresh fixture for each test, so listeners, added windows and changed window
// state never carry over from one test to the next. The order of the members matters: main is
// initialised by calling app, so app must be declared first, and it is also destroyed last.
class FacilityTest : public ::testing::Test {
 protected:
  // The lambda fills in the context before the app takes it over. The three values come back in
  // the App test, and the id also becomes the last part of the appConfig and appData directories.
  App app{[] {
    auto context = std::make_unique<TestContext>();
    context->package = "Example App";
    context->version = "2.3.4";
    context->id = "example.velka.facility";
    return context;
  }()};
  std::shared_ptr<velka::headless::Window> main = app.add_window("main", "https://app.example/");

  // A failed call is recorded here with its key and message, and the caller then gets the text
  // "(failed)" instead of a read from an empty reply. The caller's own comparison fails as well,
  // but the test runs on.
  Json ok(const std::string& key, Json args = Json::object()) {
    auto reply = app.call(key, std::move(args));
    EXPECT_TRUE(reply) << key << ": " << reply.error().message;
    return reply ? *reply : Json("(failed)");
  }
  // An unexpected success comes back as "(ok: ...)" with the value in it, so the failed comparison
  // shows what the command answered.
  std::string error(const std::string& key, Json args = Json::object()) {
    auto reply = app.call(key, std::move(args));
    return reply ? "(ok: " + reply->dump() + ")" : reply.error().message;
  }
};

TEST_F(FacilityTest, App) {
  EXPECT_EQ(ok("plugin:app|name"), "Example App");
  EXPECT_EQ(ok("plugin:app|version"), "2.3.4");
  EXPECT_EQ(ok("plugin:app|identifier"), "example.velka.facility");
  EXPECT_EQ(ok("plugin:app|velka_version"), std::string(velka::kFrameworkVersion));
  EXPECT_EQ(ok("plugin:app|bundle_type"), Json());
  EXPECT_EQ(ok("plugin:app|supports_multiple_windows"), true);
  // The handler number doubles as the listener's id: 2 goes in, 2 is answered, and the same 2
  // removes the listener below. The event hub is asked after both steps, so the replies alone are
  // not taken as proof.
  EXPECT_EQ(ok("plugin:app|register_listener", {{"event", "back"}, {"handler", 2}}), 2);
  EXPECT_TRUE(app.event_hub().webview_listens("main", "back"));
  EXPECT_EQ(ok("plugin:app|remove_listener", {{"event", "back"}, {"id", 2}}), Json());
  EXPECT_FALSE(app.event_hub().webview_listens("main", "back"));
  EXPECT_EQ(error("plugin:app|app_hide"), "Command app_hide not found");
}

TEST_F(FacilityTest, WindowQueriesAnswerFromTheWindow) {
  main->update([](auto& s) {
    s.title = "Panel";
    s.scale_factor = 2;
    s.inner_size = {640, 480};
    s.position = {10, -20};
    s.maximized = false;
  });
  EXPECT_EQ(ok("plugin:window|title"), "Panel");
  EXPECT_EQ(ok("plugin:window|scale_factor"), 2.0);
  // Sizes are answered in physical pixels: 640x480 at scale factor 2 gives 1280x960. The position
  // below is not multiplied and keeps its negative coordinate.
  EXPECT_EQ(ok("plugin:window|inner_size"), Json::parse(R"({"width":1280,"height":960})"));
  EXPECT_EQ(ok("plugin:window|outer_position"), Json::parse(R"({"x":10,"y":-20})"));
  EXPECT_EQ(ok("plugin:window|is_maximized"), false);
  EXPECT_EQ(ok("plugin:window|is_maximizable"), true);
  // Without monitors the queries still succeed, with null for a single monitor and an empty array
  // for the list. The cursor position, in contrast, is an error when it is not available.
  EXPECT_EQ(ok("plugin:window|current_monitor"), Json());
  EXPECT_EQ(ok("plugin:window|available_monitors"), Json::array());
  EXPECT_EQ(ok("plugin:window|monitor_from_point", {{"x", 1}, {"y", 1}}), Json());
  EXPECT_EQ(ok("plugin:window|theme"), Json());
  EXPECT_EQ(ok("plugin:window|activity_name"), Json());
  EXPECT_EQ(ok("plugin:window|get_all_windows"), Json::array({"main"}));
  EXPECT_EQ(error("plugin:window|cursor_position"), "cursor position is not available");
  // Arguments are checked even though there is no monitor to find, so leaving out y is an error
  // and not a null answer.
  EXPECT_EQ(error("plugin:window|monitor_from_point", {{"x", 1}}),
            "invalid args `y` for command `plugin:window|monitor_from_point`: missing required key");

  // A failing window passes its failure on.
  main->set_failure("window is busy");
  EXPECT_EQ(error("plugin:window|title"), "window is busy");
}

TEST_F(FacilityTest, WindowTargetsByLabel) {
  app.add_window("second", "https://app.example/2")->update([](auto& s) { s.title = "Second"; });
  EXPECT_EQ(ok("plugin:window|title", {{"label", "second"}}), "Second");
  // An unknown label is an error; the query does not fall back to the calling window.
  EXPECT_EQ(error("plugin:window|title", {{"label", "nope"}}), "window `nope` not found");
  EXPECT_EQ(ok("plugin:webview|get_all_webviews"),
            Json::parse(R"([{"label":"main","windowLabel":"main"},{"label":"second","windowLabel":"second"}])"));
}

TEST_F(FacilityTest, ToggleMaximizeOnlyForResizableWindows) {
  EXPECT_EQ(ok("plugin:window|internal_toggle_maximize"), Json());
  EXPECT_TRUE(main->state().maximized);
  EXPECT_EQ(ok("plugin:window|internal_toggle_maximize"), Json());
  EXPECT_FALSE(main->state().maximized);
  // A window that can't be resized still gets a successful null answer, so only the window's state
  // shows that the toggle did nothing.
  main->update([](auto& s) { s.resizable = false; });
  EXPECT_EQ(ok("plugin:window|internal_toggle_maximize"), Json());
  EXPECT_FALSE(main->state().maximized);
}

TEST_F(FacilityTest, Webview) {
  main->update([](auto& s) { s.inner_size = {300, 200}; });
  EXPECT_EQ(ok("plugin:webview|webview_size"), Json::parse(R"({"width":300,"height":200})"));
  EXPECT_EQ(ok("plugin:webview|webview_position"), Json::parse(R"({"x":0,"y":0})"));
  EXPECT_EQ(ok("plugin:webview|internal_toggle_devtools"), Json());
}

TEST_F(FacilityTest, PathArithmetic) {
  struct Case {
    const char* key;
    const char* args;
    Json want;
  };
  // Normalizing keeps a trailing slash and leading ".." parts, but nothing climbs above the root.
  // Join skips empty pieces, so "/a", "b/", "../c" and "" become "/a/c". Resolve starts again at
  // each absolute piece, so "/a" discards "/x" and "y", and it drops the final slash. A leading
  // dot starts a name and not an extension, hence "" for ".bashrc", and basename won't strip an
  // extension that is the whole name.
  const Case cases[] = {
      {"normalize", R"({"path":"a/./b/../c//d/"})", "a/c/d/"},
      {"normalize", R"({"path":"/../x"})", "/x"},
      {"normalize", R"({"path":"../../x"})", "../../x"},
      {"normalize", R"({"path":""})", "."},
      {"join", R"({"paths":["/a","b/","../c",""]})", "/a/c"},
      {"join", R"({"paths":[]})", "."},
      {"resolve", R"({"paths":["/x","y","/a","b/"]})", "/a/b"},
      {"dirname", R"({"path":"/a/b/"})", "/a"},
      {"dirname", R"({"path":"a"})", "."},
      {"dirname", R"({"path":"/a"})", "/"},
      {"basename", R"({"path":"/a/b.txt/"})", "b.txt"},
      {"basename", R"({"path":"/a/b.txt","ext":".txt"})", "b"},
      {"basename", R"({"path":"/a/.txt","ext":".txt"})", ".txt"},
      {"extname", R"({"path":"a/b.tar.gz"})", ".gz"},
      {"extname", R"({"path":".bashrc"})", ""},
      {"extname", R"({"path":"a."})", "."},
      {"extname", R"({"path":".."})", ""},
      {"is_absolute", R"({"path":"/a"})", true},
      {"is_absolute", R"({"path":"a"})", false},
  };
  for (const auto& c : cases) {
    // The trace names the row, since every row fails on the same line.
    SCOPED_TRACE(std::string(c.key) + " " + c.args);
    EXPECT_EQ(ok(std::string("plugin:path|") + c.key, Json::parse(c.args)), c.want);
  }
  // One element of the wrong type fails the whole array; the number is neither skipped nor turned
  // into text.
  EXPECT_EQ(error("plugin:path|join", {{"paths", {"a", 1}}}),
            "invalid args `paths` for command `plugin:path|join`: expected an array of strings");
}

TEST_F(FacilityTest, ResolveDirectoryStaysInsideIt) {
  // The three variables steer the lookup: with XDG_CONFIG_HOME unset the config directory falls
  // back to .config under HOME, and a relative XDG_DATA_HOME is passed over for .local/share. They
  // belong to the process, so they stay set after this test.
  setenv("HOME", "/home/tester", 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "home"}}), "/home/tester");
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "appConfig"}, {"path", "a/./b/"}}),
            "/home/tester/.config/example.velka.facility/a/b");
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "appData"}}),
            "/home/tester/.local/share/example.velka.facility");
  // The path goes down one level and up two, ending above the home directory, and is refused
  // instead of being cut off at it. The message quotes the path as it was given.
  EXPECT_EQ(error("plugin:path|resolve_directory", {{"directory", "home"}, {"path", "a/../../etc"}}),
            "path `a/../../etc` may not leave the directory");
  // An absolute path doesn't replace the base here, as it would in resolve above.
  EXPECT_EQ(error("plugin:path|resolve_directory", {{"directory", "home"}, {"path", "/etc"}}),
            "path `/etc` must be relative to the directory");
  EXPECT_EQ(error("plugin:path|resolve_directory", {{"directory", "nowhere"}}), "unknown directory `nowhere`");
}

TEST_F(FacilityTest, ResourcesHoldNothing) {
  EXPECT_EQ(error("plugin:resources|close", {{"rid", 3}}), "resource id 3 is invalid");
  EXPECT_EQ(error("plugin:resources|close"),
            "invalid args `rid` for command `plugin:resources|close`: missing required key");
}

}  // namespace
