#include "framework/gtk/navigation_policy.h"

#include <array>
#include <cstdio>

#include "framework/gtk/app_scheme.h"
#include "os/process.h"

namespace velka::gtk {

namespace {

// Schemes whose documents the engine itself loads and shows.
constexpr std::array<std::string_view, 9> kEngineSchemes = {
    "http", "https", "file", "data", "blob", "about", "javascript", "resource", "webkit-pdfjs-viewer"};
// Schemes the desktop has a program for, as a browser hands them on.
constexpr std::array<std::string_view, 1> kDesktopSchemes = {"mailto"};
// Longer addresses are not handed on: no mail program needs them, and argv has its limits.
constexpr std::size_t kMaxHandedOn = 8192;
// A page cannot start the desktop's program more often than this.
constexpr gint64 kHandOffSpacingUs = 1000 * 1000;

struct Policy {
  std::string own_load;  // the app page the window is loading itself, until the engine asks
  gint64 last_hand_off = 0;
};

// The scheme in lower case; "" when the address has none.
std::string scheme_of(std::string_view uri) {
  const char* scheme = g_uri_peek_scheme(std::string(uri).c_str());  // interned, lower case
  return scheme ? scheme : "";
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view scheme) {
  for (auto s : list)
    if (s == scheme) return true;
  return false;
}

// One bounded line: the scheme is at most [a-z0-9+.-] and is cut short; the address (which may
// carry anything, a secret included) is never written.
void say_dropped(std::string_view scheme, const char* why) {
  const std::string_view shown = scheme.empty() ? std::string_view("?") : scheme.substr(0, 32);
  std::fprintf(stderr, "velka: a navigation to a \"%.*s:\" address was dropped: %s\n", static_cast<int>(shown.size()),
               shown.data(), why);
}

void hand_to_desktop(Policy& policy, const std::string& uri) {
  const std::string scheme = scheme_of(uri);
  if (uri.size() > kMaxHandedOn) return say_dropped(scheme, "the address is too long to hand on");
  const gint64 now = g_get_monotonic_time();
  if (policy.last_hand_off != 0 && now - policy.last_hand_off < kHandOffSpacingUs) {
    return say_dropped(scheme, "the desktop was asked to open one a moment ago");
  }
  policy.last_hand_off = now;
  // The address as one argument, no shell; xdg-open finds the user's program for the scheme.
  os::Command command{.program = "xdg-open", .args = {uri}, .in = os::Stdio::Null};
  if (auto started = os::spawn_detached(command); !started) {
    std::fprintf(stderr, "velka: the desktop could not be asked to open a \"%s:\" address: %s\n", scheme.c_str(),
                 started.error().message.c_str());
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto& policy = *static_cast<Policy*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  // The window's own load is the one navigation to its app page that nothing else started: not a
  // redirect, a link, a form, a reload or a step through the history.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !policy.own_load.empty() && uri == policy.own_load &&
      !webkit_navigation_action_is_redirect(action) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER) {
    policy.own_load.clear();
    return FALSE;
  }
  switch (judge_navigation(uri)) {
    case NavigationVerdict::Allow:
      return FALSE;
    case NavigationVerdict::Refuse:
      break;
    case NavigationVerdict::HandToDesktop:
      hand_to_desktop(policy, uri);
      break;
    case NavigationVerdict::Drop:
      say_dropped(scheme_of(uri), "this webview cannot show it");
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

Policy* policy_of(WebKitWebView* view) { return static_cast<Policy*>(g_object_get_data(G_OBJECT(view), "velka-navigation-policy")); }

}  // namespace

NavigationVerdict judge_navigation(std::string_view uri) {
  const std::string scheme = scheme_of(uri);
  if (scheme == kAppScheme) return NavigationVerdict::Refuse;
  if (listed(kEngineSchemes, scheme)) return NavigationVerdict::Allow;
  if (listed(kDesktopSchemes, scheme)) return NavigationVerdict::HandToDesktop;
  return NavigationVerdict::Drop;
}

void install_navigation_policy(WebKitWebView* view) {
  auto* policy = new Policy();
  // Freed when the view is finalised, after its signal handlers are gone.
  g_object_set_data_full(G_OBJECT(view), "velka-navigation-policy", policy,
                         [](gpointer p) { delete static_cast<Policy*>(p); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), policy);
}

void load_own(WebKitWebView* view, const std::string& url) {
  if (Policy* policy = policy_of(view)) policy->own_load = scheme_of(url) == kAppScheme ? url : std::string();
  webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace velka::gtk
