// Addresses the program relies on: page origins checked against the access table, hosts named on
// the command line.
#include "url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
  const char* input;
  const char* href;  // nullptr: must fail
  const char* host;
  std::optional<std::uint16_t> port;
  const char* path;
  const char* origin;
};

const Case kCases[] = {
    {"https://app.pilmo.example", "https://app.pilmo.example/", "app.pilmo.example", std::nullopt, "/",
     "https://app.pilmo.example"},
    {"https://app.pilmo.example:443/x", "https://app.pilmo.example/x", "app.pilmo.example", std::nullopt, "/x",
     "https://app.pilmo.example"},
    {"https://app.pilmo.example:8443", "https://app.pilmo.example:8443/", "app.pilmo.example", 8443, "/",
     "https://app.pilmo.example:8443"},
    {"http://app.pilmo.example:80/", "http://app.pilmo.example/", "app.pilmo.example", std::nullopt, "/",
     "http://app.pilmo.example"},
    {"https://APP.Pilmo.EXAMPLE/Path", "https://app.pilmo.example/Path", "app.pilmo.example", std::nullopt, "/Path",
     "https://app.pilmo.example"},
    // Userinfo must not be taken for the host.
    {"https://app.pilmo.example@evil.example/", "https://app.pilmo.example@evil.example/", "evil.example",
     std::nullopt, "/", "https://evil.example"},
    {"https://user:pa ss@a.pilmo.example/", "https://user:pa%20ss@a.pilmo.example/", "a.pilmo.example",
     std::nullopt, "/", "https://a.pilmo.example"},
    // Backslashes are slashes in special schemes, so the host ends at the first one.
    {"https:\\\\evil.example\\app.pilmo.example", "https://evil.example/app.pilmo.example", "evil.example",
     std::nullopt, "/app.pilmo.example", "https://evil.example"},
    {"https://evil.example\\@app.pilmo.example/", "https://evil.example/@app.pilmo.example/", "evil.example",
     std::nullopt, "/@app.pilmo.example/", "https://evil.example"},
    // A trailing dot names a different host text.
    {"https://app.pilmo.example./", "https://app.pilmo.example./", "app.pilmo.example.", std::nullopt, "/",
     "https://app.pilmo.example."},
    {"https://b\xC3\xBC\x63her.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example", std::nullopt,
     "/", "https://xn--bcher-kva.example"},
    {"https://%41pp.pilmo.example/", "https://app.pilmo.example/", "app.pilmo.example", std::nullopt, "/",
     "https://app.pilmo.example"},
    {"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1", std::nullopt, "/", "https://127.0.0.1"},
    {"https://[0:0::1]:8443/", "https://[::1]:8443/", "[::1]", 8443, "/", "https://[::1]:8443"},
    {"velka://localhost/index.html", "velka://localhost/index.html", "localhost", std::nullopt, "/index.html",
     "null"},
    {"about:blank", "about:blank", "", std::nullopt, "blank", "null"},
    {"file:///C:/a/../../b", "file:///C:/b", "", std::nullopt, "/C:/b", "null"},
    {"file://localhost/etc", "file:///etc", "", std::nullopt, "/etc", "null"},
    {"https://app.pilmo.example:65536/", nullptr, "", std::nullopt, "", ""},
    {"https://", nullptr, "", std::nullopt, "", ""},
    {"https://a b.example/", nullptr, "", std::nullopt, "", ""},
    {"https://app.pilmo.example:44x3/", nullptr, "", std::nullopt, "", ""},
    {"app.pilmo.example", nullptr, "", std::nullopt, "", ""},
    // Ill-formed UTF-8 reads as U+FFFD: fails in a host, encodes as %EF%BF%BD elsewhere.
    {"https://a\xFF.example/", nullptr, "", std::nullopt, "", ""},
    {"https://a.example/\xFF\xC3", "https://a.example/%EF%BF%BD%EF%BF%BD", "a.example", std::nullopt,
     "/%EF%BF%BD%EF%BF%BD", "https://a.example"},
};

TEST(Url, ParsesTheAddressesTheProgramRelieson) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    const auto parsed = url::parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->href(), c.href);
    EXPECT_EQ(parsed->host(), c.host);
    EXPECT_EQ(parsed->port(), c.port);
    EXPECT_EQ(parsed->path(), c.path);
    EXPECT_EQ(parsed->origin(), c.origin);
  }
}

TEST(Url, ResolvesAgainstABase) {
  const auto base = url::parse("https://app.pilmo.example:8443/a/b?q#f");
  ASSERT_TRUE(base.has_value());
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"c", "https://app.pilmo.example:8443/a/c"},
      {"../../../c", "https://app.pilmo.example:8443/c"},
      {"?x", "https://app.pilmo.example:8443/a/b?x"},
      {"#g", "https://app.pilmo.example:8443/a/b?q#g"},
      {"", "https://app.pilmo.example:8443/a/b?q"},
      {"//other.example/", "https://other.example/"},
      {"/%2e%2E/x", "https://app.pilmo.example:8443/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = url::parse(c.input, &*base);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->href(), c.href);
  }
}

TEST(Url, HostKinds) {
  const struct {
    const char* input;
    url::HostKind kind;
  } cases[] = {
      {"https://a.example/", url::HostKind::Domain}, {"https://10.0.0.1/", url::HostKind::Ipv4},
      {"https://[::1]/", url::HostKind::Ipv6},       {"sc://a.example/", url::HostKind::Opaque},
      {"sc:///x", url::HostKind::Empty},             {"sc:/x", url::HostKind::Null},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = url::parse(c.input);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->host_kind(), c.kind);
  }
}

}  // namespace
