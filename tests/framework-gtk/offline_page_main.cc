// The offline page in the program's own set-up, in a real webview under Xvfb (run by harness.sh):
// the main window whose start address refuses connections shows the filled page as a document of
// its own, with the opaque origin, so the access table refuses its calls; and a title that needs
// escaping shows literally. Prints PASS/FAIL lines.
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "context/app_context.h"
#include "framework/gtk/run.h"
#include "shell/command_dispatch.h"
#include "shell/init_script.h"
#include "shell/offline_page.h"
#include "shell/setup.h"
#include "shell/window_title.h"

using namespace std::chrono_literals;
using velka::Json;

namespace {

// Characters that need escaping in the page, and an address that could end a script string.
const std::string kOddTitle = "Tessel <b>&amp; \"quoted\" 'single'";
const std::string kQuery = "?standalone=1&sv=1.0.0.2&q=</script><!--\"\\'";
std::string g_start;  // on a loopback port where nothing listens

std::atomic<int> g_failures{0};

void check(bool ok, const std::string& what, const std::string& detail = "") {
  if (!ok) ++g_failures;
  std::cout << (ok ? "PASS " : "FAIL ") << what << (detail.empty() ? "" : "  [" + detail + "]") << std::endl;
}

// The JSON text of `expr` evaluated in the page of `window`; "" when that fails.
std::string page_json(const velka::WindowPtr& window, const std::string& expr) {
  auto result = std::make_shared<std::promise<std::string>>();
  auto future = result->get_future();
  std::string script = "JSON.stringify((() => { try { return (" + expr + "); } catch (e) { return 'threw ' + e; } })())";
  auto posted = window->with_webview([result, script](void* view) {
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<std::string>>> p(
              static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
          std::string out;
          if (value && jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            out = text;
            g_free(text);
          }
          if (value) g_object_unref(value);
          (*p)->set_value(out);
        },
        new std::shared_ptr<std::promise<std::string>>(result));
  });
  if (!posted || future.wait_for(5s) != std::future_status::ready) return "";
  return future.get();
}

Json page_value(const velka::WindowPtr& window, const std::string& expr, std::chrono::seconds wait = 20s) {
  auto end = std::chrono::steady_clock::now() + wait;
  while (true) {
    Json value = Json::parse(page_json(window, expr), nullptr, false);
    if ((!value.is_discarded() && !value.is_null()) || std::chrono::steady_clock::now() > end) return value;
    std::this_thread::sleep_for(100ms);
  }
}

const char* kPageState =
    "typeof U === 'string' ? {href: location.href, origin: origin, title: document.title, "
    "h1: document.querySelector('h1').textContent, error: document.querySelector('small').textContent, U: U, "
    "dir: document.documentElement.dir, lang: document.documentElement.lang, "
    "button: document.getElementById('r').textContent} : null";

// The hook on a window of its own, with a title that needs escaping.
void odd_title(velka::App& app) {
  velka::WindowConfig config;
  config.label = "odd-title";
  config.title = kOddTitle;
  config.content = velka::ExternalUrl{"about:blank"};
  config.init_script = shell::init_script(g_start, "");
  auto window = app.build_window(std::move(config));
  check(window.has_value(), "a second window", window ? "" : window.error().message);
  if (!window) return;
  (void)(*window)->with_webview([](void* view) { shell::install_offline_page(kOddTitle, g_start, view); });
  check((*window)->navigate(g_start).has_value(), "navigate the second window to the closed port");
  Json page = page_value(*window, kPageState);
  check(page.is_object() && page["title"] == kOddTitle && page["h1"] == kOddTitle,
        "the title element and the heading show the title's characters literally", page.dump());
}

void scenario(velka::App& app) {
  velka::WindowPtr main = app.get_window("main");
  check(main != nullptr, "the set-up opened the main window");
  if (!main) return;
  // The offline page is the document that holds the retry address `U`.
  Json page = page_value(main, kPageState);
  check(page.is_object(), "the failed start address brought the offline page",
        page_json(main, "[location.href, document.documentElement.outerHTML.slice(0, 300)]"));
  if (!page.is_object()) return;
  check(page["href"] == "about:blank" && page["origin"] == "null",
        "the offline page is a document of its own with the opaque origin, not on the failing address",
        page.dump());
  const std::string title = shell::main_window_title();
  check(page["title"] == title && page["h1"] == title, "the title element and the heading hold the window title",
        page.dump());
  check(page["error"] == "کدِ خطا · error 12", "the error line carries status 12 (connection refused)",
        page["error"].dump());
  check(page["U"] == g_start, "the retry address is exactly the start address", page["U"].dump());
  check(page["dir"] == "rtl" && page["lang"] == "fa" && page["button"] == "دوباره بکوش · Retry",
        "a right-to-left Persian page with the Retry button", page.dump());
  auto url = main->url();
  check(url && *url == "about:blank", "the window's address is not the failing one (no own-page rights)",
        url ? *url : url.error().message);

  // A call from the offline page is refused by the access table.
  page_json(main, "(window.__VELKA__.core.invoke('tts_available', {}).then("
                  "(v) => window.__reply = {ok: true, value: v}, (e) => window.__reply = {ok: false, error: String(e)}), 0)");
  Json reply = page_value(main, "window.__reply || null", 10s);
  check(reply == Json({{"ok", false}, {"error", "Command tts_available not allowed by ACL"}}),
        "an invoke from the offline page is refused", reply.dump());

  odd_title(app);
}

// A port that was free a moment ago: connections to it are refused.
int closed_port() {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  int port = 0;
  if (socket && g_socket_bind(socket, any, TRUE, nullptr)) {
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    if (bound) port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_clear_object(&bound);
  }
  g_clear_object(&any);
  g_clear_object(&loopback);
  g_clear_object(&socket);
  return port;
}

}  // namespace

int main() {
  g_start = "https://127.0.0.1:" + std::to_string(closed_port()) + "/app/tessel" + kQuery;
  auto context = context::build_app_context();
  if (!context) {
    std::cout << "FAIL context: " << context.error() << std::endl;
    return 1;
  }
  velka::AppSpec spec;
  spec.context = std::move(*context);
  spec.handler = shell::command_dispatch;
  spec.setup = [](velka::App& app) -> velka::Result<> {
    auto done = shell::setup_app(app, shell::SetupState{.title = shell::main_window_title(), .start_address = g_start});
    if (!done) return done;
    std::thread([&app] {
      scenario(app);
      (void)app.request_exit(g_failures == 0 ? 0 : 1);
    }).detach();
    return {};
  };
  auto code = velka::gtk::run(std::move(spec));
  if (!code) {
    std::cout << "FAIL run: " << code.error().message << std::endl;
    return 1;
  }
  std::cout << (g_failures == 0 ? "all passed" : "failures: " + std::to_string(g_failures.load())) << std::endl;
  return g_failures == 0 && *code == 0 ? 0 : 1;
}
