/*
 * Sends commands through the real dispatcher inside a headless framework and checks who may call
 * them and what they answer. A call names a window and, where needed, the origin of the calling
 * document; the dispatcher looks up the command by name and leaves unknown names to the framework.
 * Commands reserved for the application's own page require both the window and the caller to match
 * the panel's host. The remaining tests cover the address check for new application windows and
 * the order of argument errors and refusals.
 */
#include "shell/command_dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "framework/headless/app.h"
#include "shell/panel_address.h"

namespace {

using velka::headless::App;
using velka::headless::TestContext;

const std::string kHost(build_settings::kWebHost);
const std::string kDomain(build_settings::kPlatformDomain);
const std::string kPanelPage = "https://" + kHost + "/app/tessel?standalone=1";

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Puts success and failure into one string so that a table can state either. The value is written
// as JSON: null becomes "ok null", and a text keeps its quotes.
std::string outcome(const velka::Result<velka::Json>& reply) {
  return reply ? "ok " + reply->dump() : "error " + reply.error().message;
}

// The real handler behind a framework that grants every call.
struct Fixture {
  App app{std::make_unique<TestContext>(), shell::command_dispatch};
};

TEST(CommandTable, MatchesWholeExactNamesOnly) {
  std::set<std::string_view> names;
  for (const auto& entry : shell::command_table()) {
    // insert reports false for a name already in the set, which catches a command entered twice.
    EXPECT_TRUE(names.insert(entry.name).second) << "twice: " << entry.name;
    // Every name in the table must have 8 to 24 characters; a new command outside that range fails
    // here.
    EXPECT_GE(entry.name.size(), 8u) << entry.name;
    EXPECT_LE(entry.name.size(), 24u) << entry.name;
    // Looking up each listed name must lead back to an entry of that name, so no row can be hidden
    // from the lookup.
    const auto* found = shell::find_command(entry.name);
    ASSERT_NE(found, nullptr) << entry.name;
    EXPECT_EQ(found->name, entry.name);
  }
  for (const std::string name : {"pilmo_app_ready", "pilmo_gate_open", "pilmo_gate_show", "pilmo_open_app_window"})
    EXPECT_NE(shell::find_command(name), nullptr) << name;
  // Same length as handled names, prefixes, suffixes, other letter case, the allowed wexa_ names.
  for (const std::string name : {"", "pilmo_app_readx", "PILMO_APP_READY", "pilmo_app_read", "pilmo_app_ready ",
                                 " pilmo_app_ready", "pilmo_gate_", "pilmo_open_app_window2", "wexa_devtools",
                                 "wexa_private_window", "wexa_set_options", "plugin:window|title"})
    EXPECT_EQ(shell::find_command(name), nullptr) << "[" << name << "]";
}

TEST(CommandTable, GateOpenAndShowShareOneBody) {
  // Compares the run members themselves, so two separate functions with the same text would not
  // pass.
  EXPECT_EQ(shell::find_command("pilmo_gate_open")->run, shell::find_command("pilmo_gate_show")->run);
}

TEST(CommandDispatch, TaskCommandsAnswerFromTheRuntimeAfterDispatchReturned) {
  // Static, because the command's lambda captures nothing and could not reach a local variable.
  static std::thread::id ran_on;
  const shell::CommandEntry task{"task_command", shell::Runs::Task, [](const velka::Invoke& call) {
    ran_on = std::this_thread::get_id();
    auto text = call.required_text("text");
    // The argument is extracted inside the task, so a missing one is answered from here and not
    // before the task starts.
    if (!text) return call.respond(std::unexpected(text.error()));
    call.resolve(*text + "!");
  }};
  // Declared before the app, whose handler refers to it, so that it outlives the app.
  bool returned = false;
  App app{std::make_unique<TestContext>(), [&](velka::Invoke& call) {
            // The result is kept as well as returned: true tells the framework that the call has
            // been taken, even though the answer comes later.
            returned = shell::run_command(task, call);
            return returned;
          }};
  app.add_window("main", kPanelPage);
  EXPECT_EQ(outcome(app.call("task_command", {{"text", "hi"}})), "ok \"hi!\"");
  EXPECT_TRUE(returned);
  // A different thread id proves that the body did not run inside the caller's thread.
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // The task makes the extractions, so its argument error comes from there too.
  const auto missing = app.call("task_command");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("text"), std::string::npos) << missing.error().message;
}

