#include "shell/setup.h"

#include <memory>
#include <string_view>

#include "shell/boot_language.h"
#include "shell/init_script.h"
#include "shell/offline_page.h"
#include "shell/update.h"
#include "shell/window_title.h"
#include "signin/signin_startup.h"
#include "signin/signout_watcher.h"
#include "url/url.h"

namespace shell {

bool is_web_address(std::string_view address) {
  // The parser drops blanks around the address and tabs and line feeds anywhere in it, and
  // lower-cases the scheme: a byte test of the text as given would send such an address, which
  // the start-up accepted as the panel's, to the placeholder page without an offline page.
  if (const auto parsed = url::parse(address)) return parsed->scheme().starts_with("http");
  // Not an address at all: judged by the text the parser read, so that an http(s) address that
  // fails to parse is reported rather than silently shown as the placeholder page.
  const std::string seen = url::parser_input(address);
  if (seen.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = seen[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != "http"[i]) return false;
  }
  return true;
}

velka::Result<velka::WindowConfig> main_window_config(const std::string& title, const std::string& window_address) {
  velka::WindowConfig config;
  config.label = "main";
  config.title = title;
  config.inner_size = {1280, 800};
  config.min_inner_size = velka::LogicalSize{480, 360};
  config.maximized = true;
  config.visible = true;
  config.drop_handler = false;
  if (is_web_address(window_address)) {
    auto parsed = url::parse(window_address);
    if (!parsed) return velka::fail("invalid start address");
    config.content = velka::ExternalUrl{parsed->href()};
  } else {
    config.content = velka::AppPage{"index.html"};
  }
  return config;
}

velka::Result<> setup_app(velka::App& app, SetupState state) {
  app.manage(std::make_shared<UpdateSlot>());

  // The shared sign-in may give the main window a ticket hand-off address as its first address;
  // start_address itself never changes.
  const std::string window_address = signin::signin_at_startup(state.start_address);

  auto config = main_window_config(state.title, window_address);
  if (!config) return std::unexpected(config.error());

  const auto& context = app.context();
  const std::string boot_language =
      read_boot_language(context.publisher(), context.identifier(), context.product_name());
  config->init_script = init_script(state.start_address, boot_language);

  auto window = app.build_window(std::move(*config));
  if (!window) return std::unexpected(window.error());

  if (is_web_address(state.start_address)) {
    // A failed hand-over leaves the webview's own error page in place.
    (void)(*window)->with_webview([title = main_window_title(), address = state.start_address](void* webview) {
      install_offline_page(title, address, webview);
    });
  }

  signin::install_signout_watcher(*window, state.start_address);
  return {};
}

}  // namespace shell
