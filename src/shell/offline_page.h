// The offline page: replaces the webview's own error page when a navigation of the main window
// fails, and tries `address` again.
#pragma once

#include <string>

namespace shell {

// Hooks the offline page into `platform_webview` (WebKitWebView*), on the main loop.
void install_offline_page(std::string title, std::string address, void* platform_webview);

}  // namespace shell
