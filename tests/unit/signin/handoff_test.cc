#include "signin/handoff.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace signin {
namespace {

TEST(Handoff, PercentEncodeKeepsOnlyTheUnreserved) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/?&=+ #%", "%2F%3F%26%3D%2B%20%23%25"},
      {"\xC3\xA9", "%C3%A9"},  // é
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode(text), encoded) << text;
}

TEST(Handoff, ReturnPath) {
  const std::string host(build_settings::kWebHost);
  const std::pair<std::string, std::string> cases[] = {
      {"https://" + host + "/app/tessel?standalone=1&sv=1.0.0.2", "/app/tessel?standalone=1&sv=1.0.0.2"},
      {"https://" + host, "/"},
      {"https://" + host + ":8443", "/"},
      {"https://" + host + "?q=1", "/?q=1"},
      {"https://" + host + "#top", "/#top"},
      {"?q=1", "/?q=1"},
      {"#frag", "/#frag"},
      {host + "//a/b", "/a/b"},
      {"https://" + host + "///x", "/x"},
      {"", "/"},
      {"   ", "/"},
      {"app/tessel", "/tessel"},
      {"/app/tessel", "/app/tessel"},
      {"  https://h/p  \n", "/p"},
      {"\xE2\x80\x83https://h/p\xC2\xA0", "/p"},  // Unicode white space around it
      {"//", "/"},
      {"https://h/a://b", "/a://b"},
      // Resolved on the web host, none of these may name another host.
      {"https://" + host + "/\\evil.test/x", "/evil.test/x"},
      {"https://" + host + "/\\/\\evil.test", "/evil.test"},
      {"/\t/evil.test/", "/evil.test/"},
      {"/\n\r/evil.test", "/evil.test"},
      {"https://h/a\tb", "/ab"},
      {"https://h/a\\b", "/a\\b"},
  };
  for (const auto& [address, path] : cases) EXPECT_EQ(return_path(address), path) << address;
}

TEST(Handoff, UrlCarriesTicketAndNextEncoded) {
  EXPECT_EQ(handoff_url("tick+et/=", "/app/tessel?standalone=1&sv=1.0.0.2"),
            std::string(build_settings::kPlatformOrigin) +
                "/api/sso/session?ticket=tick%2Bet%2F%3D&next=%2Fapp%2Ftessel%3Fstandalone%3D1%26sv%3D1.0.0.2");
  EXPECT_EQ(handoff_url("t", "/", "https://127.0.0.1:9"), "https://127.0.0.1:9/api/sso/session?ticket=t&next=%2F");
}

TEST(Handoff, PlatformOriginIsTheWebHostUnderHttps) {
  EXPECT_EQ(signin::PLATFORM_ORIGIN, "https://" + std::string(build_settings::kWebHost));
}

}  // namespace
}  // namespace signin
