// The order in which one call is decided, and the texts a page sees.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "framework/headless/app.h"

namespace {

using velka::headless::App;
using velka::headless::TestContext;

// The address has a path so that the tests can see it dropped from the caller's origin.
constexpr const char* kPage = "https://app.example/panel";

// Grants exactly the listed keys, to every window and origin; records what it was asked.
struct Fixture {
  std::set<std::string> granted;
  std::vector<std::string> asked_window, asked_webview;
  std::vector<velka::CallerOrigin> asked_origin;
  std::vector<std::string> handled;  // names the handler saw
  // Declared last: the callbacks given to it write to the members above, which are therefore
  // constructed before it and destroyed after it.
  App app;

  // The callbacks capture this, so a Fixture must stay at the address where it was built.
  explicit Fixture(std::set<std::string> keys)
      : granted(std::move(keys)),
        app(std::make_unique<TestContext>([this](const velka::AccessRequest& r) {
          // Recorded before the decision, so refused calls show up here too.
          asked_window.emplace_back(r.window_label);
          asked_webview.emplace_back(r.webview_label);
          asked_origin.push_back(r.origin);
          return granted.contains(std::string(r.key));
        })) {
    // Returning true means the handler took the call, and false that it declined, which the
    // framework answers with "not found".
    app.set_handler([this](velka::Invoke& call) {
      handled.push_back(call.command());
      if (call.command() == "known") {
        call.resolve("done");
        return true;
      }
      if (call.command() == "throws") throw std::runtime_error("boom");
      return false;
    });
    app.add_window("main", kPage);
  }
};

// Also turns an unexpected success into text, so a failed comparison shows the reply.
std::string error_of(const velka::Result<velka::Json>& reply) {
  return reply ? "(no error: " + reply->dump() + ")" : reply.error().message;
}

TEST(Dispatch, DecidesEachKeyWithTheFrameworksTexts) {
  struct Case {
    std::string key;
    bool granted;
    std::string error;  // empty: succeeds
  };
  // Keys are split after "plugin:" and at the bar. "plugin:window" has no bar, so its command is
  // empty and the message shows two spaces; "plugin:" leaves the plugin name empty in the same
  // way.
  const Case cases[] = {
      {"known", true, ""},
      {"known", false, "Command known not allowed by ACL"},
      // Refusal comes first, also for keys nothing would answer.
      {"plugin:window|close", false, "Command plugin:window|close not allowed by ACL"},
      {"KNOWN", false, "Command KNOWN not allowed by ACL"},
      {"unhandled", true, "Command unhandled not found"},
      {"plugin:nope|x", true, "plugin nope not found"},
      {"plugin:window|close", true, "Command close not found"},
      {"plugin:window", false, "Command plugin:window not allowed by ACL"},
      {"plugin:window", true, "Command  not found"},
      {"plugin:", true, "plugin  not found"},
      {"plugin:image|new", true, "image is not available in this shell"},
      {"plugin:menu|new", true, "menu is not available in this shell"},
      {"plugin:tray|new", true, "plugin tray not found"},
      {"throws", true, "Command throws failed: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + (c.granted ? " granted" : " refused"));
    // A new Fixture for each case grants its own key or nothing, so no grant or handled call leaks
    // into the next case.
    Fixture f(c.granted ? std::set<std::string>{c.key} : std::set<std::string>{});
    auto reply = f.app.call(c.key);
    if (c.error.empty()) {
      ASSERT_TRUE(reply) << reply.error().message;
    } else {
      EXPECT_EQ(error_of(reply), c.error);
    }
    // The error text alone would not show the order; an empty list proves that the handler never
    // ran.
    if (!c.granted) {
      EXPECT_TRUE(f.handled.empty()) << "a refused call reached the handler";
    }
  }
}

TEST(Dispatch, AsksTheAccessCheckWithTheCallersLabelsAndEngineOrigin) {
  Fixture f({"known"});
  // The framework's own address counts as local. about:blank does not, and its address is the text
  // "null".
  f.app.add_window("local", "velka://localhost/index.html");
  f.app.add_window("offline", "about:blank");
  ASSERT_TRUE(f.app.call("known", {}, "main"));
  ASSERT_TRUE(f.app.call("known", {}, "local"));
  ASSERT_TRUE(f.app.call("known", {}, "offline"));
  ASSERT_EQ(f.asked_origin.size(), 3u);
  EXPECT_EQ(f.asked_window, (std::vector<std::string>{"main", "local", "offline"}));
  EXPECT_EQ(f.asked_webview, f.asked_window);
  EXPECT_FALSE(f.asked_origin[0].local);
  // Only scheme and host remain: "/panel" is not part of the origin.
  EXPECT_EQ(f.asked_origin[0].address, "https://app.example");
  EXPECT_TRUE(f.asked_origin[1].local);
  EXPECT_FALSE(f.asked_origin[2].local);
  EXPECT_EQ(f.asked_origin[2].address, "null");
}

TEST(Dispatch, TheCommandSeesTheOriginTheCheckUsedNotTheWindowsAddress) {
  // Declared before the app, so they outlive it and the callbacks that hold references to them.
  std::vector<velka::CallerOrigin> checked, seen_inline, seen_by_handle, seen_in_task;
  App app(std::make_unique<TestContext>([&](const velka::AccessRequest& r) {
            checked.push_back(r.origin);
            return true;
          }),
          [&](velka::Invoke& call) {
            // Both inline reads must come before the spawn below, which moves the call into the
            // task.
            seen_inline.push_back(call.origin());
            seen_by_handle.push_back(call.reply_handle().origin());
            call.app().runtime().spawn([&seen_in_task, call = std::move(call)] {
              seen_in_task.push_back(call.origin());
              call.resolve(true);
            });
            // The call is taken although its answer comes later, from the task; app.call still
            // returns that reply.
            return true;
          });
  // This window's address differs from all three callers below, so an origin taken from the window
  // would fail the comparison.
  app.add_window("main", kPage);
  // The window already shows another page; the document that called is still the old one.
  const velka::CallerOrigin callers[] = {{false, "https://other.example"}, {true, {}}, {false, "null"}};
  // The fourth argument gives the origin of the calling document explicitly.
  for (const auto& caller : callers) ASSERT_TRUE(app.call("known", {}, "main", caller));
  ASSERT_EQ(checked.size(), 3u);
  for (const auto* seen : {&seen_inline, &seen_by_handle, &seen_in_task}) {
    ASSERT_EQ(seen->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ((*seen)[i].local, checked[i].local) << i;
      EXPECT_EQ((*seen)[i].address, checked[i].address) << i;
      EXPECT_EQ((*seen)[i].local, callers[i].local) << i;
      EXPECT_EQ((*seen)[i].address, callers[i].address) << i;
    }
  }
}

TEST(Dispatch, AnAccessCheckThatThrowsGrantsNothing) {
  // The handler would answer any command, so the refusal can only come from the access check. A
  // throwing check reads to the page like an ordinary refusal.
  App app(std::make_unique<TestContext>([](const velka::AccessRequest&) -> bool { throw std::runtime_error("x"); }),
          [](velka::Invoke& call) { call.resolve(true); return true; });
  app.add_window("main", kPage);
  EXPECT_EQ(error_of(app.call("anything")), "Command anything not allowed by ACL");
}

TEST(Dispatch, TaskCommandsAnswerFromTheRuntime) {
  App app(std::make_unique<TestContext>(), [](velka::Invoke& call) {
    if (call.command() == "task") {
      // The call is moved into the task and outlives the handler, which has already returned true
      // by itself.
      call.app().runtime().spawn([call = std::move(call)] {
        auto text = call.required_text("text");
        // A missing argument becomes the reply's error, and the return keeps the task from reading
        // the absent text.
        if (!text) return call.respond(std::unexpected(text.error()));
        call.resolve(*text + "!");
      });
      return true;
    }
    if (call.command() == "dropped") {
      // The task does nothing, so the call is destroyed unanswered with it. The caller must still
      // get an error and not wait forever.
      call.app().runtime().spawn([call = std::move(call)] {});
      return true;
    }
    // Moves the call away and still declines: the framework must still answer.
    if (call.command() == "moved_then_declined") {
      // The moved call dies here without an answer, yet the false return decides the text: "not
      // found", not "gave no answer".
      velka::Invoke taken = std::move(call);
      return false;
    }
    return false;
  });
  app.add_window("main", kPage);
  EXPECT_EQ(app.call("task", {{"text", "hi"}}).value(), "hi!");
  EXPECT_EQ(error_of(app.call("task", {})), "invalid args `text` for command `task`: missing required key");
  EXPECT_EQ(error_of(app.call("dropped")), "Command dropped gave no answer");
  EXPECT_EQ(error_of(app.call("moved_then_declined")), "Command moved_then_declined not found");
}

}  // namespace
