// End-to-end scenarios of the GTK backend in a real window (run by harness.sh under Xvfb with
// openbox). Each scenario drives the app from a worker thread, as commands and watchers do, and
// reads page state back through the webview. Prints PASS/FAIL lines; exit status 0 when all pass.
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/gtk/run.h"

using namespace std::chrono_literals;
using velka::Json;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

const std::string kPortA = env("GTK_E2E_PORT_A");
const std::string kPortB = env("GTK_E2E_PORT_B");
const std::string kOriginA = "http://127.0.0.1:" + kPortA;
const std::string kOriginB = "http://127.0.0.1:" + kPortB;

// ---- the test application

const char* kLocalPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
  window.__report = {};
  window.__VELKA__.core.invoke("echo", {local: true}).then(
    (v) => { window.__report.echo = v; window.__report.done = true; },
    (e) => { window.__report.error = String(e); window.__report.done = true; });
</script></body></html>)";

class TestAssets final : public velka::AssetProvider {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (path != "/index.html") return std::nullopt;
    std::string_view page(kLocalPage);
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
};

struct AccessSeen {
  std::string key;
  std::string window;
  bool local;
  std::string origin;
  bool granted;
};

std::mutex g_seen_mutex;
std::vector<AccessSeen> g_seen;

std::vector<AccessSeen> seen() {
  std::lock_guard lock(g_seen_mutex);
  return g_seen;
}

class TestContext final : public velka::Context {
 public:
  TestContext() {
    scripts_.push_back(velka::global_api_script());
  }
  std::string_view product_name() const override { return "velka-gtk-e2e"; }
  std::optional<std::string_view> publisher() const override { return std::nullopt; }
  std::string_view identifier() const override { return "test.velka.gtk-e2e"; }
  std::string_view package_name() const override { return "velka_gtk_e2e"; }
  std::string_view package_version() const override { return "1.0.0"; }
  const velka::AssetProvider& assets() const override { return assets_; }
  velka::IconView default_window_icon() const override { return {icon_, 2, 2}; }
  std::span<const std::string> global_api_scripts() const override { return scripts_; }
  // Grants by origin: the app's own pages and origin A; never origin B or opaque origins.
  bool check_access(const velka::AccessRequest& r) const override {
    bool granted = r.origin.local || r.origin.address == kOriginA;
    std::lock_guard lock(g_seen_mutex);
    g_seen.push_back({std::string(r.key), std::string(r.window_label), r.origin.local, r.origin.address, granted});
    return granted;
  }

