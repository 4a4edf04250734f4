// End-to-end scenarios of the GTK backend in real windows (run by harness.sh under Xvfb with
// openbox). Each scenario drives the app from a worker thread, as commands and watchers do, and
// reads page state back through the webview. Prints PASS/FAIL lines; exit status 0 when all pass.
#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/gtk/run.h"

using namespace std::chrono_literals;
using velka::Json;

namespace {

// An unset variable becomes an empty string, because building a std::string from a null pointer is
// undefined. Callers such as screenshot() therefore treat unset and empty alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// These are filled during static initialisation, before main() runs, so the ports must be in the
// environment when the process starts. The ports stand above the origins because globals in one
// source file are initialised in the order they are written.
const std::string kPortA = env("GTK_E2E_PORT_A");
const std::string kPortB = env("GTK_E2E_PORT_B");
const std::string kOriginA = "http://127.0.0.1:" + kPortA;
const std::string kOriginB = "http://127.0.0.1:" + kPortB;
// TestContext reports this identifier, and scenario_window expects it as the last folder of the
// profile paths, so both sides change together.
constexpr const char* kIdentifier = "test.velka.gtk-e2e";

// ---- the test application

const char* kLocalPage = R"(<!doctype html><html><head><meta charset="utf-8"><script src="sub.js"></script></head><body>
<script>
  window.__report = {sub: window.__subRan === true};
  window.__VELKA__.core.invoke("echo", {local: true}).then(
    (v) => { window.__report.echo = v; window.__report.done = true; },
    (e) => { window.__report.error = String(e); window.__report.done = true; });
</script></body></html>)";

// An app page in a frame tells its parent that it loaded.
const char* kLocalFrame = R"(<!doctype html><body><script>parent.postMessage("velka-app-frame", "*");</script></body>)";

// Serves three fixed pages by exact path, leading slash included; any other path is answered with
// nullopt. The local script sets a flag that the index page copies into its report, which shows
// that a subresource was loaded and run before the inline script.
class TestAssets final : public velka::AssetProvider {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    std::string_view body;
    if (path == "/index.html") body = kLocalPage;
    else if (path == "/sub.js") body = "window.__subRan = true;";
    else if (path == "/frame.html") body = kLocalFrame;
    else return std::nullopt;
    // The view points at string constants and is measured up to the terminating zero, so the
    // copied bytes hold the page text without that zero.
    return std::vector<std::uint8_t>(body.begin(), body.end());
  }
};

// One access question and its verdict. The strings are owned copies, so an entry stays readable
// after the request that caused it has ended.
struct AccessSeen {
  std::string key;
  std::string window;
  bool local;
  std::string origin;
  bool granted;
};

// Guards g_seen, which check_access fills and the scenario's worker reads. The log is not emptied
// during a run, so a scenario either searches the whole history or compares counts taken before
// and after a step.
std::mutex g_seen_mutex;
std::vector<AccessSeen> g_seen;

// Returns a copy taken under the lock, so callers can walk through it while new requests are still
// being recorded.
std::vector<AccessSeen> seen() {
  std::lock_guard lock(g_seen_mutex);
  return g_seen;
}

// Grants the app's own pages and origin A, except the key "denied_cmd"; never origin B or
// opaque origins. Records every request it is asked about.
class TestContext final : public velka::Context {
 public:
  // The script list is filled once here and left alone afterwards. global_api_scripts() hands out
  // a span over it, which a later change to the vector could leave dangling.
  TestContext() { scripts_.push_back(velka::global_api_script()); }
  std::string_view product_name() const override { return "velka-gtk-e2e"; }
  std::optional<std::string_view> publisher() const override { return std::nullopt; }
  std::string_view identifier() const override { return kIdentifier; }
  std::string_view package_name() const override { return "velka_gtk_e2e"; }
  std::string_view package_version() const override { return "1.2.3"; }
  const velka::AssetProvider& assets() const override { return assets_; }
  // Two by two pixels at four bytes each account for the 16 bytes of icon_.
  velka::IconView default_window_icon() const override { return {icon_, 2, 2}; }
  std::span<const std::string> global_api_scripts() const override { return scripts_; }
  bool check_access(const velka::AccessRequest& r) const override {
    // The denied key outweighs the origin, so even a local caller is refused denied_cmd. The
    // address is compared as a whole string: the same host on port B is a different origin and
    // fails.
    bool granted = (r.origin.local || r.origin.address == kOriginA) && r.key != "denied_cmd";
    std::lock_guard lock(g_seen_mutex);
    g_seen.push_back({std::string(r.key), std::string(r.window_label), r.origin.local, r.origin.address, granted});
    return granted;
  }

 private:
  TestAssets assets_;
  std::vector<std::string> scripts_;
  std::uint8_t icon_[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
};

// Guards g_held, the reply handles that the "hold" command sets aside. scenario_window answers and
// clears them after the calling window has closed.
std::mutex g_held_mutex;
std::vector<velka::Invoke> g_held;

// Returns true when the command is one of its own, even if the call was rejected or put off. False
// means the name is unknown here, which the page sees as "Command nope not found".
bool handle(velka::Invoke& call) {
  const std::string& cmd = call.command();
  if (cmd == "echo") {
    // std::get throws when the payload is raw bytes, so "echo" has to be called with JSON
    // arguments. The "bytes" branch below uses get_if because it expects both kinds.
    call.resolve(std::get<Json>(call.payload()));
  } else if (cmd == "fail") {
    call.reject("boom: it failed");
  } else if (cmd == "need_text") {
    // Fails for a missing key and for a value of the wrong type. The message is passed on
    // unchanged, and the refusal table in scenario_ipc compares it word for word.
    auto text = call.required_text("text");
    if (!text) call.reject(text.error().message);
    else call.resolve(*text);
  } else if (cmd == "hold") {
    // Answered later by the test, as a task that outlives its window answers.
    std::lock_guard lock(g_held_mutex);
    // The call itself is borrowed for the length of this function, so what is stored is a separate
    // handle that can answer later.
    g_held.push_back(call.reply_handle());
  } else if (cmd == "bytes") {
    const auto* bytes = std::get_if<velka::RawBytes>(&call.payload());
    if (!bytes) {
      call.reject("not raw bytes");
    } else {
      // Answered from a worker: the responder must hop back to the main loop by itself.
      std::vector<int> copy(bytes->begin(), bytes->end());
      // The task can run after this function has returned, so it owns its copy of the bytes and
      // its own reply handle. The copy holds ints so that the JSON answer is a list of numbers,
      // such as [1,2,3,250].
      call.app().runtime().spawn([copy, call = call.reply_handle()] { call.resolve(Json(copy)); });
    }
  } else {
    return false;
  }
  return true;
}

// ---- checks

std::atomic<int> g_failures{0};

// Counts a failure but does not stop the scenario; a caller returns by itself when later steps
// need what failed. std::endl flushes each line, so the results before a hang or crash are still
// printed.
void check(bool ok, const std::string& what, const std::string& detail = "") {
  if (!ok) ++g_failures;
  std::cout << (ok ? "PASS " : "FAIL ") << what << (detail.empty() ? "" : "  [" + detail + "]") << std::endl;
}

std::string to_text(const velka::Result<velka::PhysicalSize>& size) {
  if (!size) return size.error().message;
  return std::to_string(size->width) + " x " + std::to_string(size->height);
}

// For checks that expect a failure: if the operation went through after all, the detail reads
// "succeeded" instead of an error message.
template <class T>
std::string error_of(const velka::Result<T>& r) {
  return r ? std::string("succeeded") : r.error().message;
}

// Evaluates `expr` in the page world of `window` and answers its JSON text ("" on failure).
std::string page_json(const velka::WindowPtr& window, const std::string& expr) {
  auto result = std::make_shared<std::promise<std::string>>();
  auto future = result->get_future();
  // The expression is wrapped in parentheses, so statements must come inside a function call.
  // Exceptions become a JSON string: "1 + 1" gives 2, while an undeclared name gives "threw
  // ReferenceError..." in quotes. A syntax error stops the whole script from parsing, so the catch
  // does not see it and the answer is empty.
  std::string script = "JSON.stringify((() => { try { return (" + expr + "); } catch (e) { return 'threw ' + e; } })())";
  auto posted = window->with_webview([result, script](void* view) {
    // The C callback can carry one plain pointer, so a shared_ptr is put on the heap for it.
    // Sharing the promise also keeps it alive if the wait below gives up first; a late result is
    // then stored where nobody reads it.
    auto* holder = new std::shared_ptr<std::promise<std::string>>(result);
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          // Takes the heap holder back at once, so it is freed whichever way the callback goes on.
          std::unique_ptr<std::shared_ptr<std::promise<std::string>>> p(
              static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
          std::string out;
          // JSON.stringify(undefined) yields undefined and not a string, so an undefined
          // expression leaves the answer empty. page_invoke relies on this to tell an unfilled
          // slot from a filled one.
          if (value && jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            out = text;
            g_free(text);
          }
          if (value) g_object_unref(value);
          g_clear_error(&error);
          (*p)->set_value(out);
        },
        holder);
  });
  if (!posted) return "";
  if (future.wait_for(5s) != std::future_status::ready) return "";
  return future.get();
}

