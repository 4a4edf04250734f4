// The navigation policy's verdict by scheme: what the engine shows passes, the app's own scheme is
// refused (only the window's own load gets there), mail goes to the desktop, the rest is dropped.
#include "framework/gtk/navigation_policy.h"

#include <gtest/gtest.h>

namespace {

using velka::gtk::judge_navigation;
using velka::gtk::NavigationVerdict;

TEST(NavigationPolicy, VerdictByScheme) {
  struct Case {
    const char* uri;
    NavigationVerdict want;
  };
  const Case cases[] = {
      {"https://app.example/x?y=1", NavigationVerdict::Allow},
      {"http://127.0.0.1:8080/", NavigationVerdict::Allow},
      {"about:blank", NavigationVerdict::Allow},
      {"data:text/html,x", NavigationVerdict::Allow},
      {"blob:https://app.example/0b1e", NavigationVerdict::Allow},
      {"javascript:void(0)", NavigationVerdict::Allow},
      {"file:///tmp/x.html", NavigationVerdict::Allow},
      {"velka://localhost/index.html", NavigationVerdict::Refuse},
      {"VELKA://localhost/", NavigationVerdict::Refuse},
      {"mailto:someone@example.com", NavigationVerdict::HandToDesktop},
      {"MailTo:someone@example.com?subject=a%20b", NavigationVerdict::HandToDesktop},
      {"foo-bar://x", NavigationVerdict::Drop},
      {"tel:+100", NavigationVerdict::Drop},
      {"velka-other://x", NavigationVerdict::Drop},
      {"no scheme at all", NavigationVerdict::Drop},
      {"", NavigationVerdict::Drop},
  };
  for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.uri), c.want) << c.uri;
}

}  // namespace