TEST(CommandDispatch, UnhandledNamesAreLeftToTheFramework) {
  Fixture f;
  f.app.add_window("main", kPanelPage);
  for (const std::string name : {"wexa_devtools", "wexa_private_window", "wexa_set_options", "Pilmo_App_Ready"})
    EXPECT_EQ(outcome(f.app.call(name)), "error Command " + name + " not found");
}

TEST(OwnPageGate, MainWindowOnHttpsPanelHostOnly) {
  struct Case {
    std::string label;
    std::string url;
    bool own;
  };
  // The host is compared whole and without regard to case, so a longer name that merely ends or
  // begins with it is refused. The scheme must be https, and the label must be exactly "main",
  // including its case.
  const std::vector<Case> cases = {
      {"main", kPanelPage, true},
      {"main", "https://" + kHost + ":8443/elsewhere?x#y", true},  // port and path do not count
      {"main", "https://" + upper(kHost) + "/", true},
      {"main", "https://" + kHost + ":443/", true},
      {"main", "http://" + kHost + "/app/tessel", false},
      {"main", "https://" + kDomain + "/app/tessel", false},
      {"main", "https://" + std::string(build_settings::kSecondHost) + "/app/tessel", false},
      {"main", "https://x" + kHost + "/", false},
      {"main", "https://" + kHost + ".evil.example/", false},
      {"main", "wss://" + kHost + "/", false},
      {"main", "about:blank", false},
      {"main", "", false},
      {"Main", kPanelPage, false},
      {"main2", kPanelPage, false},
      {"pilmo-battle-1", kPanelPage, false},
  };
  for (const auto& c : cases) {
    // A new app for every row, so windows with the same label do not meet.
    Fixture f;
    auto window = f.app.add_window(c.label, c.url);
    // Called by the document the window shows.
    EXPECT_EQ(shell::is_own_page(*window, f.app.origin_of(c.label)), c.own) << c.label << " " << c.url;
  }
}