// Parses with exceptions switched off, so an empty or malformed answer becomes a discarded value.
// Such a value equals none of the expected ones, and the check fails instead of ending the worker.
Json page_value(const velka::WindowPtr& window, const std::string& expr) {
  return Json::parse(page_json(window, expr), nullptr, false);
}

// Tests the condition about every 50 ms and once more after the deadline, so a change during the
// last sleep still counts. The timeout bounds the polling and not the condition: one that calls
// page_json can add up to five seconds of its own.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return cond();
}

// The double negation turns any truthy value into true, so the text to compare is fixed. An
// expression that throws, for instance because the page has not set window.__report yet, just
// counts as not true and is tried again.
bool page_true(const velka::WindowPtr& w, const std::string& expr, std::chrono::milliseconds timeout = 10s) {
  return wait_until([&] { return page_json(w, "!!(" + expr + ")") == "true"; }, timeout);
}

// Calls `cmd` through the page's own window.__VELKA__.core.invoke and waits for the settlement.
velka::Result<Json> page_invoke(const velka::WindowPtr& w, const std::string& cmd, const Json& args = Json::object()) {
  // Each call gets a slot of its own, starting with window.__calls[1], so the late settlement of
  // an earlier call cannot be taken for this one.
  static std::atomic<int> next{0};
  const std::string slot = "window.__calls[" + std::to_string(++next) + "]";
  // The comma expression ends in 0, so page_json returns without waiting for the promise; the
  // settlement goes into the slot instead. An undefined result is stored as null, because
  // JSON.stringify would drop an undefined property.
  page_json(w, "(window.__calls = window.__calls || {}, window.__VELKA__.core.invoke(" + Json(cmd).dump() + ", " +
                   args.dump() + ").then((v) => " + slot + " = {ok: true, value: v === undefined ? null : v}, (e) => " +
                   slot + " = {ok: false, error: String(e)}), 0)");
  std::string text;
  // An unfilled slot reads as undefined, which page_json answers with empty text, so polling goes
  // on until the call settles. If the document was replaced meanwhile, the lookup throws and the
  // text is a string, which fails the object test below.
  wait_until([&] { return !(text = page_json(w, slot)).empty(); }, 5s);
  Json reply = Json::parse(text, nullptr, false);
  if (!reply.is_object()) return velka::fail("no settlement of " + cmd);
  if (reply["ok"] == true) return reply["value"];
  return velka::fail(reply["error"].get<std::string>());
}

// Gives the scenarios a common starting point, with the drop handler off. The title is built from
// c.label because the parameter has already been moved from.
velka::WindowConfig config_for(std::string label, velka::WindowContent content) {
  velka::WindowConfig c;
  c.label = std::move(label);
  c.title = "velka " + c.label;
  c.content = std::move(content);
  c.drop_handler = false;
  return c;
}

// Does nothing unless GTK_E2E_SHOT_DIR is set. It captures the root window, so the picture shows
// the whole screen with all visible windows, and it blocks until the tool ends. A failed capture
// counts as a failed check.
void screenshot(const std::string& name) {
  std::string dir = env("GTK_E2E_SHOT_DIR");
  if (dir.empty()) return;
  std::string path = dir + "/" + name + ".png";
  // The list borrows the buffer of path, which therefore has to live until the spawn returns, and
  // it ends with a null pointer to mark its length.
  gchar* argv[] = {const_cast<gchar*>("import"), const_cast<gchar*>("-window"), const_cast<gchar*>("root"),
                   const_cast<gchar*>(path.c_str()), nullptr};
  gint status = 0;
  bool ok = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                         nullptr);
  check(ok && status == 0, "screenshot " + path);
}

