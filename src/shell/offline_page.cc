#include "shell/offline_page.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <array>
#include <utility>

#include "embedded/shell_lib.h"

namespace shell {
namespace {

struct ErrorStatus {
  GQuark domain;
  int code;  // -1: every code of the domain
  int status;
};

// GLib, libsoup and WebKit errors that a failed navigation reports, in the page's numbering.
// Anything not listed is unknown (0).
std::array<ErrorStatus, 24> error_statuses() {
  using namespace web_error;
  return {{
      {G_RESOLVER_ERROR, -1, kHostNameNotResolved},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, kHostNameNotResolved},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, kOperationCanceled},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, kOperationCanceled},
      // A newer navigation (or a download) took the frame over.
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, kOperationCanceled},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, kCannotConnect},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, kTimeout},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, kServerUnreachable},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, kServerUnreachable},
      // GLib gives reset and broken pipe one code.
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, kConnectionReset},
      // The peer went away in the middle of a message.
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, kConnectionAborted},
      {G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, kDisconnected},
      {G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, kValidProxyAuthenticationRequired},
      {G_IO_ERROR, G_IO_ERROR_PROXY_AUTH_FAILED, kValidProxyAuthenticationRequired},
      // The server closed or reset the connection before or during the TLS handshake (GLib's
      // TLS layer reports both as "not TLS"), or without TLS's closing message.
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, kConnectionAborted},
      {G_TLS_ERROR, G_TLS_ERROR_EOF, kConnectionAborted},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, kCertificateIsInvalid},
      {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, kClientCertificateContainsErrors},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, kErrorHttpInvalidServerResponse},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_ENCODING, kErrorHttpInvalidServerResponse},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, kRedirectFailed},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION, kRedirectFailed},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_BAD_URI, kRedirectFailed},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_RESTARTS, kRedirectFailed},
  }};
}

// The handler's own texts, freed with the webview.
struct OfflinePage {
  std::string title;
  std::string address;
};

// As its own document: with no base address the page is about:blank with an opaque ("null")
// origin, so it holds none of the failing address's command rights.
void show(WebKitWebView* view, const OfflinePage& page, int status) {
  std::string html = offline_page(page.title, status, page.address);
  webkit_web_view_load_html(view, html.c_str(), nullptr);
}

// Navigation failures of the top frame (the signal covers no other frame).
gboolean offline_page_handler(WebKitWebView* view, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  if (view == nullptr || data == nullptr) return FALSE;
  int status = web_error_status(error);
  if (status != web_error::kOperationCanceled) show(view, *static_cast<OfflinePage*>(data), status);
  return TRUE;  // never the engine's own error page
}

// Certificate failures come here first; handled, they never reach "load-failed".
gboolean offline_page_tls_handler(WebKitWebView* view, gchar*, GTlsCertificate*, GTlsCertificateFlags errors,
                                  gpointer data) {
  if (view == nullptr || data == nullptr) return FALSE;
  show(view, *static_cast<OfflinePage*>(data), web_error_status(errors));
  return TRUE;
}

void append_hex_escape(std::string& out, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += digits == 2 ? "\\x" : "\\u";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

int web_error_status(const GError* error) {
  if (error == nullptr) return web_error::kUnknown;
  for (const ErrorStatus& e : error_statuses()) {
    if (error->domain == e.domain && (e.code < 0 || error->code == e.code)) return e.status;
  }
  return web_error::kUnknown;
}

int web_error_status(GTlsCertificateFlags errors) {
  using namespace web_error;
  // The gravest first, as browsers rank them: a revoked or untrusted certificate outweighs a
  // wrong name, and a wrong name outweighs a date.
  static constexpr std::pair<unsigned, int> kRanked[] = {
      {G_TLS_CERTIFICATE_GENERIC_ERROR, kCertificateIsInvalid},
      {G_TLS_CERTIFICATE_REVOKED, kCertificateRevoked},
      {G_TLS_CERTIFICATE_UNKNOWN_CA, kCertificateIsInvalid},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, kCertificateCommonNameIsIncorrect},
      {G_TLS_CERTIFICATE_INSECURE, kCertificateIsInvalid},
      {G_TLS_CERTIFICATE_EXPIRED, kCertificateExpired},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, kCertificateExpired},
  };
  for (auto [flag, status] : kRanked) {
    if ((static_cast<unsigned>(errors) & flag) != 0) return status;
  }
  return kCertificateIsInvalid;  // refused for its certificate, whatever the flags say
}

std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string js_string_literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>') {
      // "<" and ">" escaped: no "</script" or "<!--" can form inside the element.
      append_hex_escape(out, c, 2);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a line in older script readers.
      append_hex_escape(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029, 4);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string offline_error_line(int status) {
  return "کدِ خطا · error " + std::to_string(status);
}

std::string offline_page(std::string_view title, int status, std::string_view address) {
  const std::string values[] = {escape_html_text(title), escape_html_text(offline_error_line(status)),
                                js_string_literal(address)};
  static constexpr std::string_view kSlots[] = {"{{title}}", "{{error}}", "{{address}}"};
  // One pass over the template, so a value can never be read as a slot.
  std::string_view rest = scripts::offline_html;
  std::string out;
  out.reserve(rest.size() + 2 * values[0].size() + values[2].size());
  while (true) {
    std::size_t open = rest.find("{{");
    if (open == std::string_view::npos) break;
    out.append(rest.substr(0, open));
    rest.remove_prefix(open);
    bool filled = false;
    for (std::size_t k = 0; k < std::size(kSlots); ++k) {
      if (rest.starts_with(kSlots[k])) {
        out += values[k];
        rest.remove_prefix(kSlots[k].size());
        filled = true;
        break;
      }
    }
    if (!filled) {
      out.append(rest.substr(0, 2));
      rest.remove_prefix(2);
    }
  }
  out.append(rest);
  return out;
}

void install_offline_page(std::string title, std::string address, void* platform_webview) {
  if (platform_webview == nullptr || !WEBKIT_IS_WEB_VIEW(platform_webview)) return;
  auto* view = WEBKIT_WEB_VIEW(platform_webview);
  auto* page = new OfflinePage{std::move(title), std::move(address)};
  // Freed when the view is finalised, after its signal handlers are gone.
  g_object_set_data_full(G_OBJECT(view), "shell-offline-page", page,
                         [](gpointer p) { delete static_cast<OfflinePage*>(p); });
  g_signal_connect(view, "load-failed", G_CALLBACK(offline_page_handler), page);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(offline_page_tls_handler), page);
}

}  // namespace shell
