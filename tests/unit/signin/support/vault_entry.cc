/*
 * Reads and plants the shared entry for the tests. Reading goes through the program's
 * secret_read_all; planting uses libsecret directly, because a test needs to add an item beside
 * existing ones. Both take the service name from vault_target(), so they meet the entry the vault
 * itself uses.
 */
#include "vault_entry.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>

#include "os/credential_store.h"
#include "signin/vault.h"

namespace signin_test {

std::vector<std::string> stored_entries() {
  const std::string service = signin::vault_target().service;
  auto raw = os::secret_read_all({service, {{"service", service}, {"user", "shared"}}});
  EXPECT_TRUE(raw) << raw.error().message;
  if (!raw) return {};
  // The store promises no order, so sorting makes the result comparable.
  std::sort(raw->begin(), raw->end());
  return *raw;
}

std::optional<std::string> stored_entry() {
  auto entries = stored_entries();
  // Does not stop the call: with several items the test is marked failed and the first in sort
  // order is returned.
  EXPECT_LE(entries.size(), 1u) << "more than one item";
  if (entries.empty()) return std::nullopt;
  return entries.front();
}

void plant_entry(const std::string& secret, const std::string& content_type) {
  const std::string service = signin::vault_target().service;
  SecretSchema* schema = secret_schema_new(service.c_str(), SECRET_SCHEMA_NONE, "service",
                                           SECRET_SCHEMA_ATTRIBUTE_STRING, "user",
                                           SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  // Made without free functions, the table only borrows its keys and values, so `service` must
  // outlive it.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>("shared"));
  // One error serves all three calls, since each runs only if the one before gave a result.
  GError* error = nullptr;
  SecretService* store = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  SecretCollection* collection =
      store ? secret_collection_for_alias_sync(store, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                               nullptr, &error)
            : nullptr;
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), content_type.c_str());
  // Created without the replace flag, so an item with equal attributes stays and a second one
  // joins it.
  SecretItem* item = collection ? secret_item_create_sync(collection, schema, attributes,
                                                          ("shared." + service).c_str(), value,
                                                          SECRET_ITEM_CREATE_NONE, nullptr, &error)
                                : nullptr;
  EXPECT_TRUE(item) << (error ? error->message : "no default collection");
  if (error) g_error_free(error);
  if (item) g_object_unref(item);
  secret_value_unref(value);
  if (collection) g_object_unref(collection);
  if (store) g_object_unref(store);
  g_hash_table_unref(attributes);
  secret_schema_unref(schema);
}

}  // namespace signin_test
