// The user's credential store: the freedesktop Secret Service, reached through libsecret.
//
// Items live in the store's default collection and are found by a schema name and a set of
// attributes. Every operation is non-interactive and bounded in time: no session bus, no Secret
// Service, no default collection, a locked collection or item, or a service that does not answer
// within a few seconds all come back as an Error at once. Nothing here ever asks the user to
// unlock anything, so no prompt can appear and no call can hang on one.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "os/result.h"

namespace os {

// Which item: the schema name (stored by the service as the "xdg:schema" attribute) and the
// attributes of the item. Lookups match the schema name as well as every attribute.
struct SecretKey {
  std::string schema;
  std::map<std::string, std::string> attributes;
};

// The item's secret bytes; nullopt when no item matches.
Result<std::optional<std::string>> secret_read(const SecretKey& key);

// Creates the item, or replaces the secret and label of the matching one, as text/plain.
Result<> secret_write(const SecretKey& key, const std::string& label, const std::string& secret);

// Removes every matching item; no matching item is success.
Result<> secret_delete(const SecretKey& key);

}  // namespace os
