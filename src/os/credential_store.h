// The user's credential store: the freedesktop Secret Service, reached through libsecret.
//
// Items live in the store's default collection and are found by a schema name and a set of
// attributes. Every operation is non-interactive and bounded in time: no session bus, no Secret
// Service, no default collection, a locked collection or item, or a service that does not answer
// within a few seconds all come back as an Error at once. Nothing here ever asks the user to
// unlock anything, so no prompt can appear and no call can hang on one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "os/result.h"

namespace os {

// Which item: the schema name (stored by the service as the "xdg:schema" attribute) and the
// attributes of the item. Lookups match the schema name as well as every attribute.
struct SecretKey {
  std::string schema;
  std::map<std::string, std::string> attributes;
};

// The secret bytes of every matching item, in no set order; empty when none matches. Another
// program may have left more than one item with the same attributes. A secret that is not
// text (a content type other than text/plain, or than none or application/octet-stream, which
// older services give for text) is an Error: its bytes cannot be read as a text.
Result<std::vector<std::string>> secret_read_all(const SecretKey& key);

// Creates the item, or replaces the secret and label of a matching one, as text/plain; then
// removes every other matching item, so that exactly one is left.
Result<> secret_write(const SecretKey& key, const std::string& label, const std::string& secret);

// Removes every matching item; no matching item is success.
Result<> secret_delete(const SecretKey& key);

}  // namespace os
