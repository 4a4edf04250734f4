// Runs inside tests/support/tls-sandbox.sh and tests/support/secret-service.sh: a real Secret
// Service, and a scripted HTTPS server on loopback for the refresh and ticket requests.
#include "signin/signin_startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "api_server.h"
#include "signin/device_lock.h"
#include "signin/shared_record.h"
#include "signin/signed_out_marker.h"
#include "signin/vault.h"
#include "temp_dir.h"
#include "vault_entry.h"

namespace signin {
namespace {

using nlohmann::json;
using signin_test::ApiServer;
using signin_test::reply;
using signin_test::signin_at;
using signin_test::stored_entry;
using signin_test::TempDir;
using signin_test::write_file;

// The query and the fragment matter here: the hand-off carries this path inside its own query, so
// ?, = and # have to arrive escaped.
constexpr const char* kStart = "https://app.pilmo.example/app/tessel?x=1#f";
// updated_at is 5 so that a renewal stamped with the current time is plainly greater.
const std::string kStored = R"({"v":1,"user_id":"u-1","refresh_token":"stored-refresh-0123456789","updated_at":5})";
const std::string kNewRefresh = "renewed-refresh-0123456789";
const std::string kTicket = "ticket-0123456789abcdef";

// The raw literal stops inside the JSON string, so the token and a closing quote and brace are
// joined on. This needs kNewRefresh to be defined above, because globals of one file are
// initialised in order.
const json kRefreshed = reply(200, R"({"token":"access-new","refreshToken":")" + kNewRefresh + "\"}");
const json kTicketed = reply(200, R"({"ticket":")" + kTicket + "\"}");

// Each test starts with no stored record, no signed-out marker seen and an empty folder of its own
// as the shared folder.
class SigninAtStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before vault_delete, so a run outside the sandbox does not
    // delete the entry in the user's own store.
    if (!signin_test::in_tls_sandbox()) GTEST_SKIP() << "needs tests/support/tls-sandbox.sh";
    ::unsetenv("PILMO_SHARED_SIGNIN");
    // This value belongs to the process, not to the fixture, so a number left by an earlier test
    // would otherwise still stand.
    last_seen_signout.exchange(0);
    // Must succeed with no entry there too, as in a fresh store.
    ASSERT_TRUE(vault_delete(vault_target()));
  }
  void TearDown() override { ::unsetenv("PILMO_SHARED_SIGNIN"); }


  // Runs the start-up against `api`; answers the first address and the log.
  std::pair<std::string, std::string> start(const std::string& origin) {
    // Only the start-up call is captured. The tests compare the whole text, so a second log line
    // would fail them as well.
    testing::internal::CaptureStderr();
    std::string address = signin_at_startup(kStart, signin_at(origin, tmp.path()));
    return {address, testing::internal::GetCapturedStderr()};
  }

  TempDir tmp;
};

TEST_F(SigninAtStartup, AStoredRecordIsRenewedAndHandedOffWithATicket) {
  ASSERT_TRUE(vault_write(vault_target(), kStored));
  // The marker stands before the start, so the start-up must take 77 as already seen; otherwise a
  // later check would treat that old sign-out as a new one.
  write_file(tmp.path() / kSignedOutMarkerFile, "77\n");
  ApiServer api{{{"/api/auth/refresh", kRefreshed}, {"/api/sso/ticket", kTicketed}}};

  auto [address, log] = start(api.origin());

  EXPECT_EQ(address, api.origin() + "/api/sso/session?ticket=" + kTicket + "&next=%2Fapp%2Ftessel%3Fx%3D1%23f");
  // The escaped bytes are the UTF-8 arrow. The space after \x92 also ends the escape, which would
  // otherwise swallow following hex digits.
  EXPECT_EQ(log, "[pilmo-signin] start: shared session \xE2\x86\x92 ticket hand-off\n");
  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["body"], R"({"refreshToken":"stored-refresh-0123456789"})");
  // The ticket request must carry the access token from the refresh reply, which ties the two
  // requests together in this order.
  EXPECT_EQ(signin_test::header_of(requests[1], "Authorization"), "Bearer access-new");
  // A missing entry becomes an empty text, which must not parse, so the assertion below stops the
  // test before the pointer-like reads.
  auto renewed = parse_record(stored_entry().value_or(""));
  ASSERT_TRUE(renewed);
  // The refresh reply names no user, so u-1 can only have been carried over from the stored
  // record.
  EXPECT_EQ(renewed->user_id, "u-1");
  EXPECT_EQ(renewed->refresh_token, kNewRefresh);
  EXPECT_GT(renewed->updated_at, 5);
  EXPECT_EQ(last_seen_signout.load(), 77);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
}

