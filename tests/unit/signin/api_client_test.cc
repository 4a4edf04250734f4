// Runs inside tests/support/tls-sandbox.sh: the test CA is the system's whole trust store and a
// scripted HTTPS server on loopback stands in for the platform's API.
#include "signin/api_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "api_server.h"
#include "temp_dir.h"

namespace signin {
namespace {

using nlohmann::json;
using signin_test::ApiServer;
using signin_test::reply;
using signin_test::header_count;
using signin_test::header_of;
using signin_test::signin_at;

class ApiClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!signin_test::in_tls_sandbox()) GTEST_SKIP() << "needs tests/support/tls-sandbox.sh";
  }
};

// The one request a call sent, checked for what every call sends.
json only_request(const ApiServer& server, const std::string& path) {
  auto requests = server.requests();
  EXPECT_EQ(requests.size(), 1u);
  if (requests.empty()) return json{{"headers", json::array()}, {"body", ""}, {"method", ""}, {"path", ""}};
  const json& r = requests.front();
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], path);
  EXPECT_EQ(header_of(r, "Content-Type"), "application/json");
  EXPECT_EQ(header_count(r, "Content-Type"), 1);
  EXPECT_EQ(header_of(r, "User-Agent"), "PilmoDesktop-Signin/0.1.0");
  EXPECT_EQ(header_count(r, "Expect"), 0);
  EXPECT_EQ(header_of(r, "Content-Length"), std::to_string(r["body"].get<std::string>().size()));
  return r;
}

TEST_F(ApiClient, EachCallSendsItsRequest) {
  const std::string refresh(4096, 'r');  // the longest a record holds: no 100-continue round trip
  struct Case {
    std::string path;
    std::function<bool(const SharedSignin&)> call;
    std::string body;
    std::string authorization;
  };
  const Case cases[] = {
      {"/api/auth/refresh", [&](const SharedSignin& s) { return refresh_session(s, refresh).has_value(); },
       R"({"refreshToken":")" + refresh + R"("})", ""},
      {"/api/sso/ticket", [](const SharedSignin& s) { return request_ticket(s, "access.token-1").has_value(); },
       R"({"panel":"wexa-desktop"})", "Bearer access.token-1"},
      {"/api/sso/client-session",
       [](const SharedSignin& s) { return open_client_session(s, "ticket/with+odd=chars").has_value(); },
       R"({"ticket":"ticket/with+odd=chars"})", ""},
      {"/api/auth/logout",
       [&](const SharedSignin& s) {
         logout_everywhere(s, refresh);
         return true;
       },
       R"({"everywhere":true,"refreshToken":")" + refresh + R"("})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ApiServer fresh({{"/api/auth/refresh", reply(200, R"({"token":"t","refreshToken":"n"})")},
                     {"/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})")},
                     {"/api/sso/client-session",
                      reply(200, R"({"user":{"id":"u-1"},"token":"t","refreshToken":"n"})")},
                     {"/api/auth/logout", reply(200, "{}")}});
    auto signin = signin_at(fresh.origin());
    EXPECT_TRUE(c.call(signin));
    json r = only_request(fresh, c.path);
    EXPECT_EQ(r["body"], c.body);
    EXPECT_EQ(header_of(r, "Authorization"), c.authorization);
    EXPECT_EQ(header_count(r, "Authorization"), c.authorization.empty() ? 0 : 1);
  }
}

TEST_F(ApiClient, RefreshGivesTheNewTokens) {
  ApiServer server({{"/api/auth/refresh", reply(200, R"( {"refreshToken":"new-r","token":"new-t","x":[1]} )")}});
  auto renewed = refresh_session(signin_at(server.origin()), "old-refresh-token-0");
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->token, "new-t");
  EXPECT_EQ(renewed->refresh_token, "new-r");
}

