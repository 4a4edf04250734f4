// Runs inside tests/support/secret-service.sh: a private bus and an unlocked keyring per test.
#include "signin/vault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "build_settings.h"
#include "os/credential_store.h"
#include "os/process.h"
#include "vault_entry.h"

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

// The domain's labels in reverse order, then ".desktop.signin", as every app of the platform
// derives it.
TEST(Vault, TargetIsTheSharedEntryOfTheBuildsDomain) {
  std::vector<std::string> labels;
  std::stringstream domain{std::string(build_settings::kPlatformDomain)};
  for (std::string label; std::getline(domain, label, '.');) labels.insert(labels.begin(), label);
  std::string reversed;
  for (const auto& label : labels) reversed += label + ".";
  auto target = vault_target();
  EXPECT_EQ(target.service, reversed + "desktop.signin");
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
  for (const std::string& bad : {std::string(R"({"v":2,"user_id":"u","refresh_token":"abcdefghijklmnop"})"),
                                kJson + std::string("\0", 1), kJson + std::string("\0x", 2)}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(vault_write(target, bad));
    auto loaded = load_record(target);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(signin_test::stored_entry(), bad);
  }
}

std::string record_json(const std::string& user, std::int64_t updated_at) {
  return R"({"v":1,"user_id":")" + user + R"(","refresh_token":"token-of-)" + user +
         R"(-0123456789","updated_at":)" + std::to_string(updated_at) + "}";
}

// Another app or an older version may leave several items under the entry's coordinates: the
// read takes the newest valid one whatever order the store lists them in, and a write leaves
// exactly one.
TEST(Vault, OfSeveralItemsTheNewestValidRecordIsReadAndAWriteLeavesOne) {
  auto target = vault_target();
  const std::string older = record_json("older", 5);
  const std::string newer = record_json("newer", 9);
  const std::string same_time = record_json("another", 9);
  const std::string invalid = R"({"v":2,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":99})";
  const std::vector<std::vector<std::string>> orders = {
      {older, newer, same_time, invalid}, {invalid, same_time, newer, older}, {newer, invalid, older, same_time}};
  for (const auto& order : orders) {
    for (const auto& text : order) signin_test::plant_entry(text);
    auto loaded = load_record(target);
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->user_id, "newer");  // of two at one time, the same one every time
    auto all = load_records(target);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ(record_to_json((*all)[0]), newer);
    EXPECT_EQ(record_to_json((*all)[1]), same_time);
    EXPECT_EQ(record_to_json((*all)[2]), older);
    EXPECT_EQ(signin_test::stored_entries().size(), 4u);  // reading changes nothing
    ASSERT_TRUE(vault_delete(target));
    EXPECT_TRUE(signin_test::stored_entries().empty());
  }
  signin_test::plant_entry(older);
  signin_test::plant_entry(invalid);
  ASSERT_TRUE(vault_write(target, newer));
  EXPECT_EQ(signin_test::stored_entries(), std::vector<std::string>{newer});
  std::string listing = secret_tool_listing(target.service);
  EXPECT_EQ(listing.find("[/", listing.find("[/") + 1), std::string::npos) << "one item: " << listing;
}

// A secret that cannot be read as UTF-8 text is a store failure, not "no record": whoever
// reads it must not take the entry for empty (and delete it), whatever else stands beside it.
TEST(Vault, ASecretThatIsNotUtf8TextIsAStoreFailure) {
  auto target = vault_target();
  struct Case {
    const char* what;
    std::string secret;
    std::string content_type;
  };
  const Case cases[] = {
      {"a byte that is no UTF-8", "\xFF" + kJson, "text/plain"},
      {"a cut-off sequence", kJson + "\xC3", "text/plain"},
      {"an encoded surrogate", kJson + "\xED\xA0\x80", "text/plain"},
      {"Latin-1 as an old store hands it out", "caf\xE9", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool beside_a_valid_one : {false, true}) {
      if (beside_a_valid_one) signin_test::plant_entry(kJson);
      signin_test::plant_entry(c.secret, c.content_type);
      EXPECT_FALSE(load_record(target));
      EXPECT_FALSE(load_records(target));
      ASSERT_TRUE(vault_delete(target));
    }
  }
}

TEST(Vault, ItemsOfAnotherSchemaAreNeitherReadNorRemoved) {
  auto target = vault_target();
  auto foreign = key_of(target, "org.freedesktop.Secret.Generic");
  ASSERT_TRUE(os::secret_write(foreign, "foreign", kJson));
  auto loaded = load_record(target);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_FALSE(*loaded);
  ASSERT_TRUE(vault_delete(target));
  auto still = os::secret_read_all(foreign);
  ASSERT_TRUE(still);
  EXPECT_EQ(*still, std::vector<std::string>{kJson});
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