// Of several items another app left, the newest valid record is renewed, and the renewed one
// is then the only item.
TEST_F(SigninAtStartup, OfSeveralItemsTheNewestIsRenewedAndLeftAlone) {
  // Its updated_at of 9 beats the 5 of kStored. It is planted first, so picking the item added
  // last would fail the test.
  const std::string newer = R"({"v":1,"user_id":"u-2","refresh_token":"newer-refresh-0123456789","updated_at":9})";
  signin_test::plant_entry(newer);
  signin_test::plant_entry(kStored);
  ApiServer api{{{"/api/auth/refresh", kRefreshed}, {"/api/sso/ticket", kTicketed}}};

  auto [address, log] = start(api.origin());

  EXPECT_EQ(log, "[pilmo-signin] start: shared session \xE2\x86\x92 ticket hand-off\n");
  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["body"], R"({"refreshToken":"newer-refresh-0123456789"})");
  auto entries = signin_test::stored_entries();
  ASSERT_EQ(entries.size(), 1u);
  auto renewed = parse_record(entries[0]);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->user_id, "u-2");
  EXPECT_EQ(renewed->refresh_token, kNewRefresh);
}

TEST_F(SigninAtStartup, EachFailureKeepsTheStartAddressAndLeavesTheRecordAsItsRowSays) {
  // What the row expects in the vault afterwards: kStored byte for byte, a record with the new
  // refresh token, or no entry.
  enum class After { Unchanged, Renewed, Deleted };
  struct Case {
    const char* what;
    json refresh;
    json ticket;
    const char* word;
    After after;
  };
  // A refusal (401 or 403) deletes the record at either step. Other failures keep what was last
  // written: before the renewal is stored that is the old record, after it the renewed one. So a
  // refresh 500 gives Unchanged but a ticket 503 gives Renewed.
  const Case cases[] = {
      {"refresh 401", reply(401, "{}"), kTicketed, "refused", After::Deleted},
      {"refresh 403", reply(403, "{}"), kTicketed, "refused", After::Deleted},
      {"refresh 500", reply(500, "{}"), kTicketed, "offline", After::Unchanged},
      {"refresh without refreshToken", reply(200, R"({"token":"access-new"})"), kTicketed, "offline", After::Unchanged},
      {"refresh not JSON", reply(200, "not json"), kTicketed, "offline", After::Unchanged},
      {"renewed token breaks a rule", reply(200, R"({"token":"a","refreshToken":"short"})"), kTicketed, "no-vault",
       After::Unchanged},
      {"ticket 401", kRefreshed, reply(401, "{}"), "refused", After::Deleted},
      {"ticket 503", kRefreshed, reply(503, "{}"), "offline", After::Renewed},
      {"ticket too short", kRefreshed, reply(200, R"({"ticket":"15-bytes-ticket"})"), "offline", After::Renewed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each row, since the rows share one vault and an earlier one may have
    // renewed or deleted the record.
    ASSERT_TRUE(vault_write(vault_target(), kStored));
    ApiServer api{{{"/api/auth/refresh", c.refresh}, {"/api/sso/ticket", c.ticket}}};
    auto [address, log] = start(api.origin());
    EXPECT_EQ(address, kStart);
    EXPECT_EQ(log, std::string("[pilmo-signin] start: own sign-in (") + c.word + ")\n");
    const auto now = stored_entry();
    switch (c.after) {
      case After::Unchanged:
        EXPECT_EQ(now, kStored);
        break;
      case After::Renewed:
        ASSERT_TRUE(now);
        // Searches the raw text, so neither the JSON layout nor the time of the renewal matters.
        EXPECT_NE(now->find(kNewRefresh), std::string::npos);
        break;
      case After::Deleted:
        EXPECT_EQ(now, std::nullopt);
        break;
    }
    // The lock has to be given up on the failing paths too, or the next row would find it held.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
  }
}

TEST_F(SigninAtStartup, NoValidRecordOrNoServerGivesItsWordAndSendsNothingNeeded) {
  // Both routes would succeed, so the empty request list further down shows that the start-up
  // stopped by itself before sending anything.
  ApiServer api{{{"/api/auth/refresh", kRefreshed}, {"/api/sso/ticket", kTicketed}}};
  EXPECT_EQ(start(api.origin()).second, "[pilmo-signin] start: own sign-in (no-record)\n");
  // Unlike kStored it has v 2 and no updated_at.
  const std::string broken = R"({"v":2,"user_id":"u-1","refresh_token":"stored-refresh-0123456789"})";
  ASSERT_TRUE(vault_write(vault_target(), broken));
  EXPECT_EQ(start(api.origin()).second, "[pilmo-signin] start: own sign-in (no-record)\n");
  EXPECT_EQ(stored_entry(), broken);  // a record that breaks a rule is left in place
  EXPECT_TRUE(api.requests().empty());

  ASSERT_TRUE(vault_write(vault_target(), kStored));
  // Nothing is expected to listen on this port, so the refresh cannot connect. An unreachable
  // server must not cost the user the stored record.
  EXPECT_EQ(start("https://127.0.0.1:9").second, "[pilmo-signin] start: own sign-in (offline)\n");
  EXPECT_EQ(stored_entry(), kStored);
}

TEST_F(SigninAtStartup, AHeldLockIsBusyAfterTheWaitYetTheMarkerIsSeen) {
  ASSERT_TRUE(vault_write(vault_target(), kStored));
  write_file(tmp.path() / kSignedOutMarkerFile, "91\n");
  // A zero wait takes the lock at once or fails. `held` keeps it until the test ends, so the
  // start-up below must run out its own wait, even though it is in the same process.
  auto held = acquire_device_lock(tmp.path(), std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  ApiServer api{{{"/api/auth/refresh", kRefreshed}, {"/api/sso/ticket", kTicketed}}};
  auto [address, log] = start(api.origin());
  EXPECT_EQ(address, kStart);
  EXPECT_EQ(log, "[pilmo-signin] start: own sign-in (busy)\n");
  // The marker is read without the lock; only the record and the requests depend on holding it.
  EXPECT_EQ(last_seen_signout.load(), 91);
  EXPECT_EQ(stored_entry(), kStored);
  EXPECT_TRUE(api.requests().empty());
}

// Its own test: the store's connection is made once per process, here without a bus.
TEST(SigninAtStartupWithoutStore, AStoreThatCannotBeReadIsNoVault) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("PILMO_SHARED_SIGNIN");
  TempDir tmp;
  testing::internal::CaptureStderr();
  EXPECT_EQ(signin_at_startup(kStart, signin_at("https://127.0.0.1:9", tmp.path())), kStart);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pilmo-signin] start: own sign-in (no-vault)\n");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
}

TEST_F(SigninAtStartup, SwitchedOffTouchesNothing) {
  for (const char* off : {"0", " 0 ", "\n0\t"}) {
    ::setenv("PILMO_SHARED_SIGNIN", off, 1);
    // A missing marker file reads as 0, so -3 would change if the switched-off start-up looked at
    // the marker at all.
    last_seen_signout.exchange(-3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(signin_at_startup(kStart), kStart);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pilmo-signin] start: off\n");
    EXPECT_EQ(last_seen_signout.load(), -3);
  }
}

// These words end up in the start-up log line, which other tests compare literally.
TEST(StartupStatus, Words) {
  EXPECT_EQ(startup_status_word(StartupStatus::NoRecord), "no-record");
  EXPECT_EQ(startup_status_word(StartupStatus::Refused), "refused");
  EXPECT_EQ(startup_status_word(StartupStatus::Offline), "offline");
  EXPECT_EQ(startup_status_word(StartupStatus::Busy), "busy");
  EXPECT_EQ(startup_status_word(StartupStatus::NoVault), "no-vault");
}

}  // namespace
}  // namespace signin
