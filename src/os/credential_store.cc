#include "os/credential_store.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace os {
namespace {

// A Secret Service that is slow to answer (a wedged daemon, a bus activation that never
// completes) must not hold the caller for the D-Bus default of 25 s.
constexpr auto kStoreDeadline = std::chrono::seconds(5);

// Owns one reference, dropped with `unref`.
template <auto unref>
struct Unref {
  template <class T>
  void operator()(T* p) const {
    if (p) unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref<g_object_unref>>;
using HashPtr = std::unique_ptr<GHashTable, Unref<g_hash_table_unref>>;
using SchemaPtr = std::unique_ptr<SecretSchema, Unref<secret_schema_unref>>;
using ValuePtr = std::unique_ptr<SecretValue, Unref<secret_value_unref>>;

// Cancels the operation's GCancellable when the deadline passes before the operation ends.
class Deadline {
 public:
  Deadline() : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, kStoreDeadline, [this] { return done_; })) {
        g_cancellable_cancel(cancellable_.get());
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* get() const { return cancellable_.get(); }

 private:
  GPtr<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

std::unexpected<Error> fail_gerror(const char* what, GError* error) {
  std::string text = what;
  if (error) {
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return fail(std::move(text));
}

// Matching on the schema name too, so that an unrelated item that happens to carry the same
// attribute names and values is never read, replaced or removed.
SchemaPtr make_schema(const SecretKey& key) {
  GHashTable* types = g_hash_table_new(g_str_hash, g_str_equal);
  for (const auto& [name, value] : key.attributes) {
    g_hash_table_insert(types, const_cast<char*>(name.c_str()),
                        GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
  }
  SecretSchema* schema = secret_schema_newv(key.schema.c_str(), SECRET_SCHEMA_NONE, types);
  g_hash_table_unref(types);
  return SchemaPtr(schema);
}

HashPtr make_attributes(const SecretKey& key) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  for (const auto& [name, value] : key.attributes) {
    g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
  }
  return HashPtr(table);
}

// The default collection, unlocked. A missing or locked one is a failure: unlocking or
// creating it would need the user at a prompt.
Result<GPtr<SecretCollection>> default_collection(GCancellable* cancellable) {
  GError* error = nullptr;
  GPtr<SecretService> service(secret_service_get_sync(
      static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS),
      cancellable, &error));
  if (!service) return fail_gerror("secret service unavailable", error);
  GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error));
  if (!collection) {
    if (error) return fail_gerror("default collection unavailable", error);
    return fail("secret service has no default collection");
  }
  if (secret_collection_get_locked(collection.get())) return fail("default collection is locked");
  return collection;
}

// An item that another process removed or replaced (a replacement is a new item) between
// our search and our use of it.
bool item_vanished(const GError* error) {
  return error && (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD));
}

// The items of the default collection that match the key; never unlocks anything.
Result<GList*> find_items(SecretCollection* collection, const SecretKey& key,
                          GCancellable* cancellable, bool* vanished = nullptr) {
  auto schema = make_schema(key);
  auto attributes = make_attributes(key);
  GError* error = nullptr;
  GList* items = secret_collection_search_sync(collection, schema.get(), attributes.get(),
                                               SECRET_SEARCH_ALL, cancellable, &error);
  if (error) {
    g_list_free_full(items, g_object_unref);
    if (vanished) *vanished = item_vanished(error);
    return fail_gerror("secret search failed", error);
  }
  return items;
}

struct ItemList {
  GList* items;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Older services hand text out as application/octet-stream or with no content type.
bool is_text_content(const gchar* content_type) {
  return !content_type || g_str_equal(content_type, "text/plain") ||
         g_str_equal(content_type, "application/octet-stream");
}

Result<std::string> read_secret(SecretItem* item, GCancellable* cancellable, bool& vanished) {
  if (secret_item_get_locked(item)) return fail("secret item is locked");
  GError* error = nullptr;
  if (!secret_item_load_secret_sync(item, cancellable, &error)) {
    vanished = item_vanished(error);
    return fail_gerror("secret could not be loaded", error);
  }
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return fail("secret item holds no secret");
  if (!is_text_content(secret_value_get_content_type(value.get()))) return fail("secret is not text");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

Result<std::vector<std::string>> read_items(SecretCollection* collection, const SecretKey& key,
                                            GCancellable* cancellable, bool& vanished) {
  auto found = find_items(collection, key, cancellable, &vanished);
  if (!found) return std::unexpected(found.error());
  ItemList list{*found};
  std::vector<std::string> secrets;
  for (GList* l = list.items; l; l = l->next) {
    auto secret = read_secret(static_cast<SecretItem*>(l->data), cancellable, vanished);
    if (!secret) return std::unexpected(secret.error());
    secrets.push_back(std::move(*secret));
  }
  return secrets;
}

const gchar* object_path(SecretItem* item) { return g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)); }

}  // namespace

Result<std::vector<std::string>> secret_read_all(const SecretKey& key) {
  Deadline deadline;
  auto collection = default_collection(deadline.get());
  if (!collection) return std::unexpected(collection.error());
  // A reader that does not hold the writers' lock can meet an item that goes away while it
  // reads; the search is then repeated and finds what stands now.
  Result<std::vector<std::string>> out = fail("secret could not be loaded");
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool vanished = false;
    out = read_items(collection->get(), key, deadline.get(), vanished);
    if (out || !vanished) break;
  }
  return out;
}

Result<> secret_write(const SecretKey& key, const std::string& label, const std::string& secret) {
  Deadline deadline;
  auto collection = default_collection(deadline.get());
  if (!collection) return std::unexpected(collection.error());
  auto schema = make_schema(key);
  auto attributes = make_attributes(key);
  ValuePtr value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* error = nullptr;
  GPtr<SecretItem> item(secret_item_create_sync(collection->get(), schema.get(), attributes.get(),
                                                label.c_str(), value.get(),
                                                SECRET_ITEM_CREATE_REPLACE, deadline.get(), &error));
  if (!item) return fail_gerror("secret could not be stored", error);
  // The replace takes one matching item; any others would keep older secrets beside it.
  auto found = find_items(collection->get(), key, deadline.get());
  if (!found) return std::unexpected(found.error());
  ItemList list{*found};
  const std::string kept = object_path(item.get());
  for (GList* l = list.items; l; l = l->next) {
    auto* other = static_cast<SecretItem*>(l->data);
    if (kept == object_path(other)) continue;
    if (!secret_item_delete_sync(other, deadline.get(), &error) && !item_vanished(error)) {
      return fail_gerror("another matching secret could not be removed", error);
    }
    g_clear_error(&error);
  }
  return {};
}

Result<> secret_delete(const SecretKey& key) {
  Deadline deadline;
  auto collection = default_collection(deadline.get());
  if (!collection) return std::unexpected(collection.error());
  auto found = find_items(collection->get(), key, deadline.get());
  if (!found) return std::unexpected(found.error());
  ItemList list{*found};
  for (GList* l = list.items; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    if (secret_item_get_locked(item)) return fail("secret item is locked");
    GError* error = nullptr;
    if (!secret_item_delete_sync(item, deadline.get(), &error)) {
      return fail_gerror("secret could not be removed", error);
    }
  }
  return {};
}

}  // namespace os
