// Without any session bus the vault must fail at once, as a value.
#include <gtest/gtest.h>

#include <cstdlib>

#include "signin/vault.h"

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

}  // namespace
}  // namespace signin
