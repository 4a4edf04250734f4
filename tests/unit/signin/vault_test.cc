// Runs inside tests/support/secret-service.sh: a private bus and an unlocked keyring per test.
#include "signin/vault.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "build_settings.h"
#include "os/credential_store.h"

namespace signin {
namespace {

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 256> buffer{};
  while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

const std::string kJson =
    R"({"v":1,"user_id":"user-1","refresh_token":"abcdefghijklmnop","updated_at":42})";

TEST(Vault, TargetIsTheSharedEntryOfTheBuild) {
  auto target = vault_target();
  EXPECT_EQ(target.service, build_settings::kVaultService);
  EXPECT_EQ(target.user, "shared");
}

TEST(Vault, RecordRoundTripThroughTheSecretService) {
  auto target = vault_target();
  auto none = load_record(target);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);

  ASSERT_TRUE(vault_write(target, kJson));
  auto loaded = load_record(target);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(record_to_json(**loaded), kJson);

  // Replaced whole, one item only.
  auto record = make_record("user-2", "0123456789abcdef0123");
  ASSERT_TRUE(vault_write(target, record_to_json(*record)));
  loaded = load_record(target);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->user_id, "user-2");

  // What other apps see: the documented label, attributes and the JSON as the secret.
  std::string listing = run("secret-tool search --all service '" + target.service + "' 2>/dev/null");
  EXPECT_NE(listing.find("label = shared." + target.service), std::string::npos) << listing;
  EXPECT_NE(listing.find("attribute.user = shared"), std::string::npos) << listing;
  EXPECT_NE(listing.find("attribute.xdg:schema = " + target.service), std::string::npos) << listing;
  EXPECT_NE(listing.find("secret = " + record_to_json(*record)), std::string::npos) << listing;
  EXPECT_EQ(listing.find("[/", listing.find("[/") + 1), std::string::npos) << "one item: " << listing;

  ASSERT_TRUE(vault_delete(target));
  none = load_record(target);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(vault_delete(target));  // no entry: success
}

TEST(Vault, AnInvalidEntryGivesNoRecordAndStays) {
  auto target = vault_target();
  const std::string bad = R"({"v":2,"user_id":"u","refresh_token":"abcdefghijklmnop"})";
  ASSERT_TRUE(vault_write(target, bad));
  auto loaded = load_record(target);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  auto raw = os::secret_read({target.service, {{"service", target.service}, {"user", "shared"}}});
  ASSERT_TRUE(raw && *raw);
  EXPECT_EQ(**raw, bad);
}

TEST(Vault, ItemsOfAnotherSchemaAreNeitherReadNorRemoved) {
  auto target = vault_target();
  std::string attrs = "service '" + target.service + "' user shared";
  run("printf %s '" + kJson + "' | secret-tool store --label=foreign " + attrs);
  auto loaded = load_record(target);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_FALSE(*loaded);
  ASSERT_TRUE(vault_delete(target));
  EXPECT_EQ(run("secret-tool lookup " + attrs), kJson);
}

TEST(Vault, ALockedCollectionFailsAtOnceWithoutAPrompt) {
  auto target = vault_target();
  ASSERT_TRUE(vault_write(target, kJson));
  run("secret-tool lock --collection=/org/freedesktop/secrets/collection/login 2>&1");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(load_record(target));
  EXPECT_FALSE(vault_write(target, kJson));
  EXPECT_FALSE(vault_delete(target));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace signin
