// Event names, page listeners and native delivery.
#include <gtest/gtest.h>

#include "framework/headless/app.h"

namespace {

using velka::Json;
using velka::headless::App;
using velka::headless::TestContext;

TEST(EventName, Rule) {
  // Only ASCII letters, digits and - / : _ pass, and the name may not be empty. Quotes and
  // brackets matter most, as the name ends up inside a script string.
  const std::pair<const char*, bool> cases[] = {
      {"pilmo://update-progress", true}, {"a", true},     {"A-z_0/9:x", true}, {"", false},
      {"with space", false},             {"dot.ted", false}, {"quote\"", false},  {"paren(", false},
      {"é", false},                      {"tab\t", false},  {"semi;", false},    {"star*", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(velka::is_valid_event_name(name), valid) << name;
}

// Each test gets its own app with two windows, so listeners and recorded scripts never carry over.
class EventTest : public ::testing::Test {
 protected:
  // Must stay above the windows, whose initializers call add_window on it.
  App app{std::make_unique<TestContext>()};
  std::shared_ptr<velka::headless::Window> main = app.add_window("main", "https://app.example/");
  std::shared_ptr<velka::headless::Window> other = app.add_window("other", "https://app.example/other");

  // Returns a copy of the scripts run in the window so far; it grows with later deliveries, so
  // take it again after an emit.
  std::vector<std::string> evals(const std::shared_ptr<velka::headless::Window>& w) { return w->state().evals; }
};

TEST_F(EventTest, NativeEmitReachesOnlyListeningWebviewsWithThePayloadAsGiven) {
  // The reply is the handler number itself, and the same 4 is passed as eventId to unlisten below.
  ASSERT_EQ(app.call("plugin:event|listen", {{"event", "pilmo://update-progress"}, {"handler", 4}}, "main").value(), 4);
  std::vector<std::string> native;
  app.listen("pilmo://update-progress", [&](std::string_view, std::string_view payload) { native.emplace_back(payload); });

  const std::string payload = R"({"received":5,"total":10,"percent":50})";
  ASSERT_TRUE(app.emit("pilmo://update-progress", payload));
  // The payload is put into the script as it was given, not parsed and printed again, so even its
  // spacing would be kept.
  EXPECT_EQ(evals(main), (std::vector<std::string>{
                             "window.__VELKA__&&window.__VELKA__.event.__dispatch(\"pilmo://update-progress\"," +
                             payload + ")"}));
  EXPECT_TRUE(evals(other).empty());
  EXPECT_EQ(native, (std::vector<std::string>{payload}));

  // After unlisten nothing more reaches the page.
  ASSERT_TRUE(app.call("plugin:event|unlisten", {{"event", "pilmo://update-progress"}, {"eventId", 4}}, "main"));
  ASSERT_TRUE(app.emit("pilmo://update-progress", payload));
  // Still the one script from the first emit.
  EXPECT_EQ(evals(main).size(), 1u);
}

TEST_F(EventTest, BadNamesAndPayloadsAreRefusedBeforeAnyDelivery) {
  // Without this listener the empty list at the end would prove nothing, because no delivery would
  // be due anyway.
  ASSERT_TRUE(app.call("plugin:event|listen", {{"event", "e"}, {"handler", 1}}, "main"));
  EXPECT_FALSE(app.emit("bad name", "1"));
  // Payload text becomes part of a script: only one JSON value passes.
  for (const char* payload : {"", "1);alert(1", "{\"a\":1} {", "undefined"}) {
    // "1);alert(1" would close the dispatch call and run code of its own if it were pasted in
    // unchecked.
    auto sent = app.emit("e", payload);
    ASSERT_FALSE(sent) << payload;
    EXPECT_EQ(sent.error().message, "event payload is not one JSON value");
  }
  EXPECT_TRUE(evals(main).empty());
  EXPECT_EQ(app.call("plugin:event|listen", {{"event", "x y"}, {"handler", 1}}).error().message,
            "invalid event name `x y`: use only letters, digits, \"-\", \"/\", \":\" and \"_\"");
  EXPECT_EQ(app.call("plugin:event|listen", {{"event", "e"}, {"handler", -1}}).error().message,
            "invalid args `handler` for command `plugin:event|listen`: expected a non-negative integer or null");
}

TEST_F(EventTest, PagesEmitToAllOrToOneTarget) {
  for (const auto& w : {"main", "other"})
    ASSERT_TRUE(app.call("plugin:event|listen", {{"event", "ping"}, {"handler", 1}}, w));
  // An emit without a target also comes back to the window that sent it.
  ASSERT_TRUE(app.call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}, "main"));
  EXPECT_EQ(evals(main).size(), 1u);
  EXPECT_EQ(evals(other).size(), 1u);

  // The target may be a plain label or an object with kind and label; both reach the same window
  // here. Neither call has a payload, so the page gets null.
  ASSERT_TRUE(app.call("plugin:event|emit_to", {{"target", "other"}, {"event", "ping"}}, "main"));
  ASSERT_TRUE(app.call("plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "other"}}},
                                                {"event", "ping"}}, "main"));
  EXPECT_EQ(evals(main).size(), 1u);
  // One script from the emit to all and two from the targeted ones.
  ASSERT_EQ(evals(other).size(), 3u);
  EXPECT_EQ(evals(other).back(), "window.__VELKA__&&window.__VELKA__.event.__dispatch(\"ping\",null)");
  EXPECT_FALSE(app.call("plugin:event|emit_to", {{"target", 3}, {"event", "ping"}}, "main"));
}

TEST_F(EventTest, AClosedWindowsListenersGoWithIt) {
  ASSERT_TRUE(app.call("plugin:event|listen", {{"event", "e"}, {"handler", 1}}, "other"));
  // Confirms the listener is registered, so its absence after the close is due to the close.
  EXPECT_TRUE(app.event_hub().webview_listens("other", "e"));
  ASSERT_TRUE(other->request_close());
  EXPECT_FALSE(app.event_hub().webview_listens("other", "e"));
  // The fixture still holds a pointer to the window, so the lookup fails because the app dropped
  // it, not because the object is gone.
  EXPECT_EQ(app.get_window("other"), nullptr);
}

}  // namespace