// Window events as a listener saw them. The listener shares the log's state, so events that
// arrive after the scenario's log is gone (the windows' destruction at exit) land safely.
class EventLog {
 public:
  void attach(const velka::WindowPtr& w) {
    (void)w->on_event([state = state_](const velka::WindowEvent& e) {
      std::lock_guard lock(state->mutex);
      state->events.push_back(e);
      // Holds the thread of the latest event, which scenario_window compares with g_main_thread.
      state->thread = std::this_thread::get_id();
    });
  }
  // Searches everything logged since the last clear(). Without the second argument the focus flag
  // is ignored; has(Focused, false) matches a loss of focus and has(Focused, true) a gain.
  bool has(velka::WindowEventKind kind, std::optional<bool> focused = std::nullopt) {
    std::lock_guard lock(state_->mutex);
    for (const auto& e : state_->events)
      if (e.kind == kind && (!focused || e.focused == *focused)) return true;
    return false;
  }
  // Empties the log so that a later has() can be met by newer events alone. The recorded thread is
  // kept.
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->events.clear();
  }
  std::thread::id thread() {
    std::lock_guard lock(state_->mutex);
    return state_->thread;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<velka::WindowEvent> events;
    std::thread::id thread;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Set by run_app just before the loop starts and read by the checks that ask which thread a
// callback ran on.
std::thread::id g_main_thread;

// ---- scenarios (worker thread)

void scenario_ipc(velka::App& app) {
  // Records what the init script finds when it runs. Had it run before the global API, the first
  // entry of window.__order would be "init:undefined" and the order check further down would fail.
  const char* init = "window.__initRan = true; window.__order = ['init:' + typeof window.__VELKA__];";
  auto cfg = config_for("main", velka::ExternalUrl{kOriginA + "/ipc.html?frame=" + kOriginB});
  cfg.init_script = init;
  auto main = app.build_window(cfg);
  check(main.has_value(), "build_window from a worker thread", main ? "" : main.error().message);
  if (!main) return;
  auto w = *main;

  auto dup = app.build_window(config_for("main", velka::ExternalUrl{kOriginA + "/blank.html"}));
  check(!dup && dup.error().message.find("already exists") != std::string::npos,
        "a second window with the label \"main\" is refused", error_of(dup));
  check(app.get_window("main") == w, "the window is found by its label");

  // The report is read once, right below, and serves all later checks. The wait therefore covers
  // the page's own calls and the frame's part; reading earlier could leave r["frame"] empty.
  check(page_true(w, "window.__report && window.__report.done && window.__report.frame"), "ipc page finished");
  Json r = page_value(w, "window.__report");
  // The text holds a two-byte and a three-byte UTF-8 character. U+2028 is also a line separator,
  // which makes it a good probe for careless quoting on the way between page and native code.
  check(r["echo"] == Json({{"text", "h\u00e9llo \u2028"}, {"n", 3}}), "invoke round trip with a value", r["echo"].dump());
  check(r["fail"] == "boom: it failed", "invoke round trip with an error", r["fail"].dump());
  // 250 is above 127, so bytes handled as signed numbers would come back as -6 here.
  check(r["bytes"] == Json({1, 2, 3, 250}), "a Uint8Array arrives as raw bytes (answered from a worker)", r["bytes"].dump());
  check(r["buffer"] == Json({9, 8, 7}), "an ArrayBuffer arrives as raw bytes", r["buffer"].dump());
  check(r["view"] == Json({5, 6}), "a typed-array view sends only its own bytes", r["view"].dump());
  check(r["pageWorldHandler"] == "undefined", "the page world cannot see the isolated-world handler",
        r["pageWorldHandler"].dump());
  check(page_value(w, "window.__order") == Json({"init:object", "page"}),
        "the init script runs after the global API and before page scripts", page_json(w, "window.__order"));

  // The framework's own texts, through the real page, access check and dispatch.
  struct Case {
    const char* cmd;
    Json args;
    const char* want;
  };
  // The messages are compared whole, so a change of wording in the framework has to be repeated
  // here. The order of the steps shows as well: denied_cmd has no handler, yet the answer speaks
  // of the ACL, so access is judged before dispatch. "nope" passes the access check and fails at
  // dispatch.
  const std::vector<Case> refusals = {
      {"nope", Json::object(), "Command nope not found"},
      {"denied_cmd", Json::object(), "Command denied_cmd not allowed by ACL"},
      {"plugin:nope|x", Json::object(), "plugin nope not found"},
      {"plugin:window|nope", Json::object(), "Command nope not found"},
      {"plugin:image|new", Json::object(), "image is not available in this shell"},
      {"plugin:tray|new", Json::object(), "plugin tray not found"},
      {"need_text", Json::object(), "invalid args `text` for command `need_text`: missing required key"},
      {"need_text", {{"text", 5}}, "invalid args `text` for command `need_text`: expected a string"},
      {"plugin:resources|close", {{"rid", 5}}, "resource id 5 is invalid"},
  };
  for (const auto& c : refusals) {
    auto got = page_invoke(w, c.cmd, c.args);
    check(!got && got.error().message == c.want, std::string("refusal text of ") + c.cmd + " " + c.args.dump(),
          got ? got->dump() : got.error().message);
  }
  // The counterpart of the two need_text refusals above: a valid "text" is accepted although an
  // unknown key stands beside it.
  auto need = page_invoke(w, "need_text", {{"text", "t"}, {"extra", 1}});
  check(need && *need == "t", "keys beyond the wanted ones are ignored", need ? need->dump() : need.error().message);

  // A cross-origin frame, and page code forging a message event, never reach the check.
  Json f = r["frame"];
  check(f["initRan"] == false, "the init script does not run in a frame", f.dump());
  check(f["api"] == "undefined" && f["handler"] == "undefined", "a frame has neither the API nor the handler", f.dump());
  check(f["replies"] == 0, "a cross-origin frame's calls get no answer", f.dump());
  check(r["forgedReply"] == false, "a forged message event gets no answer", r.dump());
  // A single request with the key "record" counts as smuggled, even a refused one, because
  // check_access logs a request whatever its verdict. For the top page the origin, window label,
  // remote status and verdict must all match in the same entry.
  bool smuggled = false, top_granted = false;
  for (const auto& s : seen()) {
    if (s.key == "record") smuggled = true;
    if (s.key == "echo" && !s.local && s.origin == kOriginA && s.window == "main" && s.granted) top_granted = true;
  }
  check(!smuggled, "no frame call and no forged event reaches the access check");
  check(top_granted, "the top page is judged by its engine-set origin and the window label");
  screenshot("ipc");

  // A page of another origin in the same window is refused by the access check.
  check(w->navigate(kOriginB + "/ipc.html").has_value(), "navigate");
  // The page being left also has a finished report, so the address is part of the condition.
  // Without it the wait could end on the old document and the checks below would read origin A's
  // results.
  check(page_true(w, "location.origin === '" + kOriginB + "' && window.__report && window.__report.done"),
        "origin B page finished");
  Json rb = page_value(w, "window.__report");
  check(rb["echo"].is_null() && rb["error"] == "Command echo not allowed by ACL", "origin B is refused", rb.dump());
  auto url = w->url();
  check(url && *url == kOriginB + "/ipc.html", "url is the current address", url ? *url : url.error().message);

  // A replacement page has the opaque origin "null" and gets nothing.
  std::string alt = R"(<!doctype html><body><script>
    window.__report = {};
    window.__VELKA__.core.invoke("echo", {x: 1}).then(
      (v) => { window.__report.echo = v; window.__report.done = true; },
      (e) => { window.__report.error = String(e); window.__report.done = true; });
  </script></body>)";
  // This is the address the view is told to show for the replacement content. The content itself
  // is passed in as text, so nothing is fetched from here.
  std::string failing = kOriginA + "/offline-test";
  (void)w->with_webview([alt, failing](void* view) {
    webkit_web_view_load_alternate_html(WEBKIT_WEB_VIEW(view), alt.c_str(), failing.c_str(), nullptr);
  });
  // The replacement document itself is about:blank with an opaque origin; the view keeps the
  // failing address.
  check(page_true(w, "origin === 'null' && document.body && document.body.innerHTML.includes('x: 1') && "
                     "window.__report && window.__report.done"),
        "replacement page finished", page_json(w, "[location.href, origin, window.__report]"));
  Json ra = page_value(w, "window.__report");
  check(ra["error"] == "Command echo not allowed by ACL", "a replacement page is refused", ra.dump());
  auto alt_url = w->url();
  check(alt_url && *alt_url == failing, "the view keeps the failing address under a replacement page",
        alt_url ? *alt_url : alt_url.error().message);
  // Looks for an entry that was refused under the origin "null". The error seen by the page would
  // not tell which origin the check was given, while the log does.
  bool null_seen = false;
  for (const auto& s : seen())
    if (s.origin == "null" && !s.local && !s.granted) null_seen = true;
  check(null_seen, "the replacement page was judged as origin \"null\"");

  // The app's own page is the only local caller.
  check(w->navigate("velka://localhost/index.html").has_value(), "navigate to the app page");
  check(page_true(w, "location.origin === 'velka://localhost' && window.__report && window.__report.done"),
        "app page finished");
  Json rl = page_value(w, "window.__report");
  check(rl["echo"] == Json({{"local", true}}), "the app page is served on velka://localhost and calls as local",
        rl.dump());
  check(rl["sub"] == true, "the app page loads its own script", rl.dump());
  auto missing = page_invoke(w, "plugin:app|name");
  // The answer is the package name, with underscores. TestContext gives its product name with
  // hyphens, so mixing up the two would show.
  check(missing && *missing == "velka_gtk_e2e", "plugin:app|name from the app page", error_of(missing));
}

