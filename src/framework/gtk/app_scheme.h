// The app's own pages: velka://localhost/<path>, answered from the embedded assets.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "framework/context.h"

namespace velka::gtk {

inline constexpr std::string_view kAppScheme = "velka";
inline constexpr std::string_view kAppOrigin = "velka://localhost";

// Registers the scheme on `web_context` as local, secure and CORS-enabled; `assets` must outlive it.
void register_app_scheme(WebKitWebContext* web_context, const AssetProvider& assets);

// The address of an embedded page ("index.html" or "/index.html").
std::string app_page_url(std::string_view path);

}  // namespace velka::gtk
