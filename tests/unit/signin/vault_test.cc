// Runs inside tests/support/secret-service.sh: a private bus and an unlocked keyring per test.
#include "signin/vault.h"

#include <gtest/gtest.h>

#include <chrono>

#include "build_settings.h"
#include "os/credential_store.h"
#include "os/process.h"

namespace signin {
namespace {

// secret-tool prints the secret and label on stdout but the attributes on stderr.
std::string secret_tool_listing(const std::string& service) {
  auto done = os::run({"secret-tool", {"search", "--all", "service", service}, os::Stdio::Null,
                       os::Stdio::Capture, os::Stdio::Capture});
  if (!done) return "secret-tool did not start: " + done.error().message;
  return done->out + done->err;
}

// Locks the default collection through the Secret Service's own Lock method, which answers at
// once (unlike an unlock, it never needs a prompt).
void lock_default_collection() {
  auto done = os::run({"gdbus",
                       {"call", "--session", "--timeout", "5", "--dest", "org.freedesktop.secrets",
                        "--object-path", "/org/freedesktop/secrets", "--method",
                        "org.freedesktop.Secret.Service.Lock",
                        "['/org/freedesktop/secrets/aliases/default']"},
                       os::Stdio::Null, os::Stdio::Capture, os::Stdio::Capture});
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_TRUE(done->success()) << done->err;
}

os::SecretKey key_of(const VaultTarget& target, std::string schema) {
  return {std::move(schema), {{"service", target.service}, {"user", target.user}}};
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
  ASSERT_TRUE(record);
  ASSERT_TRUE(vault_write(target, record_to_json(*record)));
  loaded = load_record(target);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->user_id, "user-2");

  // What other apps see: the documented label, attributes and the JSON as the secret.
  std::string listing = secret_tool_listing(target.service);
  EXPECT_NE(listing.find("label = shared." + target.service + "\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("attribute.service = " + target.service + "\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("attribute.user = shared\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("schema = " + target.service + "\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("secret = " + record_to_json(*record) + "\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("[/", listing.find("[/") + 1), std::string::npos) << "one item: " << listing;

  ASSERT_TRUE(vault_delete(target));
  none = load_record(target);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(secret_tool_listing(target.service).find("[/"), std::string::npos);
  EXPECT_TRUE(vault_delete(target));  // no entry: success
}

TEST(Vault, AnInvalidEntryGivesNoRecordAndStays) {
  auto target = vault_target();
  const std::string bad = R"({"v":2,"user_id":"u","refresh_token":"abcdefghijklmnop"})";
  ASSERT_TRUE(vault_write(target, bad));
  auto loaded = load_record(target);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  auto raw = os::secret_read(key_of(target, target.service));
  ASSERT_TRUE(raw && *raw);
  EXPECT_EQ(**raw, bad);
}

TEST(Vault, ItemsOfAnotherSchemaAreNeitherReadNorRemoved) {
  auto target = vault_target();
  auto foreign = key_of(target, "org.freedesktop.Secret.Generic");
  ASSERT_TRUE(os::secret_write(foreign, "foreign", kJson));
  auto loaded = load_record(target);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_FALSE(*loaded);
  ASSERT_TRUE(vault_delete(target));
  auto still = os::secret_read(foreign);
  ASSERT_TRUE(still && *still);
  EXPECT_EQ(**still, kJson);
}

TEST(Vault, ALockedCollectionFailsAtOnceWithoutAPrompt) {
  auto target = vault_target();
  ASSERT_TRUE(vault_write(target, kJson));
  ASSERT_TRUE(load_record(target));  // the service and its collection are known to this process
  lock_default_collection();
  // Well under the store's own 5 s deadline: refused, not cancelled after waiting on a prompt.
  auto start = std::chrono::steady_clock::now();
  auto loaded = load_record(target);
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(vault_write(target, kJson));
  EXPECT_FALSE(vault_delete(target));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(Vault, ACollectionLockedBeforeTheFirstUseFailsAtOnce) {
  lock_default_collection();
  auto start = std::chrono::steady_clock::now();
  auto target = vault_target();
  EXPECT_FALSE(load_record(target));
  EXPECT_FALSE(vault_write(target, kJson));
  EXPECT_FALSE(vault_delete(target));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace signin
