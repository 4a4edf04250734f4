// Where a webview's content may navigate. The app's own scheme is reached only by the window's
// own loads: the engine keeps other documents from loading, framing or being redirected to it (it
// is registered as local), and this policy refuses every other navigation to it, history
// traversal included. An address of a scheme the engine cannot show never leaves the page: a mail
// address goes to the desktop's mail program, anything else is dropped with a line on standard
// error. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace velka::gtk {

// Attaches the policy to `view` for its whole life.
void install_navigation_policy(WebKitWebView* view);

// Loads `url` in `view` as the window's own load: when it is an app page, the policy lets exactly
// this navigation through.
void load_own(WebKitWebView* view, const std::string& url);

// What the policy does with a navigation to `uri` that is not the window's own load.
enum class NavigationVerdict { Allow, Refuse, HandToDesktop, Drop };
NavigationVerdict judge_navigation(std::string_view uri);

}  // namespace velka::gtk
