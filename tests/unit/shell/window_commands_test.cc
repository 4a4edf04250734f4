/*
 * Tests the window commands at three levels: against a fake window that records each operation,
 * against a headless app that really builds windows, and through the command handler with JSON
 * arguments. Most tests are tables of cases run by one loop, with the case name or input printed
 * on failure. Sizes are compared as text in tenths of a logical pixel, so a single string covers
 * both sides and shows whether a fraction survived. Some tables share one app across their rows,
 * so there the row order and the labels used matter.
 */
#include "shell/window_commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "framework/headless/app.h"
#include "shell/command_dispatch.h"
#include "shell/init_script.h"
#include "shell/panel_address.h"

namespace shell {
namespace {

using velka::Result;

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold for non-ASCII bytes.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Scales by ten before cutting to int, so one decimal place stays visible: 700.5 x 240 becomes
// "7005x2400". The values must already be limited to a sane range, since converting a huge double
// such as 1e300 to int is undefined.
std::string text(velka::LogicalSize s) { return std::to_string(int(s.width * 10)) + "x" + std::to_string(int(s.height * 10)); }

// Logs every operation in order; the operations named in `failing` fail with "<name> failed".
class RecordingWindow final : public velka::Window {
 public:
  // With no argument nothing fails. The names must match those passed to op() exactly, without the
  // logged argument: "set_fullscreen" fails both the on and the off call.
  explicit RecordingWindow(std::set<std::string> failing = {}) : failing_(std::move(failing)) {}
  std::vector<std::string> log;

  const std::string& label() const override { return label_; }
  Result<> show() override { return op("show"); }
  Result<> hide() override { return op("hide"); }
  Result<> set_focus() override { return op("set_focus"); }
  Result<> set_inner_size(velka::LogicalSize size) override { return op("set_inner_size", text(size)); }
  Result<> center() override { return op("center"); }
  Result<> maximize() override { return op("maximize"); }
  Result<> unmaximize() override { return op("unmaximize"); }
  Result<> set_fullscreen(bool on) override { return op("set_fullscreen", on ? "on" : "off"); }
  Result<> set_decorations(bool on) override { return op("set_decorations", on ? "on" : "off"); }
  Result<> request_close() override { return op("request_close"); }
  Result<> set_title(std::string title) override { return op("set_title", title); }

  // The queries from here on return fixed values and bypass op(), so code that reads the window's
  // state adds nothing to the log and cannot be made to fail here.
  Result<std::string> title() const override { return ""; }
  Result<double> scale_factor() const override { return 1; }
  Result<velka::PhysicalSize> inner_size() const override { return velka::PhysicalSize{}; }
  Result<velka::PhysicalSize> outer_size() const override { return velka::PhysicalSize{}; }
  Result<velka::PhysicalPosition> inner_position() const override { return velka::PhysicalPosition{}; }
  Result<velka::PhysicalPosition> outer_position() const override { return velka::PhysicalPosition{}; }
  Result<bool> is_fullscreen() const override { return false; }
  Result<bool> is_maximized() const override { return false; }
  Result<bool> is_minimized() const override { return false; }
  Result<bool> is_focused() const override { return false; }
  Result<bool> is_decorated() const override { return true; }
  Result<bool> is_resizable() const override { return true; }
  Result<bool> is_visible() const override { return true; }
  const std::string& webview_label() const override { return label_; }
  Result<std::string> url() const override { return std::string(); }
  // This and the other operations with a longer argument log the bare name, so a test can see that
  // they were called but not with what.
  Result<> navigate(const std::string&) override { return op("navigate"); }
  Result<> clear_all_browsing_data() override { return op("clear_all_browsing_data"); }
  Result<> eval(std::string) override { return op("eval"); }
  Result<> with_webview(std::function<void(void*)>) override { return op("with_webview"); }
  Result<> on_event(velka::WindowEventListener) override { return op("on_event"); }

