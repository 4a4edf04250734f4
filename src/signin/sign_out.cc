#include "signin/sign_out.h"

#include <set>
#include <string_view>

#include "signin/api_client.h"
#include "signin/device_lock.h"
#include "signin/signed_out_marker.h"

namespace signin {

std::expected<bool, SigninError> sign_out(const SharedSignin& signin) {
  // Held from before the record is read until after the marker is written; released by scope.
  auto lock = acquire_device_lock(signin.dir, signin.lock_wait);
  if (!lock) return std::unexpected(SigninError::busy());
  // Every item goes, so every valid record's session is ended first: none stays alive unseen.
  auto records = load_records(signin.vault);
  if (!records) return std::unexpected(SigninError::no_vault());
  std::set<std::string_view> revoked;
  for (const auto& record : *records) {
    if (revoked.insert(record.refresh_token).second) logout_everywhere(signin, record.refresh_token);
  }
  // Also when no valid record was found, so that an entry holding none goes too.
  if (!vault_delete(signin.vault)) return std::unexpected(SigninError::no_vault());
  write_signed_out_at(signin.dir);
  return !records->empty();
}

}  // namespace signin
