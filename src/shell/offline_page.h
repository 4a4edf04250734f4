// The offline page: replaces the webview's own error page on failed top-frame navigations of the
// main window and loads the start address again every 10 s and on its button.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>

namespace shell {

// Web error statuses in the numbering the page shows (that of the Windows webview).
namespace web_error {
inline constexpr int kUnknown = 0;
inline constexpr int kCertificateCommonNameIsIncorrect = 1;
inline constexpr int kCertificateExpired = 2;
inline constexpr int kClientCertificateContainsErrors = 3;
inline constexpr int kCertificateRevoked = 4;
inline constexpr int kCertificateIsInvalid = 5;
inline constexpr int kServerUnreachable = 6;
inline constexpr int kTimeout = 7;
inline constexpr int kErrorHttpInvalidServerResponse = 8;
inline constexpr int kConnectionAborted = 9;
inline constexpr int kConnectionReset = 10;
inline constexpr int kDisconnected = 11;
inline constexpr int kCannotConnect = 12;
inline constexpr int kHostNameNotResolved = 13;
inline constexpr int kOperationCanceled = 14;
inline constexpr int kRedirectFailed = 15;
inline constexpr int kValidProxyAuthenticationRequired = 18;
}  // namespace web_error

// The status of a failed load as WebKitGTK reports it (a GLib error; none -> unknown).
int web_error_status(const GError* error);
// The status of a load refused for its server certificate.
int web_error_status(GTlsCertificateFlags errors);

// "&", "<", ">" and '"' as character references, in that order.
std::string escape_html_text(std::string_view text);
// A double-quoted JavaScript string literal whose value is `text`, safe inside a script element.
std::string js_string_literal(std::string_view text);
// "کدِ خطا · error " and the status.
std::string offline_error_line(int status);
// The page's template filled with the title, the error line of `status` and the retry address.
std::string offline_page(std::string_view title, int status, std::string_view address);

// Hooks the page into a WebKitWebView (`platform_webview`); the texts live as long as the view.
void install_offline_page(std::string title, std::string address, void* platform_webview);

}  // namespace shell