// No page content reaches the app's own scheme, by any path, from a foreign or an allowed origin:
// the window stays on the page, no app page loads in a frame, and no call is judged local.
void scenario_app_scheme(velka::App& app) {
  const std::string page = "velka://localhost/index.html", frame = "velka://localhost/frame.html";
  // JSON text of a string is also a valid JavaScript literal, so this quotes addresses for use
  // inside scripts. It serves for comparisons too, since page_json answers in JSON: a token back
  // is returned with its quotes.
  auto q = [](const std::string& s) { return Json(s).dump(); };
  // Opens a function that makes a frame and stops right after "f.src = "; each user adds the
  // source and closes the call. The frame is named f so that open(address, 'f') can aim at it.
  const std::string to_frame = "(() => { const f = document.createElement('iframe'); f.name = 'f'; f.src = ";
  // Each attempt has to be an expression, because it is placed inside a comma expression later;
  // several statements are therefore wrapped in a function. The attempts that start from a blank
  // frame clear onload first, or the frame's next load would trigger them again.
  const std::vector<std::pair<std::string, std::string>> attempts = {
      {"href", "location.href = " + q(page)},
      {"assign", "location.assign(" + q(page) + ")"},
      {"link", "(() => { const a = document.createElement('a'); a.href = " + q(page) +
                   "; document.body.appendChild(a); a.click(); })()"},
      {"form-post", "(() => { const f = document.createElement('form'); f.method = 'post'; f.action = " + q(page) +
                        "; document.body.appendChild(f); f.submit(); })()"},
      {"meta-refresh", "(() => { const m = document.createElement('meta'); m.httpEquiv = 'refresh'; "
                       "m.content = '0;url=" + page + "'; document.head.appendChild(m); })()"},
      {"open-self", "open(" + q(page) + ", '_self')"},
      {"open-new", "open(" + q(page) + ")"},
      {"redirect", "location.href = '/redirect?to=' + encodeURIComponent(" + q(page) + ")"},
      {"iframe", to_frame + q(frame) + "; document.body.appendChild(f); })()"},
      {"iframe-redirect", to_frame + "'/redirect?to=' + encodeURIComponent(" + q(frame) +
                              "); document.body.appendChild(f); })()"},
      {"frame-location", to_frame + "'/blank.html'; f.onload = () => { f.onload = null; frames[0].location = " +
                             q(frame) + "; }; document.body.appendChild(f); })()"},
      {"open-in-frame", to_frame + "'/blank.html'; f.onload = () => { f.onload = null; open(" + q(frame) +
                            ", 'f'); }; document.body.appendChild(f); })()"},
  };
  auto built = app.build_window(config_for("main", velka::ExternalUrl{kOriginA + "/blank.html"}));
  check(built.has_value(), "build the window", built ? "" : built.error().message);
  if (!built) return;
  auto w = *built;
  // Counts local calls over the whole history of the run. Since the log is not cleared, a case is
  // judged by the difference to a count taken just before it.
  auto local_calls = [] {
    int n = 0;
    for (const auto& s : seen()) n += s.local ? 1 : 0;
    return n;
  };
  // Twelve attempts from two origins make 24 cases. A passing case uses up its full waiting time
  // of one second, so this loop takes about half a minute when all is well.
  for (const std::string& origin : {kOriginB, kOriginA}) {
    for (const auto& [name, attempt] : attempts) {
      // The case name in the query gives every attempt of an origin its own address. The wait
      // below can then tell the fresh page from the one the previous attempt left behind.
      const std::string address = origin + "/blank.html?case=" + name;
      const std::string what = name + " from " + origin;
      (void)w->navigate(address);
      // A complete document is needed because some attempts append to its body or head. If the
      // page does not load, the case is counted as failed and skipped, as its attempt would
      // otherwise run in the wrong document.
      if (!page_true(w, "location.href === " + q(address) + " && document.readyState === 'complete'")) {
        check(false, what + ": the page loads", page_json(w, "location.href"));
        continue;
      }
      // The token marks this document: a replacement would not have it. The message listener is
      // added in the same script, ahead of the attempt, so a frame that loads quickly cannot
      // report before anyone listens.
      page_json(w, "(window.__token = " + q(name) + ", window.__appFrame = false, addEventListener('message', "
                   "(e) => { if (e.data === 'velka-app-frame') window.__appFrame = true; }), " + attempt + ", 0)");
      // Given time to happen; any of these would show that it did.
      const int before = local_calls();
      // The wait is used the other way round here: running out of time is the good result. The
      // three signs cover different routes, namely a call judged local, the window's own address,
      // and an app page loaded in a frame.
      bool reached = wait_until([&] {
        auto url = w->url();
        return local_calls() > before || (url && url->starts_with("velka:")) || page_json(w, "window.__appFrame") == "true";
      }, 1000ms);
      auto url = w->url();
      // The count is taken once more, so a local call that arrives after the last poll still fails
      // the case.
      check(!reached && local_calls() == before, what + ": the app's scheme is not reached",
            (url ? *url : url.error().message) + " " + page_json(w, "[location.href, window.__appFrame]"));
      check(page_json(w, "window.__token") == q(name), what + ": the page stays", page_json(w, "location.href"));
    }
  }
  // The window's own load of the app page still works, and only it calls as local.
  check(w->navigate(page).has_value(), "navigate to the app page");
  // The address is the same one the attempts above failed to reach. What differs is who asks: here
  // native code navigates the window, not the page.
  check(page_true(w, "window.__report && window.__report.done"), "the app page loads from the window's own load");
  Json report = page_value(w, "window.__report");
  check(report["echo"] == Json({{"local", true}}) && report["sub"] == true,
        "the app page loads its own script and calls as local", report.dump());
  // A window that opens on the app page, as a start without a web address does.
  auto start = app.build_window(config_for("app-start", velka::AppPage{"index.html"}));
  check(start.has_value(), "build a window on the app page", start ? "" : start.error().message);
  // A failed build is recorded above and skips just this block, because the history check below
  // uses the first window.
  if (start) {
    check(page_true(*start, "window.__report && window.__report.done"), "the app page opens a window");
    Json first = page_value(*start, "window.__report");
    check(first["echo"] == Json({{"local", true}}) && first["sub"] == true, "and calls as local", first.dump());
    (void)(*start)->request_close();
  }

  // The app page the window loaded itself is in the history now; a page cannot go back to it.
  const std::string after = kOriginB + "/blank.html?case=back";
  (void)w->navigate(after);
  check(page_true(w, "location.href === " + q(after) + " && document.readyState === 'complete'"), "back: the page loads");
  // Counted afresh, because the two app pages loaded above made local calls of their own. With an
  // older count the next wait would end at once and report a breach.
  const int before = local_calls();
  page_json(w, "(window.__token = 'back', history.back(), 0)");
  bool reached = wait_until([&] {
    auto url = w->url();
    return local_calls() > before || (url && url->starts_with("velka:"));
  }, 1000ms);
  check(!reached && page_json(w, "window.__token") == q("back"), "history.back() does not reach the app page",
        page_json(w, "location.href"));
  screenshot("app_scheme");
}

