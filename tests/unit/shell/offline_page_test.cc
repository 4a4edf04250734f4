#include "shell/offline_page.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>

#include "os/process.h"

namespace {

using namespace shell::web_error;

TEST(WebErrorStatus, GLibErrorsOfAFailedNavigation) {
  struct Case {
    GQuark domain;
    int code;
    int status;
  };
  const Case cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, kHostNameNotResolved},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, kHostNameNotResolved},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL, kHostNameNotResolved},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, kHostNameNotResolved},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, kOperationCanceled},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, kOperationCanceled},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, kOperationCanceled},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, kCannotConnect},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, kTimeout},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, kServerUnreachable},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, kServerUnreachable},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, kConnectionReset},
      {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, kConnectionReset},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, kConnectionAborted},
      {G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, kDisconnected},
      {G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, kValidProxyAuthenticationRequired},
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, kConnectionAborted},
      {G_TLS_ERROR, G_TLS_ERROR_EOF, kConnectionAborted},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, kCertificateIsInvalid},
      {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, kClientCertificateContainsErrors},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, kErrorHttpInvalidServerResponse},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, kRedirectFailed},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_BAD_URI, kRedirectFailed},
      // Everything else is unknown.
      {G_IO_ERROR, G_IO_ERROR_FAILED, kUnknown},
      {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, kUnknown},
      {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, kUnknown},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, kUnknown},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, kUnknown},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, kUnknown},
      // A code of one domain means nothing in another.
      {G_FILE_ERROR, G_IO_ERROR_CONNECTION_REFUSED, kUnknown},
      {WEBKIT_POLICY_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, kUnknown},
  };
  for (const Case& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    EXPECT_EQ(shell::web_error_status(error), c.status) << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  EXPECT_EQ(shell::web_error_status(static_cast<const GError*>(nullptr)), kUnknown);
}

TEST(WebErrorStatus, CertificateFlagsGravestFirst) {
  struct Case {
    unsigned flags;
    int status;
  };
  const Case cases[] = {
      {G_TLS_CERTIFICATE_BAD_IDENTITY, kCertificateCommonNameIsIncorrect},
      {G_TLS_CERTIFICATE_EXPIRED, kCertificateExpired},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, kCertificateExpired},
      {G_TLS_CERTIFICATE_REVOKED, kCertificateRevoked},
      {G_TLS_CERTIFICATE_UNKNOWN_CA, kCertificateIsInvalid},
      {G_TLS_CERTIFICATE_INSECURE, kCertificateIsInvalid},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, kCertificateIsInvalid},
      {0, kCertificateIsInvalid},
      {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY, kCertificateIsInvalid},
      {G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED, kCertificateCommonNameIsIncorrect},
      {G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_EXPIRED, kCertificateRevoked},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::web_error_status(static_cast<GTlsCertificateFlags>(c.flags)), c.status) << c.flags;
  }
}

TEST(OfflinePage, HtmlTextEscapingAmpersandFirstApostropheKept) {
  const std::pair<std::string, std::string> cases[] = {
      {"Tessel", "Tessel"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"Tom & \"Jerry\" 's", "Tom &amp; &quot;Jerry&quot; 's"},
      {"&lt; stays text", "&amp;lt; stays text"},
      {"</title><script>x()</script>", "&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;"},
      {"تسل", "تسل"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(shell::escape_html_text(text), escaped) << text;
}

// Node reads the literal as a script would; its value must be the address itself.
std::string value_in_node(const std::string& literal) {
  auto r = os::run(os::Command{.program = "node",
                               .args = {"-e", "process.stdout.write(" + literal + ")"},
                               .out = os::Stdio::Capture,
                               .err = os::Stdio::Capture});
  if (!r || !r->success()) return "<node failed: " + (r ? r->err : r.error().message) + ">";
  return r->out;
}

TEST(OfflinePage, AddressLiteralKeepsItsValueAndCannotLeaveTheScript) {
  if (!os::run(os::Command{.program = "node", .args = {"--version"}, .out = os::Stdio::Null})) GTEST_SKIP();
  const std::string cases[] = {
      "https://app.pilmo.example/app/tessel?standalone=1&sv=1.0.0.2",
      "https://h/app/t?q=\"quoted\"&b='x'&c=a\\b",
      "https://h/app/t?q=</script><script>alert(1)</script>",
      "https://h/app/t?q=<!--<script>",
      "https://h/app/t?a=%22%3C&amp;x=&lt;",
      "https://h/app/t?nl=a\nb\rc\td\x01\x7f",
      "https://h/app/t?ls=\xE2\x80\xA8\xE2\x80\xA9&fa=\xD8\xAA\xD8\xB3\xD9\x84",
      "",
  };
  for (const std::string& address : cases) {
    std::string literal = shell::js_string_literal(address);
    EXPECT_EQ(value_in_node(literal), address) << literal;
    for (const char* never : {"<", ">", "\n", "\r", "\xE2\x80\xA8"})
      EXPECT_EQ(literal.find(never), std::string::npos) << literal << " holds " << never;
    // No character references: every "&" is one of the address's own.
    EXPECT_EQ(std::count(literal.begin(), literal.end(), '&'), std::count(address.begin(), address.end(), '&'));
  }
}

TEST(OfflinePage, FilledPageHoldsTheEscapedTitleErrorLineAndAddress) {
  std::string page = shell::offline_page("A<&>\"{{address}}", 13, "https://h/app/t?a=1&b=2");
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (auto p = page.find(s); p != std::string::npos; p = page.find(s, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("A&lt;&amp;&gt;&quot;{{address}}"), 2u);  // title element and heading; a value is no slot
  EXPECT_NE(page.find("<title>A&lt;&amp;&gt;&quot;{{address}}</title>"), std::string::npos);
  EXPECT_NE(page.find("<small>کدِ خطا · error 13</small>"), std::string::npos);
  EXPECT_NE(page.find("var U = \"https://h/app/t?a=1&b=2\";"), std::string::npos);
  EXPECT_EQ(count("{{title}}") + count("{{error}}"), 0u);
  EXPECT_EQ(shell::offline_error_line(0), "کدِ خطا · error 0");
  EXPECT_EQ(shell::offline_error_line(-5), "کدِ خطا · error -5");
}

}  // namespace
