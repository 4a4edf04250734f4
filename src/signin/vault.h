// The vault: where the shared record lives in the user's credential store, the freedesktop
// Secret Service here. Shared with the platform's other desktop apps on this machine, so the
// item's coordinates are a format:
//
//   collection  the default collection ("default" alias), never unlocked or created here
//   schema      the service name: the platform domain's labels reversed, then
//               ".desktop.signin" (build_settings::kVaultService; "example.pilmo.desktop.signin"
//               for pilmo.example), stored as the attribute "xdg:schema" and matched on every
//               lookup
//   attributes  "service" = the service name, "user" = "shared"
//   label       "shared.<service name>"
//   secret      the record's JSON text (UTF-8, content type text/plain)
//
// (The Windows credential store's UTF-16 secret and its 2,560-byte limit belong to that store
// only; the Secret Service takes the UTF-8 text as it is.)
//
// Store failures (no session bus, no Secret Service, no default collection, a locked
// collection or item, a service that does not answer) come back at once as a VaultError; no
// prompt is ever shown. Its text is for diagnosis, never for a user. None of these operations
// takes the device lock: callers that change the entry hold it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "os/credential_store.h"
#include "signin/shared_record.h"

namespace signin {

struct VaultTarget {
  std::string service;
  std::string user;
};

struct VaultError {
  std::string message;
};

// The shared entry: the service that the build's domain gives, user "shared".
VaultTarget vault_target();

// The handle on the entry of `target` (the entry need not exist). Naming it touches no store:
// the Secret Service has no name limits to refuse, so this cannot fail.
os::SecretKey open_vault_entry(const VaultTarget& target);

// Another app or an older version can leave more than one item under the entry's
// coordinates. Every item's secret must be UTF-8 text; one that is not is a VaultError (a
// store failure, not "no record"), so that nobody deletes what it could not read.

// The valid records of the entry, newest `updated_at` first (equal times in a fixed order of the
// other fields, so that every reader picks the same one). Items whose text gives no valid record are
// left out and left as they are; empty when there is no entry.
std::expected<std::vector<SharedRecord>, VaultError> load_records(const VaultTarget& target);

// The newest valid record of the entry (the first of load_records); nullopt when there is none.
std::expected<std::optional<SharedRecord>, VaultError> load_record(const VaultTarget& target);

// Creates the entry or replaces it whole with `text`; exactly one item is left.
std::expected<void, VaultError> vault_write(const VaultTarget& target, const std::string& text);

// Removes every item of the entry; no entry is success.
std::expected<void, VaultError> vault_delete(const VaultTarget& target);

}  // namespace signin