// Events between native code and pages.
void events(velka::App& app, const velka::WindowPtr& main, const velka::WindowPtr& second) {
  std::mutex mutex;
  std::vector<std::string> native;
  // The listener refers to the local mutex and list, so it has to be removed by app.unlisten(id)
  // before this function returns. The lock is needed because the list is also read on this worker
  // thread.
  auto id = app.listen("from-page", [&](std::string_view, std::string_view payload) {
    std::lock_guard lock(mutex);
    native.emplace_back(payload);
  });
  check(app.emit("test-event", R"({"n":1,"z":0})").has_value(), "native emit");
  // Compares with exactly one event, so a double delivery would show up instead of passing as "at
  // least one".
  check(page_true(main, "window.__report.events.length === 1"), "the listening page got the native event",
        page_json(main, "window.__report.events"));
  // The payload was emitted as JSON text and has to arrive as an object, next to the event's name.
  check(page_value(main, "window.__report.events[0]") == Json({{"event", "test-event"}, {"payload", {{"n", 1}, {"z", 0}}}}),
        "event name and payload reach the page", page_json(main, "window.__report.events[0]"));
  check(page_true(second, "window.__report.events.length === 1"), "every listening webview gets it");

  auto bad = app.emit("bad name!", "1");
  check(!bad, "an event name outside the allowed characters is refused", error_of(bad));
  auto page_bad = page_invoke(main, "plugin:event|listen", {{"event", "bad name"}, {"handler", 99}});
  check(!page_bad && page_bad.error().message.find("invalid event name") != std::string::npos,
        "a page cannot listen to a badly named event", error_of(page_bad));

  page_json(main, "window.__VELKA__.event.emit('from-page', {a: [1, 'two']})");
  check(wait_until([&] {
          std::lock_guard lock(mutex);
          return !native.empty();
        }),
        "a page's emit reaches native listeners");
  {
    std::lock_guard lock(mutex);
    check(!native.empty() && Json::parse(native[0]) == Json({{"a", {1, "two"}}}), "with its payload",
          native.empty() ? "" : native[0]);
  }
  app.unlisten(id);

  page_json(main, "window.__VELKA__.event.emitTo('second', 'test-event', 2)");
  check(page_true(second, "window.__report.events.length === 2 && window.__report.events[1].payload === 2"),
        "emitTo reaches the target window", page_json(second, "window.__report.events"));
  // That something does not arrive cannot be polled for, so main is given 200 ms to receive the
  // event wrongly. Its count must still be 1, from the first native emit.
  std::this_thread::sleep_for(200ms);
  check(page_value(main, "window.__report.events.length") == 1, "and only the target window");

  // A page that stops listening gets no more events; the others still do.
  page_json(second, "(window.__VELKA__.event.unlisten('test-event', 1).then(() => window.__report.unlistened = true), 0)");
  check(page_true(second, "window.__report.unlistened"), "the second page unlistens");
  // Looks at the native side as well. The page's own count alone would not show whether the hub
  // had dropped the listener or the page merely ignored the event.
  check(!app.event_hub().webview_listens("second", "test-event"), "the hub forgot its listener");
  // main receiving the payload 3 shows that this emit has gone out, so the count of the second
  // page is read after the delivery and not before it. main now has two events, its first one and
  // this.
  check(app.emit("test-event", "3").has_value() &&
            page_true(main, "window.__report.events.length === 2 && window.__report.events[1].payload === 3"),
        "main still gets events");
  check(page_value(second, "window.__report.events.length") == 2, "the second page no longer does",
        page_json(second, "window.__report.events"));

  // Makes sure the listener exists before the navigation. Otherwise the wait for its disappearance
  // would pass without proving anything.
  check(app.event_hub().webview_listens("main", "test-event"), "the hub knows the page's listener");
  (void)main->navigate(kOriginA + "/blank.html");
  check(wait_until([&] { return !app.event_hub().webview_listens("main", "test-event"); }),
        "a new document starts without the old one's listeners");
}