 private:
  TestAssets assets_;
  std::vector<std::string> scripts_;
  std::uint8_t icon_[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
};

bool handle(velka::Invoke& call) {
  const std::string& cmd = call.command();
  if (cmd == "echo") {
    call.resolve(std::get<Json>(call.payload()));
  } else if (cmd == "fail") {
    call.reject("boom: it failed");
  } else if (cmd == "bytes") {
    const auto* bytes = std::get_if<velka::RawBytes>(&call.payload());
    if (!bytes) {
      call.reject("not raw bytes");
    } else {
      // Answered from a worker: the responder must hop back to the main loop by itself.
      std::vector<int> copy(bytes->begin(), bytes->end());
      std::thread([&app = call.app(), copy, call = std::move(call)]() mutable {
        (void)app;
        call.resolve(Json(copy));
      }).detach();
    }
  } else {
    return false;
  }
  return true;
}

// ---- checks

std::atomic<int> g_failures{0};

void check(bool ok, const std::string& what, const std::string& detail = "") {
  if (!ok) ++g_failures;
  std::cout << (ok ? "PASS " : "FAIL ") << what << (detail.empty() ? "" : "  [" + detail + "]") << std::endl;
}

// Evaluates `expr` in the page world of `window` and answers its JSON text ("" on failure).
std::string page_json(const velka::WindowPtr& window, const std::string& expr) {
  auto result = std::make_shared<std::promise<std::string>>();
  auto future = result->get_future();
  std::string script = "JSON.stringify((() => { try { return (" + expr + "); } catch (e) { return 'threw ' + e; } })())";
  auto posted = window->with_webview([result, script](void* view) {
    auto* holder = new std::shared_ptr<std::promise<std::string>>(result);
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<std::string>>> p(
              static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
          std::string out;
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

Json page_value(const velka::WindowPtr& window, const std::string& expr) {
  return Json::parse(page_json(window, expr), nullptr, false);
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return cond();
}

bool page_true(const velka::WindowPtr& w, const std::string& expr, std::chrono::milliseconds timeout = 10s) {
  return wait_until([&] { return page_json(w, "!!(" + expr + ")") == "true"; }, timeout);
}

velka::WindowConfig config_for(std::string label, velka::WindowContent content) {
  velka::WindowConfig c;
  c.label = std::move(label);
  c.title = "velka " + c.label;
  c.content = std::move(content);
  return c;
}

void screenshot(const std::string& name) {
  std::string dir = env("GTK_E2E_SHOT_DIR");
  if (dir.empty()) return;
  std::string path = dir + "/" + name + ".png";
  gchar* argv[] = {const_cast<gchar*>("import"), const_cast<gchar*>("-window"), const_cast<gchar*>("root"),
                   const_cast<gchar*>(path.c_str()), nullptr};
  gint status = 0;
  bool ok = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                         nullptr);
  check(ok && status == 0, "screenshot " + path);
}

// ---- scenarios (worker thread)

void scenario_ipc(velka::App& app) {
  const char* init = "window.__initRan = true; window.__order = ['init:' + typeof window.__VELKA__];";
  auto cfg = config_for("main", velka::ExternalUrl{kOriginA + "/ipc.html?frame=" + kOriginB});
  cfg.init_script = init;
  auto main = app.build_window(cfg);
  check(main.has_value(), "build_window from a worker thread", main ? "" : main.error().message);
  if (!main) return;
  auto w = *main;

  auto dup = app.build_window(config_for("main", velka::ExternalUrl{kOriginA + "/blank.html"}));
  check(!dup && dup.error().message.find("already exists") != std::string::npos,
        "a second window with the label \"main\" is refused", dup ? "built" : dup.error().message);

  check(page_true(w, "window.__report && window.__report.done && window.__report.frame"), "ipc page finished");
  Json r = page_value(w, "window.__report");
  check(r["echo"] == Json({{"text", "h\u00e9llo \u2028"}, {"n", 3}}), "invoke round trip with a value", r["echo"].dump());
  check(r["fail"] == "boom: it failed", "invoke round trip with an error", r["fail"].dump());
  check(r["bytes"] == Json({1, 2, 3, 250}), "a Uint8Array arrives as raw bytes (answered from a worker)", r["bytes"].dump());
  check(r["buffer"] == Json({9, 8, 7}), "an ArrayBuffer arrives as raw bytes", r["buffer"].dump());
  check(r["view"] == Json({5, 6}), "a typed-array view sends only its own bytes", r["view"].dump());
  check(r["unknown"] == "Command nope not found", "a granted command without handler", r["unknown"].dump());
  check(r["pageWorldHandler"] == "undefined", "the page world cannot see the isolated-world handler",
        r["pageWorldHandler"].dump());
  check(page_value(w, "window.__order") == Json({"init:object", "page"}),
        "the init script runs after the global API and before page scripts", page_json(w, "window.__order"));

  Json f = r["frame"];
  check(f["initRan"] == false, "the init script does not run in a frame", f.dump());
  check(f["api"] == "undefined" && f["handler"] == "undefined", "a frame has neither the API nor the handler", f.dump());
  check(f["replies"] == 0, "a cross-origin frame's calls get no answer", f.dump());
  bool frame_call = false, top_granted = false;
  for (const auto& s : seen()) {
    if (s.key == "record") frame_call = true;
    if (s.key == "echo" && !s.local && s.origin == kOriginA && s.window == "main" && s.granted) top_granted = true;
  }
  check(!frame_call, "no call of the frame reaches the access check (so never under its parent's origin)");
  check(top_granted, "the top page is judged by its engine-set origin and the window label");
  screenshot("ipc");

  // A page of another origin in the same window is refused by the access check.
  check(w->navigate(kOriginB + "/ipc.html").has_value(), "navigate");
  check(page_true(w, "location.origin === '" + kOriginB + "' && window.__report && window.__report.done"),
        "origin B page finished");
  Json rb = page_value(w, "window.__report");
  check(rb["echo"].is_null() && rb["error"] == "Command echo not allowed by ACL", "origin B is refused",
        rb.dump());
  auto url = w->url();
  check(url && *url == kOriginB + "/ipc.html", "url is the current address", url ? *url : url.error().message);

  // A replacement page has the opaque origin "null" and gets nothing.
  std::string alt = R"(<!doctype html><body><script>
    window.__report = {};
    window.__VELKA__.core.invoke("echo", {x: 1}).then(
      (v) => { window.__report.echo = v; window.__report.done = true; },
      (e) => { window.__report.error = String(e); window.__report.done = true; });
  </script></body>)";
  std::string failing = kOriginA + "/offline-test";
  (void)w->with_webview([alt, failing](void* view) {
    webkit_web_view_load_alternate_html(WEBKIT_WEB_VIEW(view), alt.c_str(), failing.c_str(), nullptr);
  });
  // The replacement document itself is about:blank with an opaque origin; the view keeps the
  // failing address.
  check(page_true(w, "origin === 'null' && document.body && document.body.innerHTML.includes('x: 1') && "
                     "window.__report && window.__report.done"),
        "replacement page finished", page_json(w, "[location.href, origin, window.__report]"));
  auto alt_url = w->url();
  check(alt_url && *alt_url == failing, "the view keeps the failing address under a replacement page",
        alt_url ? *alt_url : alt_url.error().message);
  Json ra = page_value(w, "window.__report");
  check(ra["error"] == "Command echo not allowed by ACL", "a replacement page is refused", ra.dump());
  bool null_seen = false;
  for (const auto& s : seen()) {
    if (s.origin == "null" && !s.local && !s.granted) null_seen = true;
  }
  check(null_seen, "the replacement page was judged as origin \"null\"");

  // The app's own page is the only local caller.
  check(w->navigate("velka://localhost/index.html").has_value(), "navigate to the app page");
  check(page_true(w, "location.origin === 'velka://localhost' && window.__report && window.__report.done"),
        "app page finished");
  Json rl = page_value(w, "window.__report");
  check(rl["echo"] == Json({{"local", true}}), "the app page is served on velka://localhost and calls as local",
        rl.dump());
  bool local_seen = false;
  for (const auto& s : seen()) {
    if (s.local && s.granted) local_seen = true;
  }
  check(local_seen, "the access check saw a local caller");
}

int run_scenario(const std::string& name) {
  velka::AppSpec spec;
  spec.context = std::make_unique<TestContext>();
  spec.handler = handle;
  std::function<void(velka::App&)> body;
  if (name == "ipc") body = scenario_ipc;
  if (!body) {
    std::cerr << "unknown scenario " << name << "\n";
    return 2;
  }
  spec.setup = [body](velka::App& app) -> velka::Result<> {
    std::thread([&app, body] {
      body(app);
      (void)app.request_exit(g_failures == 0 ? 0 : 1);
    }).detach();
    return {};
  };
  auto code = velka::gtk::run(std::move(spec));
  if (!code) {
    std::cout << "FAIL run: " << code.error().message << std::endl;
    return 1;
  }
  std::cout << (*code == 0 ? "all passed" : "failures: " + std::to_string(g_failures.load())) << std::endl;
  return *code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gtk_e2e <scenario>\n";
    return 2;
  }
  return run_scenario(argv[1]);
}