 private:
  // The entry is logged before the failure check, so a refused operation still appears in the log.
  // That is how the cases tell "tried and refused" from "never tried". An empty argument gives the
  // bare name, so set_title("") logs "set_title" with no brackets.
  Result<> op(const std::string& name, const std::string& arg = "") {
    log.push_back(arg.empty() ? name : name + "(" + arg + ")");
    if (failing_.contains(name)) return velka::fail(name + " failed");
    return {};
  }
  // Must be a member because label() and webview_label() hand out references to it.
  std::string label_ = "main";
  std::set<std::string> failing_;
};

// One call to pilmo_window_ctl: `failing` names the operations the window refuses, `log` is the
// exact sequence expected, and an empty `error` means the call must succeed.
struct CtlCase {
  const char* name;
  std::string op;
  std::optional<double> width, height;
  std::set<std::string> failing;
  std::vector<std::string> log;
  std::optional<std::string> error;
};

// Each op has its own rule for failures. For "size", leaving fullscreen, unmaximizing and centring
// may fail without effect on the result, but a refused set_inner_size is returned at once and
// centring is not tried. For "front", a failed show is ignored and set_focus is still tried, and
// its failure is returned.
TEST(WindowCtl, CarriesOutEachOpInOrderWithItsFailureRule) {
  // Fullscreen and maximized are left before the size is set, and centring comes last, after the
  // window has its new size. With no width or height the size is 1280 x 800.
  const std::vector<std::string> size_log = {"set_fullscreen(off)", "unmaximize", "set_inner_size(12800x8000)",
                                             "center"};
  // Out-of-range sides are moved to the nearest limit rather than refused: 100 x 10000 becomes 320
  // x 4320, and 1e9 x -5 becomes 7680 x 240. A missing side takes its own default, so width 900
  // alone gives 900 x 800. The "maximize" row passes a size to show that other ops ignore it.
  const CtlCase cases[] = {
      {"size, defaults", "size", {}, {}, {}, size_log, {}},
      {"size, held to the range", "size", 100, 10000, {}, {"set_fullscreen(off)", "unmaximize", "set_inner_size(3200x43200)", "center"}, {}},
      {"size, the other ends", "size", 1e9, -5, {}, {"set_fullscreen(off)", "unmaximize", "set_inner_size(76800x2400)", "center"}, {}},
      {"size, fractions kept", "size", 700.5, 240, {}, {"set_fullscreen(off)", "unmaximize", "set_inner_size(7005x2400)", "center"}, {}},
      {"size, only the width", "size", 900, {}, {}, {"set_fullscreen(off)", "unmaximize", "set_inner_size(9000x8000)", "center"}, {}},
      {"size, leaving states and centring may fail", "size", {}, {}, {"set_fullscreen", "unmaximize", "center"}, size_log, {}},
      {"size, a refused size is the failure and nothing is centred", "size", {}, {}, {"set_inner_size"},
       {"set_fullscreen(off)", "unmaximize", "set_inner_size(12800x8000)"}, "set_inner_size failed"},
      {"close", "close", {}, {}, {}, {"request_close"}, {}},
      {"close, refused", "close", {}, {}, {"request_close"}, {"request_close"}, "request_close failed"},
      {"front", "front", {}, {}, {}, {"show", "set_focus"}, {}},
      {"front, showing may fail", "front", {}, {}, {"show"}, {"show", "set_focus"}, {}},
      {"front, focusing may not", "front", {}, {}, {"set_focus"}, {"show", "set_focus"}, "set_focus failed"},
      {"framed", "framed", {}, {}, {}, {"set_decorations(on)"}, {}},
      {"frameless", "frameless", {}, {}, {"set_decorations"}, {"set_decorations(off)"}, "set_decorations failed"},
      {"maximize", "maximize", 10, 10, {}, {"maximize"}, {}},
      {"maximize, refused", "maximize", {}, {}, {"maximize"}, {"maximize"}, "maximize failed"},
      {"fullscreen", "fullscreen", {}, {}, {}, {"set_fullscreen(on)"}, {}},
      {"fullscreen, refused", "fullscreen", {}, {}, {"set_fullscreen"}, {"set_fullscreen(on)"}, "set_fullscreen failed"},
  };
  for (const auto& c : cases) {
    // A new window for each case, so the log starts empty and holds only this case's operations.
    RecordingWindow window(c.failing);
    auto done = pilmo_window_ctl(window, c.op, c.width, c.height);
    EXPECT_EQ(window.log, c.log) << c.name;
    // Turns the result into an optional message, so one comparison checks both success (nullopt)
    // and the exact error text.
    EXPECT_EQ(done ? std::nullopt : std::optional(done.error().message), c.error) << c.name;
  }
}

TEST(WindowCtl, OpNamesAreMatchedWholeAndCaseSensitively) {
  // Near misses: other case, stray spaces, a trailing newline, longer and shorter names. The
  // explicit length 5 keeps the NUL inside the string; without it the string would end at "size"
  // and be a valid op.
  for (const std::string& op : std::initializer_list<std::string>{"Size", "SIZE", "size ", " size", "minimize", "", "Fullscreen", "close\n",
                               std::string("size\0", 5), "fullscreen2", "frame", "restore"}) {
    RecordingWindow window;
    auto done = pilmo_window_ctl(window, op, {}, {});
    ASSERT_FALSE(done) << op;
    EXPECT_EQ(done.error().message, "pilmo_window_ctl: unknown op") << op;
    // An unknown op must be rejected before the window is touched at all.
    EXPECT_TRUE(window.log.empty()) << op;
  }
  // The exact spellings that map to an op, checked directly on window_op without a window.
  const std::pair<const char*, WindowOp> known[] = {
      {"size", WindowOp::Size},         {"close", WindowOp::Close},       {"front", WindowOp::Front},
      {"framed", WindowOp::Framed},     {"frameless", WindowOp::Frameless}, {"maximize", WindowOp::Maximize},
      {"fullscreen", WindowOp::Fullscreen}};
  for (const auto& [name, op] : known) EXPECT_EQ(window_op(name), op) << name;
}

// Both commands share the default of 1280 x 800 and the upper limit of 7680 x 4320 but differ in
// the lower one: 320 x 240 for an open window, 480 x 360 for a new one. So 320.5 x 240.5 stays as
// it is for the first and becomes 480 x 360 for the second.
TEST(WindowSizes, DefaultsAndRangesOfBothCommands) {
  struct Case {
    std::optional<double> width, height;
    std::string ctl, opened;
  };
  // Zero and negative numbers count as given values and are raised to the minimum; only an absent
  // side gets the default. Each side is handled alone: width 1e300 with no height gives 7680 x
  // 800. The rows just inside and outside each limit pin the edges.
  const Case cases[] = {
      {{}, {}, "12800x8000", "12800x8000"},
      {100, 10000, "3200x43200", "4800x43200"},
      {200, 100, "3200x2400", "4800x3600"},
      {319.9, 239.9, "3200x2400", "4800x3600"},
      {320.5, 240.5, "3205x2405", "4800x3600"},
      {320, 240, "3200x2400", "4800x3600"},
      {479.5, 359.5, "4795x3595", "4800x3600"},
      {7680, 4320, "76800x43200", "76800x43200"},
      {7680.5, 4320.5, "76800x43200", "76800x43200"},
      {-1, 0, "3200x2400", "4800x3600"},
      {1e300, {}, "76800x8000", "76800x8000"},
  };
  for (const auto& c : cases) {
    const std::string given = (c.width ? std::to_string(*c.width) : "-") + " x " + (c.height ? std::to_string(*c.height) : "-");
    EXPECT_EQ(text(window_ctl_size(c.width, c.height)), c.ctl) << given;
    EXPECT_EQ(text(new_window_size(c.width, c.height)), c.opened) << given;
  }
}

// Characters outside the allowed set are dropped, not replaced, and at most 48 are kept. When
// nothing is left, or no label was given, the result is "pilmo-game".
TEST(WindowLabel, KeepsAsciiLettersDigitsDashAndUnderscore) {
  struct Case {
    const char* name;
    std::optional<std::string> label;
    std::string kept;
  };
  const std::string sixty(60, 'a');
  std::string spaced;
  // Builds 100 characters of which 50 are allowed. Filtering first and cutting afterwards leaves
  // 48 letters; cutting to 48 characters first would leave only 24.
  for (int i = 0; i < 50; ++i) spaced += "b!";
  // The control-character row passes its length, 6, so the NUL after "a" is part of the input and
  // the letters behind it are tested too.
  const Case cases[] = {
      {"absent", std::nullopt, "pilmo-game"},
      {"empty", "", "pilmo-game"},
      {"kept as it is", "pilmo-battle-1", "pilmo-battle-1"},
      {"underscore and capitals", "Private_Room-7", "Private_Room-7"},
      {"mixed", "ab 1#2/c\u067e\u06cc\u0644\u0645\u0648d", "ab12cd"},
      {"non-ASCII letters and digits dropped", "caf\u00e9\u0661\u0662x", "cafx"},
      {"60 letters keep 48", sixty, std::string(48, 'a')},
      {"dropped characters do not count", spaced, std::string(48, 'b')},
      {"punctuation only", "#/ .:*?", "pilmo-game"},
      {"Persian only", "\u067e\u06cc\u0644\u0645\u0648", "pilmo-game"},
      {"control characters", std::string("a\0b\tc\n", 6), "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(further_window_label(c.label), c.kept) << c.name;
}

// A headless app whose window look-up never finds anything, as when two calls with one label
// both looked before either had built its window.
class LookupRacedApp final : public velka::App {
 public:
  // Holds the real state. Every other call is forwarded to it, so windows are truly built and a
  // duplicate label is refused by the headless app itself.
  velka::headless::App inner{std::make_unique<velka::headless::TestContext>()};
  const velka::Context& context() const override { return inner.context(); }
  Result<velka::WindowPtr> build_window(velka::WindowConfig config) override { return inner.build_window(std::move(config)); }
  // The one answer that differs from the inner app: with no window ever found, pilmo_open_window
  // goes on to build each time, even when the label is taken.
  velka::WindowPtr get_window(std::string_view) const override { return nullptr; }
  std::vector<velka::WindowPtr> windows() const override { return inner.windows(); }
  Result<> emit(std::string_view event, std::string payload) override { return inner.emit(event, std::move(payload)); }
  velka::EventListenerId listen(std::string event, velka::NativeEventListener l) override { return inner.listen(std::move(event), std::move(l)); }
  void unlisten(velka::EventListenerId id) override { inner.unlisten(id); }
  Result<> post(std::function<void()> fn) override { return inner.post(std::move(fn)); }
  Result<> run_on_main(std::function<void()> fn) override { return inner.run_on_main(std::move(fn)); }
  Result<> request_exit(int code) override { return inner.request_exit(code); }
  void cleanup_before_exit() override { inner.cleanup_before_exit(); }
  velka::Runtime& runtime() override { return inner.runtime(); }
};

// GoogleTest makes a new fixture object for each test, so each one starts with its own app.
// `panel` is the address from which the expected init script is derived.
class OpenWindow : public ::testing::Test {
 protected:
  velka::headless::App app{std::make_unique<velka::headless::TestContext>()};
  const std::string host = std::string(build_settings::kWebHost);
  const std::string panel = parse_panel_address()->href();
};

// Text that does not parse as an absolute address, including a path or a form without a scheme, is
// a "bad address". What parses but is not https on exactly the panel host is a "foreign host".
TEST_F(OpenWindow, RefusesAddressesOffThePanelHostAndBuildsNothing) {
  struct Case {
    std::string url, error;
  };
  // The host is compared whole, so the panel host with a letter in front or a further domain
  // behind it is refused, and so is the second configured host. The right host under http or wss
  // fails on its scheme.
  const Case cases[] = {
      {"", "pilmo_open_window: bad address"},
      {"game", "pilmo_open_window: bad address"},
      {"/app/tessel", "pilmo_open_window: bad address"},
      {"//" + host + "/app", "pilmo_open_window: bad address"},
      {"http://" + host + "/app/tessel", "pilmo_open_window: foreign host refused"},
      {"wss://" + host + "/app/tessel", "pilmo_open_window: foreign host refused"},
      {"https://x" + host + "/", "pilmo_open_window: foreign host refused"},
      {"https://" + host + ".evil.example/", "pilmo_open_window: foreign host refused"},
      {"https://" + std::string(build_settings::kSecondHost) + "/", "pilmo_open_window: foreign host refused"},
      {"file:///etc/passwd", "pilmo_open_window: foreign host refused"},
      {"about:blank", "pilmo_open_window: foreign host refused"},
  };
  for (const auto& c : cases) {
    // The label is a valid one, so the refusal can only come from the address.
    auto done = pilmo_open_window(app, c.url, {}, {}, "pilmo-battle-1", {});
    ASSERT_FALSE(done) << c.url;
    EXPECT_EQ(done.error().message, c.error) << c.url;
  }
  EXPECT_TRUE(app.windows().empty());
}

TEST_F(OpenWindow, BuildsAFocusedFurtherWindow) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<double> width, height;
    std::optional<std::string> label, title;
    std::string want_label, want_url, want_title, want_size;
  };
  const std::string persian = "\u067e\u06cc\u0644\u0645\u0648";
  // An absent title gets the default text, while an empty one is kept empty. The second row also
  // shows that the port is not part of the host check and that the address is stored in normalized
  // form: lower-case scheme and host, and "/" for the missing path.
  const Case cases[] = {
      {"defaults", "https://" + host + "/app/tessel?x=1", {}, {}, {}, {}, "pilmo-game",
       "https://" + host + "/app/tessel?x=1", persian, "12800x8000"},
      {"small, empty title, host in capitals, another port", "HTTPS://" + upper(host) + ":8443",
       200, 100, "pilmo-battle-1", "", "pilmo-battle-1", "https://" + host + ":8443/", "", "4800x3600"},
      {"given title, label cleaned", "https://" + host + "/b", 7681, 4321, "private-1 #x", "Battle",
       "private-1x", "https://" + host + "/b", "Battle", "76800x43200"},
  };
  // The app is shared by the rows, so their cleaned labels must differ; a repeated label would
  // focus the earlier window instead of building one. The final count of 3 relies on this.
  for (const auto& c : cases) {
    ASSERT_TRUE(pilmo_open_window(app, c.url, c.width, c.height, c.label, c.title)) << c.name;
    auto window = app.window(c.want_label);
    ASSERT_TRUE(window) << c.name;
    const auto& config = window->config();
    EXPECT_EQ(std::get<velka::ExternalUrl>(config.content).url, c.want_url) << c.name;
    EXPECT_EQ(config.title, c.want_title) << c.name;
    EXPECT_EQ(text(config.inner_size), c.want_size) << c.name;
    EXPECT_TRUE(config.focused) << c.name;
    EXPECT_TRUE(config.visible) << c.name;
    EXPECT_FALSE(config.maximized) << c.name;
    // The lower size limit applies only to the requested size; no minimum is set on the window
    // itself.
    EXPECT_FALSE(config.min_inner_size) << c.name;
    EXPECT_EQ(config.init_script, further_window_init_script(panel)) << c.name;
    EXPECT_TRUE(window->state().focused) << c.name;
  }
  EXPECT_EQ(app.windows().size(), 3u);
}

// When the label is taken, the new address, title and size are ignored: the window is shown and
// focused and otherwise stays as it was. This holds for "main" as well as for further windows.
TEST_F(OpenWindow, AnExistingLabelIsOnlyShownAndFocused) {
  for (const char* label : {"pilmo-battle-1", "main", "pilmo-game"}) {
    auto existing = app.add_window(label, "https://" + host + "/first");
    // Starts from hidden and unfocused, so the checks below can pass only if the command changed
    // both.
    existing->update([](velka::headless::WindowState& s) {
      s.visible = false;
      s.focused = false;
      s.title = "first";
    });
    const auto before = app.windows().size();
    // For "pilmo-game" no label is passed, which shows that the default label finds an existing
    // window too.
    const std::optional<std::string> asked = std::string(label) == "pilmo-game" ? std::nullopt : std::optional(label);
    ASSERT_TRUE(pilmo_open_window(app, "https://" + host + "/second", 900, 900, asked, "second")) << label;
    const auto state = existing->state();
    EXPECT_TRUE(state.visible) << label;
    EXPECT_TRUE(state.focused) << label;
    EXPECT_EQ(state.url, "https://" + host + "/first") << label;
    EXPECT_EQ(state.title, "first") << label;
    // The size the headless window started with. Had the request for 900 x 900 been applied, this
    // would read "9000x9000".
    EXPECT_EQ(text(state.inner_size), "8000x6000") << label;
    EXPECT_TRUE(state.navigations.empty()) << label;
    EXPECT_EQ(app.windows().size(), before) << label;
    // Compares the window pointers, so a window replaced by another under the same label would be
    // noticed.
    EXPECT_EQ(app.window(label), existing) << label;
  }
  // Failing to show or focus it still counts as done.
  auto failing = app.add_window("pilmo-battle-2", "https://" + host + "/");
  failing->set_failure("gone away");
  EXPECT_TRUE(pilmo_open_window(app, "https://" + host + "/", {}, {}, "pilmo-battle-2", {}));
}

// Both calls see no window and both try to build. The first succeeds, and the second must pass on
// the refusal of the duplicate label instead of reporting success.
TEST(OpenWindowRace, TheSecondBuildOfOneLabelRepliesWithTheBuildError) {
  LookupRacedApp app;
  const std::string url = "https://" + std::string(build_settings::kWebHost) + "/";
  ASSERT_TRUE(pilmo_open_window(app, url, {}, {}, "pilmo-battle-1", {}));
  auto second = pilmo_open_window(app, url, {}, {}, "pilmo-battle-1", {});
  ASSERT_FALSE(second);
  // Provokes the same refusal directly on the inner app, to get an error whose text can be
  // compared with the command's reply.
  velka::WindowConfig again;
  again.label = "pilmo-battle-1";
  auto refused = app.inner.build_window(again);
  ASSERT_FALSE(refused);
  EXPECT_EQ(second.error().message, window_build_error_text(refused.error()));
  EXPECT_NE(second.error().message.find("pilmo-battle-1"), std::string::npos) << second.error().message;
  EXPECT_EQ(app.windows().size(), 1u);
}

// Through the command handler: the task rows take their arguments in order and answer from the task.
class WindowDispatch : public ::testing::Test {
 protected:
  velka::headless::App app{std::make_unique<velka::headless::TestContext>(), command_dispatch};
  const std::string host = std::string(build_settings::kWebHost);
  // Each call names the window it comes from, so "main" must exist before any command is
  // dispatched.
  void SetUp() override { app.add_window("main", "https://" + host + "/app/tessel"); }
};

TEST_F(WindowDispatch, ArgumentsAndReplies) {
  struct Case {
    const char* command;
    velka::Json args;
    const char* window;
    std::string reply;  // "null", or the start of the error text
  };
  // The rows run in order on one app and their effects add up: the first maximizes "main" and the
  // second gives it 1280 x 900 and leaves the maximized state. A null argument counts as absent
  // and an unknown one is ignored. Rows with address "x" and a wrong type elsewhere expect the
  // argument error, so the arguments are checked before the address is judged.
  const Case cases[] = {
      {"pilmo_window_ctl", {{"op", "maximize"}}, "main", "null"},
      {"pilmo_window_ctl", {{"op", "size"}, {"width", nullptr}, {"height", 900}, {"extra", true}}, "main", "null"},
      {"pilmo_window_ctl", {{"op", "Size"}}, "main", "pilmo_window_ctl: unknown op"},
      {"pilmo_window_ctl", velka::Json::object(), "main", "invalid args `op` for command `pilmo_window_ctl`"},
      {"pilmo_window_ctl", {{"op", 1}}, "main", "invalid args `op` for command `pilmo_window_ctl`"},
      {"pilmo_window_ctl", {{"op", "size"}, {"width", "wide"}}, "main", "invalid args `width` for command `pilmo_window_ctl`"},
      {"pilmo_window_ctl", {{"op", "size"}, {"height", "tall"}}, "main", "invalid args `height` for command `pilmo_window_ctl`"},
      {"pilmo_window_ctl", {{"op", "size"}}, "no-such-window", "invalid args `window` for command `pilmo_window_ctl`"},
      {"pilmo_open_window", {{"url", "https://" + std::string(build_settings::kWebHost) + "/g"}, {"label", nullptr}, {"title", nullptr}}, "main", "null"},
      {"pilmo_open_window", velka::Json::object(), "main", "invalid args `url` for command `pilmo_open_window`"},
      {"pilmo_open_window", {{"url", "x"}, {"width", "1"}}, "main", "invalid args `width` for command `pilmo_open_window`"},
      {"pilmo_open_window", {{"url", "x"}, {"height", false}}, "main", "invalid args `height` for command `pilmo_open_window`"},
      {"pilmo_open_window", {{"url", "x"}, {"label", 5}}, "main", "invalid args `label` for command `pilmo_open_window`"},
      {"pilmo_open_window", {{"url", "x"}, {"title", 5}}, "main", "invalid args `title` for command `pilmo_open_window`"},
      {"pilmo_open_window", {{"url", "x"}}, "main", "pilmo_open_window: bad address"},
  };
  for (const auto& c : cases) {
    auto reply = app.call(c.command, c.args, c.window);
    // A success without a value is dumped as the JSON text "null", so success and failure can be
    // compared in one string.
    const std::string got = reply ? reply->dump() : reply.error().message;
    // Only the start is compared, because an argument error may go on with further detail.
    EXPECT_TRUE(got.starts_with(c.reply)) << c.command << " " << c.args.dump() << ": " << got;
  }
  // The state left by the whole table: the later rows for "main" all fail and must not have
  // changed its size.
  const auto main = app.window("main")->state();
  EXPECT_FALSE(main.maximized);  // "size" left the maximized state again
  EXPECT_EQ(text(main.inner_size), "12800x9000");
  EXPECT_TRUE(main.centered);
  // Built by the row with a null label and a null title, so both must have fallen back to their
  // defaults.
  ASSERT_TRUE(app.window("pilmo-game"));
  EXPECT_EQ(app.window("pilmo-game")->config().title, default_window_title());
}

}  // namespace
}  // namespace shell