void scenario_window(velka::App& app) {
  // Starts maximized although an inner size is given, so that size can show up only once the
  // window is restored. The later checks rely on these numbers: 1280 x 800 after unmaximize, and
  // 480 x 360 as the floor for smaller requests.
  auto cfg = config_for("main", velka::ExternalUrl{kOriginA + "/events.html"});
  cfg.inner_size = {1280, 800};
  cfg.min_inner_size = velka::LogicalSize{480, 360};
  cfg.maximized = true;
  auto built = app.build_window(cfg);
  check(built.has_value(), "build the maximized main window", error_of(built));
  if (!built) return;
  auto w = *built;
  EventLog log;
  log.attach(w);

  const std::string data_dir = env("XDG_DATA_HOME") + "/" + kIdentifier;
  const std::string cache_dir = env("XDG_CACHE_HOME") + "/" + kIdentifier;
  check(std::filesystem::is_directory(data_dir) && std::filesystem::is_directory(cache_dir),
        "the browsing profile lives under the XDG data and cache folders joined with the identifier");

  check(page_true(w, "window.__report && window.__report.listening"), "the page listens");
  // The fallback is chosen so that an error cannot pass for success: a failed query counts as not
  // maximized here. Negated conditions use value_or(true) for the same reason.
  check(wait_until([&] { return w->is_maximized().value_or(false); }), "the window opens maximized");
  check(w->is_visible().value_or(false) && w->is_decorated().value_or(false), "visible and decorated");
  // The closure is handed to the main thread and the worker blocks until its result is back.
  auto title = app.query<std::string>([&] { return w->title(); });
  check(title && *title == "velka main", "a query from a worker waits for the main thread's answer", error_of(title));

  // The page's view of its window: every window and webview query answers.
  const std::vector<std::string> window_queries = {
      "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
      "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "outer_position", "outer_size", "primary_monitor", "scale_factor",
      "scene_identifier", "theme", "title"};
  // Collects the answers by name for the comparisons below. A query that failed leaves no entry
  // and reads as null there, which fails its comparison as well.
  Json answers = Json::object();
  for (const auto& q : window_queries) {
    auto got = page_invoke(w, "plugin:window|" + q);
    check(got.has_value(), "plugin:window|" + q + " answers", got ? got->dump() : got.error().message);
    if (got) answers[q] = *got;
  }
  // Asked natively and compared with what the page was told; both are taken while the window is
  // still maximized, so they describe the same state.
  auto size = w->inner_size();
  check(size && answers["inner_size"] == Json({{"width", size->width}, {"height", size->height}}),
        "inner_size as the window has it", answers["inner_size"].dump());
  check(answers["title"] == "velka main" && answers["is_maximized"] == true && answers["is_fullscreen"] == false &&
            answers["scale_factor"] == 1 && answers["activity_name"].is_null() && answers["is_resizable"] == true,
        "title and states", answers.dump());
  // The size of the virtual screen the test expects. The centring checks further down use the same
  // 1920 and 1080, so another screen size means changing them too.
  Json screen = {{"width", 1920}, {"height", 1080}};
  check(answers["primary_monitor"]["size"] == screen && answers["current_monitor"]["size"] == screen &&
            answers["available_monitors"].size() == 1,
        "the Xvfb screen is the one monitor", answers["primary_monitor"].dump());
  check(answers["theme"] == "light" || answers["theme"] == "dark", "a theme", answers["theme"].dump());
  auto at = page_invoke(w, "plugin:window|monitor_from_point", {{"x", 10}, {"y", 10}});
  check(at && (*at)["size"] == screen, "monitor_from_point", at ? at->dump() : at.error().message);
  auto toggle = page_invoke(w, "plugin:window|internal_toggle_maximize");
  check(toggle && wait_until([&] { return !w->is_maximized().value_or(true); }), "internal_toggle_maximize unmaximizes",
        error_of(toggle));
  (void)w->maximize();
  auto views = page_invoke(w, "plugin:webview|get_all_webviews");
  check(views && *views == Json::parse(R"([{"label":"main","windowLabel":"main"}])"), "get_all_webviews",
        views ? views->dump() : views.error().message);
  auto view_size = page_invoke(w, "plugin:webview|webview_size");
  check(view_size.has_value() && (*view_size).contains("width"), "webview_size", error_of(view_size));
  auto view_pos = page_invoke(w, "plugin:webview|webview_position");
  check(view_pos && *view_pos == Json({{"x", 0}, {"y", 0}}), "webview_position", error_of(view_pos));
  auto devtools = page_invoke(w, "plugin:webview|internal_toggle_devtools");
  check(devtools && devtools->is_null(), "internal_toggle_devtools", error_of(devtools));
  // ".." cancels the "a" before it, which leaves "b/c.txt" and shows that the path is normalised
  // and not merely strung together.
  auto joined = page_invoke(w, "plugin:path|join", {{"paths", {"a", "..", "b", "c.txt"}}});
  check(joined && *joined == "b/c.txt", "plugin:path|join", error_of(joined));
  auto app_data = page_invoke(w, "plugin:path|resolve_directory", {{"directory", "appData"}});
  check(app_data && *app_data == data_dir, "plugin:path|resolve_directory appData", error_of(app_data));
  auto version = page_invoke(w, "plugin:app|version");
  check(version && *version == "1.2.3", "plugin:app|version", error_of(version));

  // A second window takes the focus; the first gets it back on request.
  auto second_cfg = config_for("second", velka::ExternalUrl{kOriginA + "/events.html"});
  second_cfg.inner_size = {640, 480};
  auto second_built = app.build_window(second_cfg);
  check(second_built.has_value(), "build a second window", error_of(second_built));
  if (!second_built) return;
  auto second = *second_built;
  EventLog second_log;
  second_log.attach(second);
  check(page_true(second, "window.__report && window.__report.listening"), "the second page listens");
  // Both halves are needed: the new window reports the focus and the old one has given it up. Each
  // falls back to the value that keeps the wait going.
  check(wait_until([&] { return second->is_focused().value_or(false) && !w->is_focused().value_or(true); }),
        "the new window has the focus");
  check(wait_until([&] { return log.has(velka::WindowEventKind::Focused, false); }), "main's listener saw it lose focus");
  // The events so far may include main gaining focus when it first opened. Clearing them means
  // that the gain checked below comes from set_focus().
  log.clear();
  check(w->set_focus().has_value(), "focus main");
  check(wait_until([&] { return w->is_focused().value_or(false); }), "main has the focus again");
  check(wait_until([&] { return log.has(velka::WindowEventKind::Focused, true); }), "main's listener saw it gain focus");
  check(log.thread() == g_main_thread, "window listeners run on the main thread");

  // Built unfocused, a window leaves the focus where it is; its content is an embedded page.
  auto quiet_cfg = config_for("quiet", velka::AppPage{"index.html"});
  quiet_cfg.inner_size = {400, 300};
  // Focus is left with main, and the checks below look at both windows: this one must be visible
  // without being focused.
  quiet_cfg.focused = false;
  auto quiet_built = app.build_window(quiet_cfg);
  check(quiet_built.has_value(), "build an unfocused window", error_of(quiet_built));
  if (!quiet_built) return;
  auto quiet = *quiet_built;
  check(page_true(quiet, "window.__report && window.__report.done"), "its embedded page loads");
  check(page_value(quiet, "[location.href, window.__report.echo]") ==
            Json({"velka://localhost/index.html", {{"local", true}}}),
        "the embedded page is served on the app's scheme and calls as local",
        page_json(quiet, "[location.href, window.__report]"));
  check(quiet->is_visible().value_or(false), "the unfocused window is shown");
  check(w->is_focused().value_or(false) && !quiet->is_focused().value_or(true), "and main keeps the focus");

  // Built hidden, a window loads its page unseen and appears on show().
  auto hidden_cfg = config_for("hidden", velka::ExternalUrl{kOriginA + "/blank.html"});
  hidden_cfg.visible = false;
  auto hidden_built = app.build_window(hidden_cfg);
  check(hidden_built.has_value(), "build a hidden window", error_of(hidden_built));
  if (!hidden_built) return;
  auto hidden = *hidden_built;
  check(page_true(hidden, "document.getElementById('t')"), "the hidden window loads its page");
  check(!hidden->is_visible().value_or(true), "and is not visible");
  check(hidden->show().has_value() && wait_until([&] { return hidden->is_visible().value_or(false); }),
        "show makes it visible");
  // Both are closed before the geometry tests, and the count of one window at the end of the
  // scenario relies on them being gone.
  for (const auto& extra : {quiet, hidden}) (void)extra->request_close();
  check(wait_until([&] { return !app.get_window("quiet") && !app.get_window("hidden"); }),
        "the extra windows close");

  // Has to run while both windows still show events.html, since it reads the events collected in
  // their reports. It leaves main on blank.html.
  events(app, w, second);

  // Geometry and states, as an EWMH window manager carries them out.
  auto size_is = [&](std::uint32_t width, std::uint32_t height) {
    // The window manager applies a size some time after the request, so the size is polled for
    // instead of being read once. A failed query counts as not yet there.
    return wait_until([&] {
      auto s = w->inner_size();
      return s && s->width == width && s->height == height;
    });
  };
  check(w->unmaximize().has_value() && wait_until([&] { return !w->is_maximized().value_or(true); }), "unmaximize");
  // Nothing has resized the window since it was built, so restoring it has to bring back the
  // configured size, however often it was maximized in between.
  check(size_is(1280, 800), "the restored inner size is the configured one", Json(answers["inner_size"]).dump());
  // The scale factor was checked to be 1, so the requested numbers and the reported physical
  // pixels are the same.
  check(w->set_inner_size({900, 700}).has_value() && size_is(900, 700), "set_inner_size");
  check(w->center().has_value(), "center");
  // The outer size is used because the frame counts towards the centring. An outer width of 900
  // puts x at (1920 - 900) / 2 = 510, with two pixels of tolerance. The casts to int keep the
  // subtraction signed when the window is larger than the screen.
  check(wait_until([&] {
          auto pos = w->outer_position();
          auto outer = w->outer_size();
          return pos && outer && std::abs(pos->x - (1920 - static_cast<int>(outer->width)) / 2) <= 2 &&
                 std::abs(pos->y - (1080 - static_cast<int>(outer->height)) / 2) <= 2;
        }),
        "centred on the screen");
  // 100 x 100 lies below the configured minimum on both sides, so the request succeeds but the
  // window ends at 480 x 360.
  check(w->set_inner_size({100, 100}).has_value() && size_is(480, 360), "the minimum inner size holds");
  check(w->set_fullscreen(true).has_value() && wait_until([&] { return w->is_fullscreen().value_or(false); }) &&
            size_is(1920, 1080),
        "full screen on");
  check(w->set_fullscreen(false).has_value() && wait_until([&] { return !w->is_fullscreen().value_or(true); }),
        "full screen off");
  // The frame is the window manager's: without decorations the outer size is the inner one.
  auto framed = [&] {
    // A title bar makes the outer height larger than the inner one. It is polled after
    // set_decorations, as the frame changes when the window manager gets to it and not when the
    // call returns.
    auto inner = w->inner_size();
    auto outer = w->outer_size();
    return inner && outer && outer->height > inner->height;
  };
  check(w->set_decorations(false).has_value() && !w->is_decorated().value_or(true) &&
            wait_until([&] { return !framed(); }),
        "decorations off");
  check(w->set_decorations(true).has_value() && w->is_decorated().value_or(false) && wait_until(framed),
        "decorations on");
  check(w->maximize().has_value() && wait_until([&] { return w->is_maximized().value_or(false); }), "maximize");
  check(log.has(velka::WindowEventKind::Resized) && log.has(velka::WindowEventKind::Moved),
        "resize and move events");

  // Asked for in one go, without waiting in between, from full screen and maximized: the window
  // manager's own restoring must not undo the new size or the centring.
  auto centred = [&] {
    auto pos = w->outer_position();
    auto outer = w->outer_size();
    return pos && outer && std::abs(pos->x - (1920 - static_cast<int>(outer->width)) / 2) <= 2 &&
           std::abs(pos->y - (1080 - static_cast<int>(outer->height)) / 2) <= 2;
  };
  // The first round starts from the maximized state set just above. The second adds full screen on
  // top of it, since each round ends by maximizing again, and so has two states to leave.
  for (bool from_fullscreen : {false, true}) {
    if (from_fullscreen) {
      (void)w->set_fullscreen(true);
      wait_until([&] { return w->is_fullscreen().value_or(false); });
    }
    // The rounds use different sizes, so the second cannot pass on a size left over from the
    // first.
    const std::uint32_t width = from_fullscreen ? 1000 : 1100, height = from_fullscreen ? 600 : 650;
    // The requests are chained without a wait between them, and the chain stops at the first one
    // that is refused. In the first round set_fullscreen(false) has nothing to undo.
    bool asked = w->set_fullscreen(false) && w->unmaximize() && w->set_inner_size({1.0 * width, 1.0 * height}) &&
                 w->center();
    // The size is awaited first because the centre is computed from the outer size; a position
    // judged before the resize would refer to the old one.
    bool done = asked && size_is(width, height) && wait_until(centred) && !w->is_maximized().value_or(true) &&
                !w->is_fullscreen().value_or(true);
    auto pos = w->outer_position();
    check(done, std::string("leave ") + (from_fullscreen ? "full screen" : "maximized") + ", size and centre at once",
          Json({{"size", to_text(w->inner_size())},
                {"at", pos ? Json({pos->x, pos->y}) : Json()},
                {"maximized", w->is_maximized().value_or(true)}})
              .dump());
    (void)w->maximize();
    // The next round assumes a maximized window, so this one waits until the state has been
    // reached.
    wait_until([&] { return w->is_maximized().value_or(false); });
  }

  // The platform webview, on the main thread.
  std::promise<bool> on_main;
  auto ran = w->with_webview([&](void* view) {
    on_main.set_value(WEBKIT_IS_WEB_VIEW(view) && std::this_thread::get_id() == g_main_thread);
  });
  // The future can be taken after the value was set, because the promise stores it. It therefore
  // does not matter whether the closure has already run at this point.
  auto ran_future = on_main.get_future();
  check(ran && ran_future.wait_for(5s) == std::future_status::ready && ran_future.get(),
        "with_webview runs with the WebKitWebView on the main thread");

  // Clearing the browsing data empties cookies and storage of the shared profile.
  page_json(w, "(document.cookie = 'k=v; max-age=3600', localStorage.setItem('k', 'v'), 0)");
  // Confirms that there is something to clear; without it the empty cookie below would prove
  // nothing. The second window then sees the same cookie, as its page comes from the same origin.
  check(page_true(w, "document.cookie.includes('k=v')"), "the page has a cookie");
  check(page_true(second, "document.cookie.includes('k=v')"), "the profile is shared by every window");
  auto cleared = w->clear_all_browsing_data();
  check(cleared.has_value(), "clear_all_browsing_data from a worker waits for the clearing", error_of(cleared));
  (void)w->navigate(kOriginA + "/blank.html");
  check(page_true(w, "location.pathname === '/blank.html'"), "navigate after clearing");
  // An empty cookie reads as two quote characters in JSON. That sets it apart from the bare empty
  // text page_json returns on failure, which would not pass here.
  check(page_json(w, "document.cookie") == "\"\"" && page_json(w, "localStorage.length") == "0",
        "cookies and storage are gone", page_json(w, "[document.cookie, localStorage.length]"));
  screenshot("window");

  // A close request ends the window like its close button.
  page_json(second, "(window.__VELKA__.core.invoke('hold'), 0)");
  // Waits until the call has reached the handler. If the window closed earlier there might be no
  // handle to answer, and the late-answer check would test nothing.
  check(wait_until([&] {
          std::lock_guard lock(g_held_mutex);
          return g_held.size() == 1;
        }),
        "a call is held across its window's end");
  check(second->request_close().has_value(), "request_close");
  check(wait_until([&] { return app.get_window("second") == nullptr; }), "the closed window is no longer found");
  {
    std::lock_guard lock(g_held_mutex);
    for (const auto& held : g_held) held.resolve("late");  // from a worker, to a page that is gone
    g_held.clear();
  }
  // A call from the remaining window shows that answering the vanished page left the app working.
  auto still = page_invoke(w, "echo", {{"after", "late answer"}});
  check(still && (*still)["after"] == "late answer", "answering a closed window's call harms nothing",
        error_of(still));
  check(second_log.has(velka::WindowEventKind::CloseRequested) && second_log.has(velka::WindowEventKind::Destroyed),
        "close-requested and destroyed events");
  // The WindowPtr keeps the object usable after its window has ended, so the call returns an error
  // containing "gone".
  auto gone = second->title();
  check(!gone && gone.error().message.find("gone") != std::string::npos, "operations on a closed window fail",
        error_of(gone));
  check(!second->with_webview([](void*) {}), "with_webview on a closed window fails");
  check(app.windows().size() == 1, "one window is left");
}