// Every class of reply, through the refresh call (the one whose checks are plainest).
TEST_F(ApiClient, ReplyClasses) {
  struct Case {
    const char* what;
    json reply;
    std::optional<NetError> error;  // nullopt: accepted
  };
  const std::string good = R"({"token":"t","refreshToken":"r"})";
  const Case cases[] = {
      {"200 with both strings", reply(200, good), std::nullopt},
      {"201 is a success too", reply(201, good), std::nullopt},
      {"empty strings are fine", reply(200, R"({"token":"","refreshToken":""})"), std::nullopt},
      {"white space around the value", reply(200, " \n" + good + "\r\n\t"), std::nullopt},
      {"401", reply(401, good), NetError::Refused},
      {"403", reply(403, "not json at all"), NetError::Refused},
      {"404", reply(404, good), NetError::Unavailable},
      {"500", reply(500, good), NetError::Unavailable},
      {"302 is not followed",
       {{"status", 302}, {"body", ""}, {"headers", {{"Location", "/api/auth/refresh2"}}}},
       NetError::Unavailable},
      {"204 empty", reply(204, ""), NetError::BadReply},
      {"not JSON", reply(200, "<html>"), NetError::BadReply},
      {"trailing text", reply(200, good + "x"), NetError::BadReply},
      {"a NUL after the value", reply(200, good + std::string("\0", 1)), NetError::BadReply},
      {"a NUL and text after the value", reply(200, good + std::string("\0x", 2)), NetError::BadReply},
      {"an array", reply(200, R"(["t","r"])"), NetError::BadReply},
      {"no refreshToken", reply(200, R"({"token":"t"})"), NetError::BadReply},
      {"token not a string", reply(200, R"({"token":1,"refreshToken":"r"})"), NetError::BadReply},
      {"refreshToken null", reply(200, R"({"token":"t","refreshToken":null})"), NetError::BadReply},
      {"cut-off body", {{"status", 200}, {"body", good.substr(0, 10)}, {"content_length", 100}},
       NetError::BadReply},
      {"cut-off body of valid JSON", {{"status", 200}, {"body", good}, {"content_length", 100}},
       NetError::BadReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ApiServer server({{"/api/auth/refresh", c.reply}, {"/api/auth/refresh2", reply(200, good)}});
    auto renewed = refresh_session(signin_at(server.origin()), "refresh-token-00");
    if (c.error) {
      ASSERT_FALSE(renewed);
      EXPECT_EQ(renewed.error(), *c.error);
    } else {
      EXPECT_TRUE(renewed);
    }
    EXPECT_EQ(server.requests().size(), 1u);  // one attempt, no redirect followed
  }
}

// The longest body taken is 1 MiB; past that the reply is refused and read no further, however
// much the server would send.
TEST_F(ApiClient, ABodyPastOneMebibyteIsABadReplyAndReadNoFurther) {
  const std::string good = R"({"token":"t","refreshToken":"r"})";
  const long pad = static_cast<long>(kMaxReplyBody - good.size());  // blanks: still one JSON value
  struct Case {
    const char* what;
    json reply;
    bool accepted;
  };
  const Case cases[] = {
      {"exactly 1 MiB", {{"status", 200}, {"body", good}, {"pad", pad}}, true},
      {"exactly 1 MiB, chunked", {{"status", 200}, {"body", good}, {"pad", pad}, {"chunked", true}}, true},
      {"1 MiB and a byte", {{"status", 200}, {"body", good}, {"pad", pad + 1}}, false},
      {"1 MiB and a byte, chunked", {{"status", 200}, {"body", good}, {"pad", pad + 1}, {"chunked", true}}, false},
      {"1 GiB announced", {{"status", 200}, {"body", good}, {"pad", 1L << 30}}, false},
      {"endless, chunked", {{"status", 200}, {"body", good}, {"endless", true}, {"chunked", true}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ApiServer server({{"/api/auth/refresh", c.reply}});
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto renewed = refresh_session(signin_at(server.origin()), "refresh-token-00");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024);  // KiB: the body was never held
    if (c.accepted) {
      EXPECT_TRUE(renewed);
      continue;
    }
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error(), NetError::BadReply);
    // The server notices the closed connection at its next write; give it ample time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.sent().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto sent = server.sent();
    ASSERT_EQ(sent.size(), 1u);
    if (c.reply.contains("endless") || c.reply["pad"].get<long>() > pad + 1) {
      EXPECT_FALSE(sent[0]["complete"].get<bool>());
      EXPECT_LT(sent[0]["sent"].get<long>(), 64L << 20);
    }
  }
}

TEST_F(ApiClient, TicketChecks) {
  struct Case {
    std::string body;
    std::optional<std::string> ticket;
  };
  const Case cases[] = {
      {R"({"ticket":"0123456789abcdef"})", "0123456789abcdef"},
      {R"({"ticket":"0123456789abcde"})", std::nullopt},  // 15 bytes
      {R"({"ticket":1234567890123456789})", std::nullopt},
      {R"({"other":"0123456789abcdef"})", std::nullopt},
      {R"(["0123456789abcdef"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ApiServer server({{"/api/sso/ticket", reply(200, c.body)}});
    auto ticket = request_ticket(signin_at(server.origin()), "access");
    if (c.ticket) {
      ASSERT_TRUE(ticket);
      EXPECT_EQ(*ticket, *c.ticket);
    } else {
      ASSERT_FALSE(ticket);
      EXPECT_EQ(ticket.error(), NetError::BadReply);
    }
  }
}

TEST_F(ApiClient, ATokenThatCannotStandInAHeaderIsNeverSent) {
  ApiServer server({{"/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})")}});
  for (std::string token : {std::string("a\nX-Injected: 1"), std::string("a\rb"), std::string("a\0b", 3), std::string("a\x7f")}) {
    auto ticket = request_ticket(signin_at(server.origin()), token);
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), NetError::Unavailable);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(request_ticket(signin_at(server.origin()), "tab\tinside"));
}

