// Without any session bus the vault must fail at once, as a value. The store's connection is
// made once per process, so these live apart from the tests that have a bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api_server.h"
#include "signin/device_lock.h"
#include "signin/sign_out.h"
#include "signin/signin_startup.h"
#include "signin/signed_out_marker.h"
#include "signin/vault.h"
#include "temp_dir.h"

namespace signin {
namespace {

TEST(VaultWithoutBus, EveryOperationFailsAtOnce) {
  for (const char* address : {"unix:path=/nonexistent/bus", ""}) {
    if (*address) {
      setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    unsetenv("DISPLAY");  // no X11 autolaunch of a bus either
    auto start = std::chrono::steady_clock::now();
    auto target = vault_target();
    auto loaded = load_record(target);
    ASSERT_FALSE(loaded);
    EXPECT_FALSE(loaded.error().message.empty());
    EXPECT_FALSE(vault_write(target, "{}"));
    EXPECT_FALSE(vault_delete(target));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << address;
  }
}

// The record cannot be read, so nothing is sent and the marker stays; the lock is released.
TEST(VaultWithoutBus, SignOutIsNoVault) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  signin_test::TempDir tmp;
  signin_test::write_file(tmp.path() / kSignedOutMarkerFile, "7\n");
  auto signin = make_shared_signin();
  signin.dir = tmp.path();
  signin.origin = "https://127.0.0.1:1";
  auto result = sign_out(signin);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SigninError::no_vault());
  EXPECT_EQ(signin_test::read_file(tmp.path() / kSignedOutMarkerFile), "7\n");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
}

TEST(VaultWithoutBus, StartupIsNoVault) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  unsetenv("DISPLAY");
  unsetenv("PILMO_SHARED_SIGNIN");
  signin_test::TempDir tmp;
  testing::internal::CaptureStderr();
  const char* start = "https://app.pilmo.example/app/tessel?x=1#f";
  EXPECT_EQ(signin_at_startup(start, signin_test::signin_at("https://127.0.0.1:9", tmp.path())), start);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pilmo-signin] start: own sign-in (no-vault)\n");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
}

}  // namespace
}  // namespace signin
