// Runs inside tests/support/tls-sandbox.sh and tests/support/secret-service.sh: a real Secret
// Service, and a scripted HTTPS server on loopback for the logout request.
#include "signin/sign_out.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "api_server.h"
#include "signin/device_lock.h"
#include "signin/signed_out_marker.h"
#include "signin/unix_time.h"
#include "temp_dir.h"
#include "vault_entry.h"

namespace signin {
namespace {

using nlohmann::json;
using signin_test::ApiServer;
using signin_test::reply;
using signin_test::read_file;
using signin_test::signin_at;
using signin_test::stored_entry;
using signin_test::TempDir;
using signin_test::write_file;

const std::string kRefresh = "refresh-token-0123456789";
const std::string kRecord = R"({"v":1,"user_id":"u-1","refresh_token":")" + kRefresh + R"(","updated_at":5})";

// Gives each test its own folder for lock and marker and its own server, scripted for the logout
// path alone.
class SignOut : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so its vault writes and requests
    // stay inside the sandbox.
    if (!signin_test::in_tls_sandbox()) GTEST_SKIP() << "needs tests/support/tls-sandbox.sh";
  }
  TempDir tmp;
  ApiServer api{{{"/api/auth/logout", reply(200, "{}")}}};
};

TEST_F(SignOut, AValidRecordIsLoggedOutDeletedAndTheMarkerRaised) {
  ASSERT_TRUE(vault_write(vault_target(), kRecord));
  // Taken before the sign-out, since the marker is set from the clock and must not be earlier.
  const auto before = now_unix_ms();
  auto result = sign_out(signin_at(api.origin(), tmp.path()));
  ASSERT_TRUE(result);
  // True means a valid record was found; without one sign_out still succeeds but returns false.
  EXPECT_TRUE(*result);
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/api/auth/logout");
  // Compared as text, so the member order and spacing of the body are fixed too.
  EXPECT_EQ(requests[0]["body"], R"({"everywhere":true,"refreshToken":")" + kRefresh + R"("})");
  EXPECT_FALSE(stored_entry());
  EXPECT_GE(read_signed_out_at(tmp.path()), before);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
}

TEST_F(SignOut, NoEntryOrAnInvalidOneSendsNothingAndStillSignsOut) {
  for (std::optional<std::string> entry :
       {std::optional<std::string>(), std::optional<std::string>(R"({"v":2,"user_id":"u-1","refresh_token":")" + kRefresh + "\"}")}) {
    if (entry) {
      ASSERT_TRUE(vault_write(vault_target(), *entry));
    }
    // Set afresh in each round, so a marker above 7 must come from this round's sign-out.
    write_file(tmp.path() / kSignedOutMarkerFile, "7\n");
    auto result = sign_out(signin_at(api.origin(), tmp.path()));
    ASSERT_TRUE(result) << result.error().word();
    EXPECT_FALSE(*result);
    EXPECT_FALSE(stored_entry());
    EXPECT_GT(read_signed_out_at(tmp.path()), 7);
  }
  EXPECT_TRUE(api.requests().empty());
}

// Another app may have left several items: each distinct valid session is ended, once, and
// every item goes.
TEST_F(SignOut, EveryValidRecordOfSeveralItemsIsLoggedOutAndAllAreDeleted) {
  const std::string other = "other-refresh-token-0123456789";
  const std::string other_record = R"({"v":1,"user_id":"u-2","refresh_token":")" + other + R"(","updated_at":9})";
  signin_test::plant_entry(kRecord);
  signin_test::plant_entry(other_record);
  signin_test::plant_entry(kRecord);  // the same session twice
  signin_test::plant_entry(R"({"v":2,"user_id":"u-3","refresh_token":"invalid-refresh-012345"})");
  auto result = sign_out(signin_at(api.origin(), tmp.path()));
  ASSERT_TRUE(result) << result.error().word();
  EXPECT_TRUE(*result);
  // A multiset ignores the order of the requests but keeps duplicates, so ending the twice-planted
  // session twice would give three bodies and fail.
  std::multiset<std::string> bodies;
  for (const auto& request : api.requests()) bodies.insert(request["body"].get<std::string>());
  EXPECT_EQ(bodies, (std::multiset<std::string>{R"({"everywhere":true,"refreshToken":")" + kRefresh + R"("})",
                                                R"({"everywhere":true,"refreshToken":")" + other + R"("})"}));
  EXPECT_TRUE(signin_test::stored_entries().empty());
  EXPECT_GT(read_signed_out_at(tmp.path()), 0);
}