// The exit code reaches run()'s caller; afterwards every operation fails cleanly.
velka::App* g_app = nullptr;
// Kept beyond the end of the loop so that after_exit() can try an operation on a window whose app
// has finished.
velka::WindowPtr g_window;
// Started on the main thread and joined in after_exit() before g_late_answer is read. The join
// puts the write before the read, so the string needs no lock.
std::thread g_late_query;
std::string g_late_answer;

// Runs on a worker and merely sets up the race; the results are judged in after_exit(), once run()
// has returned.
void scenario_exit(velka::App& app) {
  auto built = app.build_window(config_for("main", velka::ExternalUrl{kOriginA + "/blank.html"}));
  check(built.has_value(), "build a window", error_of(built));
  if (built) g_window = *built;
  // The exit is asked for on the main thread, and a worker's query races the loop's end: it
  // either runs or fails with the loop's error, and never hangs.
  auto asked = app.post([&app] {
    check(app.request_exit(7).has_value(), "request_exit on the main thread");
    // Started only after the exit was requested, so its query reaches a loop that is about to end.
    // The query gets a thread of its own because it may block.
    g_late_query = std::thread([&app] {
      auto q = app.query<int>([] { return velka::Result<int>(1); });
      g_late_answer = q ? "ran" : q.error().message;
    });
  });
  check(asked.has_value(), "post from a worker", error_of(asked));
}

