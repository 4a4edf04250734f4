/*
 * Answers the web engine's requests for the app's own pages from the embedded assets. Once
 * register_app_scheme has run on a web context, the engine calls serve for each request; it turns
 * the address into an asset path, looks up the bytes, picks a content type and replies through
 * finish. A wrong host and a missing asset both end in the same 404.
 */
#include "framework/gtk/app_scheme.h"

#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace velka::gtk {

namespace {

// Known endings are matched first, without regard to case, so their types do not depend on the
// system's type database. For other names GIO guesses from the name and the content.
std::string mime_type_of(std::string_view path, const std::vector<std::uint8_t>& body) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> known{{
      {".html", "text/html"}, {".htm", "text/html"}, {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"}, {".wasm", "application/wasm"}, {".woff2", "font/woff2"},
      {".webp", "image/webp"}, {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : known) {
    // The length is compared first because the subtraction would wrap around for a path shorter
    // than the ending. The copies give the C function its terminating zero.
    if (path.size() >= ext.size() && g_ascii_strcasecmp(std::string(path.substr(path.size() - ext.size())).c_str(),
                                                        std::string(ext).c_str()) == 0) {
      return std::string(type);
    }
  }
  gboolean uncertain = FALSE;
  gchar* content_type = g_content_type_guess(std::string(path).c_str(), body.data(), body.size(), &uncertain);
  gchar* mime = g_content_type_get_mime_type(content_type);
  // GIO may have no MIME type for its guess; the generic binary type then stands in, and g_free
  // accepts the null.
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(content_type);
  return out;
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string type,
            std::vector<std::uint8_t> body) {
  // The body moves to the heap because the engine may read the stream after this function returns.
  // The GBytes owns it and deletes it with its last reference.
  auto* bytes = new std::vector<std::uint8_t>(std::move(body));
  GBytes* data = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop just this function's references; the request, the response and the stream hold
  // their own for as long as they need them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view text = "not found";
  finish(request, 404, "Not Found", "text/plain", std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The asset path of a request, or nullopt when it is not for this app's host.
std::optional<std::string> asset_path(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  std::optional<std::string> path;
  if (host && std::strcmp(host, "localhost") == 0) {
    // The path comes without the query and with percent escapes decoded: /a%20b.html?v=1 gives "/a
    // b.html". It is copied into the string before the parsed address is released.
    path = g_uri_get_path(parsed);
    // A bare host or "/" means the start page, "/index.html".
    if (path->empty() || *path == "/") *path = "/index.html";
    if ((*path)[0] != '/') path->insert(0, "/");
  }
  g_uri_unref(parsed);
  return path;
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& assets = *static_cast<const AssetProvider*>(user_data);
  auto path = asset_path(webkit_uri_scheme_request_get_uri(request));
  if (!path) return not_found(request);
  auto body = assets.get(*path);
  if (!body) return not_found(request);
  // The type must be found before the body is moved into finish, since guessing reads its bytes.
  std::string type = mime_type_of(*path, *body);
  finish(request, 200, "OK", std::move(type), std::move(*body));
}

}  // namespace

void register_app_scheme(WebKitWebContext* web_context, const AssetProvider& assets) {
  const std::string scheme(kAppScheme);
  // The assets travel as the callback's untyped pointer, and serve makes them const again. No
  // destroy function is given, so the engine never frees them.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve,
                                         const_cast<AssetProvider*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Pages of a secure scheme count as a secure context, which some web features require.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Local: the engine lets no other document load, frame, open or be redirected to it; only the
  // app's own loads reach it, and its pages still load their own files.
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::string app_page_url(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Leading slashes are dropped before one is added, so "index.html" and "//index.html" give the
  // same address. An empty path leaves just the slash, which asset_path maps to the start page.
  return std::string(kAppOrigin) + "/" + std::string(path);
}

}  // namespace velka::gtk