TEST_F(ApiClient, ClientSessionChecks) {
  struct Case {
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"user":{"id":"u-1","name":"x"},"token":"","refreshToken":"r"})", true},
      {R"({"user":{"id":""},"token":"t","refreshToken":"r"})", false},
      {R"({"user":{"id":42},"token":"t","refreshToken":"r"})", false},
      {R"({"user":"u-1","token":"t","refreshToken":"r"})", false},
      {R"({"token":"t","refreshToken":"r"})", false},
      {R"({"user":{"id":"u-1"},"refreshToken":"r"})", false},
      {R"({"user":{"id":"u-1"},"token":"t"})", false},
      {R"([{"id":"u-1"},"t","r"])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ApiServer server({{"/api/sso/client-session", reply(200, c.body)}});
    auto session = open_client_session(signin_at(server.origin()), "ticket-0123456789");
    if (c.accepted) {
      ASSERT_TRUE(session);
      EXPECT_EQ(session->user_id, "u-1");
      EXPECT_EQ(session->token, "");
      EXPECT_EQ(session->refresh_token, "r");
    } else {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error(), NetError::BadReply);
    }
  }
}

TEST_F(ApiClient, LogoutIgnoresEveryOutcome) {
  for (int status : {200, 401, 500}) {
    ApiServer server({{"/api/auth/logout", reply(status, "not read")}});
    logout_everywhere(signin_at(server.origin()), "refresh-token-00");
    EXPECT_EQ(server.requests().size(), 1u);
  }
  logout_everywhere(signin_at("https://127.0.0.1:1"), "refresh-token-00");  // nobody listens
}

TEST_F(ApiClient, NoServerOrAnUntrustedCertificateIsUnavailable) {
  auto closed = refresh_session(signin_at("https://127.0.0.1:1"), "refresh-token-00");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), NetError::Unavailable);

  ApiServer rogue({{"/api/auth/refresh", reply(200, R"({"token":"t","refreshToken":"r"})")}}, true);
  ASSERT_TRUE(rogue.running());
  auto untrusted = refresh_session(signin_at(rogue.origin()), "refresh-token-00");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(), NetError::Unavailable);
  EXPECT_TRUE(rogue.requests().empty());  // nothing got through the handshake

}

TEST_F(ApiClient, ProxiesComeFromTheEnvironment) {
  ApiServer server({{"/api/auth/refresh", reply(200, R"({"token":"t","refreshToken":"r"})")}});
  setenv("https_proxy", "http://127.0.0.1:1", 1);  // a proxy nobody serves
  auto through_proxy = refresh_session(signin_at(server.origin()), "refresh-token-00");
  unsetenv("https_proxy");
  ASSERT_FALSE(through_proxy);
  EXPECT_EQ(through_proxy.error(), NetError::Unavailable);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(refresh_session(signin_at(server.origin()), "refresh-token-00"));
}

