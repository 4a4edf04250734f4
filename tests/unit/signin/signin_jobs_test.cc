// Runs inside tests/support/tls-sandbox.sh and tests/support/secret-service.sh: the mint and
// adopt jobs against a real Secret Service and a scripted HTTPS server on loopback.
#include <gtest/gtest.h>

#include "api_server.h"
#include "os/credential_store.h"
#include "signin/device_lock.h"
#include "signin/shared_record.h"
#include "signin/signin_commands.h"
#include "signin/vault.h"
#include "temp_dir.h"

namespace signin {
namespace {

using nlohmann::json;
using signin_test::ApiServer;
using signin_test::signin_at;
using signin_test::TempDir;

// Differs in user and token from the scripted session, so stored() shows whether a job wrote.
const std::string kExisting = R"({"v":1,"user_id":"old-user","refresh_token":"old-refresh-0123456789","updated_at":5})";
const std::string kTicket = "ticket-0123456789abcdef";

json reply(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }
const json kTicketed = reply(200, R"({"ticket":")" + kTicket + "\"}");
const json kSession = reply(200, R"({"user":{"id":"user-7"},"token":"","refreshToken":"new-refresh-0123456789"})");

// Seeds the vault before each test, so a job that must leave the record alone has one to leave.
class SigninJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!signin_test::in_tls_sandbox()) GTEST_SKIP() << "needs tests/support/tls-sandbox.sh";
    ASSERT_TRUE(vault_write(vault_target(), kExisting));
  }
  // Reads the store directly instead of through the vault's own read path. The outer result tells
  // whether the read worked, the inner optional whether an entry exists; a failed read is reported
  // and returned as absent.
  static std::optional<std::string> stored() {
    auto raw = os::secret_read({vault_target().service, {{"service", vault_target().service}, {"user", "shared"}}});
    EXPECT_TRUE(raw);
    return raw ? *raw : std::nullopt;
  }
  TempDir tmp;
};

TEST_F(SigninJobs, MintAndAdoptWriteTheServersSessionOrLeaveTheRecordAlone) {
  struct Case {
    const char* what;
    bool mint;  // else adopt
    json ticket;
    json session;
    std::optional<std::string> error;  // nullopt: success
  };
  // The error word tells how a job failed: 401 or 403 gives refused, 500 gives unavailable, and a
  // 200 reply with a missing or mistyped member gives bad-reply. A well-formed reply whose values
  // break the record rules gives no-vault: "a.b" holds a dot, and "short" has 5 bytes where 16 are
  // needed.
  const Case cases[] = {
      {"mint", true, kTicketed, kSession, std::nullopt},
      {"adopt", false, kTicketed, kSession, std::nullopt},
      {"mint, ticket refused", true, reply(403, "{}"), kSession, "refused"},
      {"mint, ticket server error", true, reply(500, "{}"), kSession, "unavailable"},
      {"mint, ticket without a ticket", true, reply(200, "{}"), kSession, "bad-reply"},
      {"mint, session refused", true, kTicketed, reply(401, "{}"), "refused"},
      {"adopt, session refused", false, kTicketed, reply(401, "{}"), "refused"},
      {"adopt, session id a number", false, kTicketed,
       reply(200, R"({"user":{"id":7},"token":"t","refreshToken":"new-refresh-0123456789"})"), "bad-reply"},
      {"adopt, user id breaks a rule", false, kTicketed,
       reply(200, R"({"user":{"id":"a.b"},"token":"t","refreshToken":"new-refresh-0123456789"})"), "no-vault"},
      {"adopt, refresh token too short", false, kTicketed,
       reply(200, R"({"user":{"id":"user-7"},"token":"t","refreshToken":"short"})"), "no-vault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A successful row replaces the record, so the old one is put back before each row.
    ASSERT_TRUE(vault_write(vault_target(), kExisting));
    ApiServer api{{{"/api/sso/ticket", c.ticket}, {"/api/sso/client-session", c.session}}};
    const auto signin = signin_at(api.origin(), tmp.path());
    testing::internal::CaptureStderr();
    // Mint first asks for a ticket with the page's token and then trades it for a session; adopt
    // starts from a ticket it is given.
    auto outcome = c.mint ? mint_shared_record(signin, "page-access-token") : adopt_shared_record(signin, kTicket);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string prefix = c.mint ? "[pilmo-signin] mint: " : "[pilmo-signin] adopt: ";
    if (c.error) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().word(), *c.error);
      // The whole log is compared, so the job must write exactly this one line.
      EXPECT_EQ(log, prefix + *c.error + "\n");
      EXPECT_EQ(stored(), kExisting);
    } else {
      ASSERT_TRUE(outcome) << outcome.error().word();
      EXPECT_TRUE(*outcome);
      EXPECT_EQ(log, prefix + "shared record written\n");
      // A missing entry becomes an empty text, which parses to no record and fails the assertion
      // below.
      auto record = parse_record(stored().value_or(""));
      ASSERT_TRUE(record);
      EXPECT_EQ(record->user_id, "user-7");
      EXPECT_EQ(record->refresh_token, "new-refresh-0123456789");
    }
    const auto requests = api.requests();
    ASSERT_FALSE(requests.empty());
    if (c.mint) {
      EXPECT_EQ(signin_test::header_of(requests[0], "Authorization"), "Bearer page-access-token");
    } else {
      EXPECT_EQ(requests[0]["body"], R"({"ticket":")" + kTicket + "\"}");
    }
    // The lock file must be gone after success and failure alike.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
  }
}

TEST_F(SigninJobs, AHeldLockIsBusyAndSendsNothing) {
  // The holder is this same process, so the lock must shut out a second taker here too, not only
  // other processes. A wait of zero is enough because nobody else uses the fresh folder.
  auto held = acquire_device_lock(tmp.path(), std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  ApiServer api{{{"/api/sso/ticket", kTicketed}, {"/api/sso/client-session", kSession}}};
  auto signin = signin_at(api.origin(), tmp.path());
  signin.lock_wait = std::chrono::milliseconds(100);
  testing::internal::CaptureStderr();
  auto minted = mint_shared_record(signin, "page-access-token");
  auto adopted = adopt_shared_record(signin, kTicket);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pilmo-signin] mint: busy\n[pilmo-signin] adopt: busy\n");
  ASSERT_FALSE(minted);
  ASSERT_FALSE(adopted);
  EXPECT_EQ(minted.error(), SigninError::busy());
  EXPECT_EQ(adopted.error(), SigninError::busy());
  // The lock comes before the first request, so a busy job uses up no ticket.
  EXPECT_TRUE(api.requests().empty());
  EXPECT_EQ(stored(), kExisting);
}

}  // namespace
}  // namespace signin