// A secret that is not UTF-8 text cannot be told from a record: the sign-out fails as a store
// failure and deletes nothing, also not the valid record beside it.
TEST_F(SignOut, ASecretThatIsNotUtf8IsNoVaultAndEverythingStays) {
  // The bytes FF and FE never occur in UTF-8, so the secret is not text although a valid record
  // follows them.
  const std::string garbled = "\xFF\xFE" + kRecord;
  signin_test::plant_entry(kRecord);
  signin_test::plant_entry(garbled);
  write_file(tmp.path() / kSignedOutMarkerFile, "7\n");
  auto result = sign_out(signin_at(api.origin(), tmp.path()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SigninError::no_vault());
  // The valid record was planted first, yet nothing may be sent for it: the bad secret has to be
  // noticed before the first request.
  EXPECT_TRUE(api.requests().empty());
  EXPECT_EQ(signin_test::stored_entries(), (std::vector<std::string>{kRecord, garbled}));
  EXPECT_EQ(read_file(tmp.path() / kSignedOutMarkerFile), "7\n");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
}

TEST_F(SignOut, TheApiUnreachableChangesNothing) {
  ASSERT_TRUE(vault_write(vault_target(), kRecord));
  // Nothing is expected to answer on this loopback port. The failed logout request does not stop
  // the sign-out: the entry goes, the marker rises and the result is still true.
  auto result = sign_out(signin_at("https://127.0.0.1:1", tmp.path()));
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_FALSE(stored_entry());
  EXPECT_GT(read_signed_out_at(tmp.path()), 0);
}

TEST_F(SignOut, ALockHeldElsewhereIsBusyAndTouchesNothing) {
  ASSERT_TRUE(vault_write(vault_target(), kRecord));
  write_file(tmp.path() / kSignedOutMarkerFile, "7\n");
  // ready carries the child's word on whether it holds the lock; done keeps the child waiting
  // until sign_out has returned.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto lock = acquire_device_lock(tmp.path(), std::chrono::milliseconds(1000));
    char c = lock ? 'y' : 'n';
    [[maybe_unused]] auto w = write(ready[1], &c, 1);
    [[maybe_unused]] auto r = read(done[0], &c, 1);  // hold until the parent is through
    // _exit skips destructors and exit handlers, so the child does not clean up the fixture that
    // the parent still uses.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried for the lock; without this wait sign_out could get there
  // first.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto result = sign_out(signin_at(api.origin(), tmp.path()));
  // Released before the assertions on the result, so a failing one cannot leave the child waiting.
  [[maybe_unused]] auto w = write(done[1], &c, 1);
  int status = 0;
  waitpid(holder, &status, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SigninError::busy());
  EXPECT_EQ(stored_entry(), kRecord);
  EXPECT_EQ(read_file(tmp.path() / kSignedOutMarkerFile), "7\n");
  EXPECT_TRUE(api.requests().empty());
}

TEST_F(SignOut, WithTheClockStandingStillEachSignOutRaisesTheMarkerByOne) {
  // A marker ahead of the clock is what two sign-outs within one millisecond meet.
  const std::int64_t ahead = now_unix_ms() + 3'600'000;
  // The marker becomes the larger of the clock and the old marker plus 1. One hour ahead, the
  // clock loses both times, so the two sign-outs write ahead + 1 and then ahead + 2.
  write_file(tmp.path() / kSignedOutMarkerFile, std::to_string(ahead) + "\n");
  ASSERT_TRUE(sign_out(signin_at(api.origin(), tmp.path())));
  ASSERT_TRUE(sign_out(signin_at(api.origin(), tmp.path())));
  EXPECT_EQ(read_file(tmp.path() / kSignedOutMarkerFile), std::to_string(ahead + 2) + "\n");
}

}  // namespace
}  // namespace signin