TEST_F(ApiClient, AHeadLaterThanEightSecondsIsUnavailable) {
  ApiServer server({{"/api/auth/refresh",
                     {{"status", 200}, {"body", R"({"token":"t","refreshToken":"r"})"}, {"head_delay", 9}}}});
  auto renewed = refresh_session(signin_at(server.origin()), "refresh-token-00");
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error(), NetError::Unavailable);
}

TEST_F(ApiClient, ABodyTricklingPastEightSecondsIsABadReply) {
  // The head at once, then 34 bytes at one every 0.3 s: about 10 s.
  ApiServer server({{"/api/auth/refresh",
                     {{"status", 200}, {"body", R"({"token":"t","refreshToken":"rr"})"}, {"trickle", {1, 0.3}}}}});
  auto renewed = refresh_session(signin_at(server.origin()), "refresh-token-00");
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error(), NetError::BadReply);
}

TEST_F(ApiClient, ASlowButTimelyReplyIsRead) {
  // Head after 5 s and body over 5 s more: each within its own limit, 10 s in all.
  ApiServer server({{"/api/auth/refresh",
                     {{"status", 200},
                      {"body", R"({"token":"t","refreshToken":"r"})"},
                      {"head_delay", 5},
                      {"trickle", {8, 1.2}}}}});
  EXPECT_TRUE(refresh_session(signin_at(server.origin()), "refresh-token-00"));
}

TEST_F(ApiClient, NoTokenReachesStandardError) {
  const std::string token = "SECRET-access-token-0123456789";
  // The servers' own stderr stays out of the capture: they start before it.
  ApiServer refusing({{"/api/sso/ticket", reply(401, "")}, {"/api/auth/refresh", reply(500, token)}});
  ApiServer rogue({}, true);
  signin_test::TempDir tmp;
  auto capture = tmp.path() / "stderr";
  int saved = dup(STDERR_FILENO);
  int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, STDERR_FILENO);
  close(fd);
  for (const std::string& origin : {refusing.origin(), rogue.origin(), std::string("https://127.0.0.1:1")}) {
    (void)request_ticket(signin_at(origin), token);
    (void)refresh_session(signin_at(origin), token);
    (void)open_client_session(signin_at(origin), token);
    logout_everywhere(signin_at(origin), token);
  }
  (void)request_ticket(signin_at(refusing.origin()), token + "\n");
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  EXPECT_EQ(signin_test::read_file(capture), "");
}

TEST(NetErrorWords, AreTheFixedWords) {
  EXPECT_EQ(net_error_word(NetError::Refused), "refused");
  EXPECT_EQ(net_error_word(NetError::Unavailable), "unavailable");
  EXPECT_EQ(net_error_word(NetError::BadReply), "bad-reply");
}

TEST(HttpClientConfigs, SigninAndFallback) {
  auto signin = signin_client_config();
  EXPECT_EQ(signin.connect_timeout, std::chrono::seconds(4));
  EXPECT_EQ(signin.head_timeout, std::chrono::seconds(8));
  EXPECT_EQ(signin.body_timeout, std::chrono::seconds(8));
  EXPECT_EQ(signin.user_agent, "PilmoDesktop-Signin/0.1.0");
  auto fallback = default_client_config();
  EXPECT_EQ(fallback.connect_timeout, std::chrono::seconds(0));
  EXPECT_EQ(fallback.head_timeout, std::chrono::seconds(30));
  EXPECT_EQ(fallback.body_timeout, std::chrono::seconds(30));
  EXPECT_EQ(fallback.user_agent, "");
  EXPECT_EQ(make_http_client().config().user_agent, "PilmoDesktop-Signin/0.1.0");
  auto unusable = HttpClient::unusable();
  EXPECT_FALSE(unusable.send({"https://127.0.0.1:1/", {}, ""}));
}

}  // namespace
}  // namespace signin