TEST(OwnPageGate, TheCallingDocumentsOriginMustBeThePanelsHostToo) {
  const std::string panel_origin = "https://" + kHost;
  const std::string second = std::string(build_settings::kSecondHost);
  const velka::CallerOrigin local{true, {}};
  // An origin is either local or a remote address. The local one is refused even in the main
  // window, since it is not the panel's page.
  auto remote = [](std::string address) { return velka::CallerOrigin{false, std::move(address)}; };
  struct Case {
    velka::CallerOrigin origin;
    std::string url;  // the window's current address
    std::string label;
    bool own;
  };
  // "null" is how browsers write an origin that has no address of its own. Most rows keep the
  // window right and vary the caller; the last three do the reverse.
  const std::vector<Case> cases = {
      {remote(panel_origin), kPanelPage, "main", true},
      {remote("https://" + kHost + ":8443"), kPanelPage, "main", true},  // port not compared
      {remote("https://" + kHost + ":443"), kPanelPage, "main", true},
      {remote("https://" + upper(kHost)), kPanelPage, "main", true},
      // The window's address has moved to the panel's host while the old document still calls.
      {remote("https://" + second), kPanelPage, "main", false},
      {remote("https://sub." + kDomain), kPanelPage, "main", false},
      {remote("https://" + kDomain), kPanelPage, "main", false},
      {remote("https://x" + kHost), kPanelPage, "main", false},
      {remote("https://" + kHost + ".evil.example"), kPanelPage, "main", false},
      {remote("http://" + kHost), kPanelPage, "main", false},
      {remote("wss://" + kHost), kPanelPage, "main", false},
      {remote("null"), kPanelPage, "main", false},
      {remote(""), kPanelPage, "main", false},
      {local, kPanelPage, "main", false},
      {local, "velka://localhost/index.html", "main", false},
      // Both must hold: the panel's origin in a window that no longer shows the panel's host,
      // or that is not "main", is not the own page either.
      {remote(panel_origin), "https://" + second + "/app/tessel", "main", false},
      {remote(panel_origin), "http://" + kHost + "/app/tessel", "main", false},
      {remote(panel_origin), kPanelPage, "pilmo-battle-1", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto window = f.app.add_window(c.label, c.url);
    // The origin is passed in directly and not taken from the window, so the two can disagree as
    // they do during a navigation.
    EXPECT_EQ(shell::is_own_page(*window, c.origin), c.own)
        << (c.origin.local ? "local" : c.origin.address) << " in " << c.label << " at " << c.url;
  }
}

TEST(OwnPageGate, AWindowThatCannotTellItsAddressIsNotOwn) {
  Fixture f;
  auto window = f.app.add_window("main", kPanelPage);
  // From now on asking the window for its address fails. The check has to answer no in that case,
  // even though label and origin were right.
  window->set_failure("window is gone");
  EXPECT_FALSE(shell::is_own_page(*window, f.app.origin_of("main")));
}

TEST(OwnPageCommands, AnswerFromTheOwnPageAndRefuseElsewhere) {
  struct Case {
    std::string label;
    std::string url;
    std::string ready;
    std::string gate;
  };
  const std::string ready_refused = "error ready: not the application's own page";
  const std::string gate_refused = "error gate: not the application's own page";
  const std::vector<Case> cases = {
      {"main", kPanelPage, "ok null", "ok null"},
      {"main", "https://" + kHost + ":9000/other", "ok null", "ok null"},
      {"main", "http://" + kHost + "/app/tessel", ready_refused, gate_refused},
      {"private-1", kPanelPage, ready_refused, gate_refused},
      {"main", "https://" + kDomain + "/", ready_refused, gate_refused},
  };
  for (const auto& c : cases) {
    for (const std::string gate : {"pilmo_gate_open", "pilmo_gate_show"}) {
      Fixture f;
      auto window = f.app.add_window(c.label, c.url);
      // Hidden first, so that a visible window afterwards can only be the work of a command.
      window->update([](velka::headless::WindowState& s) { s.visible = false; });
      // Runs on the same hidden window before the gate command; where it is refused, it must leave
      // the window hidden as well.
      EXPECT_EQ(outcome(f.app.call("pilmo_app_ready", velka::Json::object(), c.label)), c.ready) << c.url;
      EXPECT_EQ(outcome(f.app.call(gate, velka::Json::object(), c.label)), c.gate) << gate << " " << c.url;
      // The gate shows the window only when it lets the call through.
      EXPECT_EQ(window->state().visible, c.gate == "ok null") << gate << " " << c.url;
    }
  }
}

TEST(OwnPageCommands, RefuseAnotherDocumentWhileTheWindowShowsThePanel) {
  const std::string second = std::string(build_settings::kSecondHost);
  // The window is the same correct one in every round; only the calling document differs, from
  // another host to a subdomain, an origin without address and a local page.
  for (const velka::CallerOrigin& caller : {velka::CallerOrigin{false, "https://" + second},
                                            velka::CallerOrigin{false, "https://sub." + kDomain},
                                            velka::CallerOrigin{false, "null"}, velka::CallerOrigin{true, {}}}) {
    Fixture f;
    auto window = f.app.add_window("main", kPanelPage);
    window->update([](velka::headless::WindowState& s) { s.visible = false; });
    const std::string who = caller.local ? "local" : caller.address;
    // The fourth argument replaces the origin the app would otherwise take from the window.
    EXPECT_EQ(outcome(f.app.call("pilmo_app_ready", velka::Json::object(), "main", caller)),
              "error ready: not the application's own page") << who;
    for (const std::string gate : {"pilmo_gate_open", "pilmo_gate_show"})
      EXPECT_EQ(outcome(f.app.call(gate, velka::Json::object(), "main", caller)),
                "error gate: not the application's own page") << gate << " " << who;
    // Checked after all three refusals, so none of them may have shown the window.
    EXPECT_FALSE(window->state().visible) << who;
  }
}

TEST(OwnPageCommands, NeedACallingWindow) {
  Fixture f;
  for (const std::string name : {"pilmo_app_ready", "pilmo_gate_open"}) {
    // No window has been added, so the label leads nowhere; the error must still name the command.
    const auto reply = f.app.call(name, velka::Json::object(), "no-such-window");
    ASSERT_FALSE(reply) << name;
    EXPECT_NE(reply.error().message.find(name), std::string::npos) << reply.error().message;
  }
}

TEST(AppWindowAddress, NormalisedPanelHostAddressesOnly) {
  struct Case {
    std::string given;
    std::string result;  // the address passed on, or the error
  };
  // Accepted addresses come back in normal form: scheme and host in lower case, port 443 dropped
  // but 8443 kept, an empty path written as "/", a space as %20, and blanks at both ends removed.
  // The two errors differ in stage: "bad address" is for text that is not a complete address, such
  // as a bare path, and "foreign host refused" for one that can be read but is not https on the
  // panel's host.
  const std::vector<Case> cases = {
      {kPanelPage, "ok " + kPanelPage},
      {"https://" + upper(kHost) + "/app/tessel", "ok https://" + kHost + "/app/tessel"},
      {"HTTPS://" + kHost, "ok https://" + kHost + "/"},
      {"https://" + kHost + ":443/a", "ok https://" + kHost + "/a"},
      {"https://" + kHost + ":8443/a b", "ok https://" + kHost + ":8443/a%20b"},
      {"  https://" + kHost + "/trimmed  ", "ok https://" + kHost + "/trimmed"},
      {"", "error bad address"},
      {"not an address", "error bad address"},
      {"/app/tessel", "error bad address"},
      {"https://", "error bad address"},
      {"http://" + kHost + "/app/tessel", "error foreign host refused"},
      {"wss://" + kHost + "/", "error foreign host refused"},
      {"https://x" + kHost + "/", "error foreign host refused"},
      {"https://" + kHost + ".evil.example/", "error foreign host refused"},
      {"https://" + kDomain + "/app/tessel", "error foreign host refused"},
      {"mailto:someone@" + kHost, "error foreign host refused"},
  };
  for (const auto& c : cases) {
    const auto address = shell::app_window_address(c.given);
    EXPECT_EQ(address ? "ok " + *address : "error " + address.error().message, c.result) << "[" << c.given << "]";
  }
}

TEST(OpenAppWindow, ArgumentErrorsComeBeforeTheBody) {
  Fixture f;
  f.app.add_window("main", kPanelPage);
  // Missing, null, a number and a key in the wrong case all count as no usable "url". Each error
  // must name both the command and the argument.
  for (const auto& args : {velka::Json::object(), velka::Json{{"url", nullptr}}, velka::Json{{"url", 5}},
                           velka::Json{{"URL", kPanelPage}}}) {
    const auto reply = f.app.call("pilmo_open_app_window", args);
    ASSERT_FALSE(reply) << args.dump();
    EXPECT_NE(reply.error().message.find("pilmo_open_app_window"), std::string::npos) << reply.error().message;
    EXPECT_NE(reply.error().message.find("url"), std::string::npos) << reply.error().message;
  }
  // The same two characters sent as raw bytes are not taken for a JSON object, so the argument is
  // missing here too.
  const auto raw = f.app.call_bytes("pilmo_open_app_window", {'{', '}'});
  ASSERT_FALSE(raw);
  EXPECT_NE(raw.error().message.find("url"), std::string::npos) << raw.error().message;
  // Refusals answer with their own texts through the handler.
  EXPECT_EQ(outcome(f.app.call("pilmo_open_app_window", {{"url", "http://" + kHost + "/"}})),
            "error foreign host refused");
  // An empty text is a valid argument and gets as far as the address check, which refuses it; the
  // extra key is ignored.
  EXPECT_EQ(outcome(f.app.call("pilmo_open_app_window", {{"url", ""}, {"extra", true}})), "error bad address");
}

}  // namespace