// Called after run() has returned, on the same thread. It still uses the App through g_app, so it
// depends on that object outliving the loop.
void after_exit() {
  velka::App& app = *g_app;
  // The thread exists only if the posted closure ran; joining one that was never started would
  // throw.
  if (g_late_query.joinable()) g_late_query.join();
  // Either outcome is right, as the race can go both ways. What is ruled out is a different error,
  // or a hang, which would already have stopped at the join.
  check(g_late_answer == "ran" || g_late_answer == "the main loop has ended",
        "a query racing the loop's end runs or fails cleanly", g_late_answer);
  check(!app.post([] {}), "post fails once the loop has ended");
  auto q = app.query<int>([] { return velka::Result<int>(1); });
  check(!q, "a query fails once the loop has ended", error_of(q));
  check(!app.request_exit(0), "request_exit fails once the loop has ended");
  auto b = app.build_window(config_for("late", velka::ExternalUrl{kOriginA + "/blank.html"}));
  check(!b, "build_window fails after the end", error_of(b));
  if (g_window) {
    auto t = g_window->title();
    check(!t, "the window's operations fail after clean-up", error_of(t));
  }
  check(app.windows().empty(), "clean-up released the windows");
  // Repeats the query from a second thread, where waiting for a loop that no longer runs could
  // block for good. The join follows directly, so the reference to app stays valid throughout.
  std::thread([&app] {
    auto t = app.query<int>([] { return velka::Result<int>(1); });
    check(!t, "a worker's query fails after the end, without a hang", error_of(t));
    app.cleanup_before_exit();  // again, from another thread
  }).join();
}

// Has to be called on the thread that becomes the main one, because it notes the current thread
// before handing control to run(). It blocks until the loop ends and answers the exit code, or
// prints the error and answers -1 if run() itself fails.
int run_app(velka::SetupStep setup) {
  velka::AppSpec spec;
  spec.context = std::make_unique<TestContext>();
  spec.handler = handle;
  spec.setup = std::move(setup);
  g_main_thread = std::this_thread::get_id();
  auto code = velka::gtk::run(std::move(spec));
  if (!code) {
    std::cout << "FAIL run: " << code.error().message << std::endl;
    return -1;
  }
  return *code;
}

// Runs `body` on a worker once the app is set up, then asks for the exit.
int run_worker_scenario(void (*body)(velka::App&)) {
  // The setup step has to return for the loop to start, and the scenario blocks on that loop, so
  // the body moves to a thread of its own. The function pointer is captured by value because the
  // thread outlives this lambda.
  int code = run_app([body](velka::App& app) -> velka::Result<> {
    std::thread([&app, body] {
      body(app);
      (void)app.request_exit(g_failures == 0 ? 0 : 1);
    }).detach();
    return {};
  });
  return code;
}

// What `fn` writes on standard error.
std::string capture_stderr(const std::function<void()>& fn) {
  // mkstemp writes the final name over the X characters, so this has to be a writable array.
  // Standard error is redirected at the descriptor, which also catches output that does not go
  // through std::cerr.
  char path[] = "/tmp/velka-e2e-stderr-XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(2);
  // Text buffered earlier must leave before the switch, or it would end up in the captured file.
  // The second flush does the same for the text of fn before the old descriptor comes back.
  std::cerr.flush();
  dup2(fd, 2);
  fn();
  std::cerr.flush();
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

// Runs one scenario per process, since the failure count and the access log are globals that start
// empty. Answers 0 when all checks passed, 1 when some failed and 2 for an unknown name.
int run_scenario(const std::string& name) {
  if (name == "ipc") {
    run_worker_scenario(scenario_ipc);
  } else if (name == "window") {
    run_worker_scenario(scenario_window);
  } else if (name == "app_scheme") {
    run_worker_scenario(scenario_app_scheme);
  } else if (name == "exit") {
    int code = run_app([](velka::App& app) -> velka::Result<> {
      // The setup step is where the App is handed out, so its address is saved here for the checks
      // that follow the loop's end.
      g_app = &app;
      std::thread([&app] { scenario_exit(app); }).detach();
      return {};
    });
    // The 7 comes from request_exit(7) in scenario_exit and has to travel through the loop to the
    // caller of run(). The checks in after_exit() come next because they need the loop to be over.
    check(code == 7, "run answers the requested exit code", std::to_string(code));
    after_exit();
  } else if (name == "exit_in_setup") {
    bool ran = false;
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    // Sets its flag on destruction, which reveals when the posted closure was thrown away. It
    // cannot be copied, so no temporary copy can set the flag early.
    struct Dropped {
      explicit Dropped(std::shared_ptr<std::atomic<bool>> f) : flag(std::move(f)) {}
      Dropped(const Dropped&) = delete;
      ~Dropped() { *flag = true; }
      std::shared_ptr<std::atomic<bool>> flag;
    };
    bool posted_ran = false;
    int code = run_app([&](velka::App& app) -> velka::Result<> {
      ran = true;
      auto guard = std::make_shared<Dropped>(dropped);
      (void)app.post([guard, &posted_ran] { posted_ran = true; });
      // Gives up the setup step's own share, so the posted closure is what keeps the object alive.
      // The flag then shows that the closure was destroyed, and posted_ran that it was not run.
      guard.reset();
      return app.request_exit(3);
    });
    check(ran && code == 3, "an exit requested in the setup step ends run before the loop", std::to_string(code));
    check(!posted_ran && dropped->load(), "work posted before it is dropped unrun, which releases its waiters");
  } else if (name == "setup_fail") {
    // Declared outside the lambda because capture_stderr returns just the text, while the exit
    // code is needed for the first check below.
    int code = 0;
    std::string err = capture_stderr([&] {
      code = run_app([](velka::App&) -> velka::Result<> { return velka::fail("no config"); });
    });
    // A failed setup step comes back as an ordinary exit code and not as an error from run(),
    // which run_app would have turned into -1.
    check(code == 101, "a failed setup step answers 101", std::to_string(code));
    check(err.find("Failed to setup app: no config\n") != std::string::npos, "and says so on standard error", err);
  } else if (name == "no_display") {
    // Calls run() directly because run_app would print the error and reduce it to -1, while this
    // check needs the message. The handler and setup step stay unset, as run() is expected to fail
    // before the app starts.
    velka::AppSpec spec;
    spec.context = std::make_unique<TestContext>();
    auto code = velka::gtk::run(std::move(spec));
    check(!code && code.error().message.find("display") != std::string::npos,
          "without a display run fails with a message", code ? std::to_string(*code) : code.error().message);
  } else {
    std::cerr << "unknown scenario " << name << "\n";
    return 2;
  }
  std::cout << (g_failures == 0 ? "all passed" : "failures: " + std::to_string(g_failures.load())) << std::endl;
  return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one scenario name is expected. The code 2 marks wrong use, as it does for an unknown
  // name, and stays apart from 1 for failed checks.
  if (argc != 2) {
    std::cerr << "usage: gtk_e2e <scenario>\n";
    return 2;
  }
  return run_scenario(argv[1]);
}
