#include "signin/sign_out.h"

#include "signin/api_client.h"
#include "signin/device_lock.h"
#include "signin/signed_out_marker.h"

namespace signin {

std::expected<bool, SigninError> sign_out(const SharedSignin& signin) {
  // Held from before the record is read until after the marker is written; released by scope.
  auto lock = acquire_device_lock(signin.dir, signin.lock_wait);
  if (!lock) return std::unexpected(SigninError::busy(lock_failure_detail(lock.error())));
  auto record = load_record(signin);
  if (!record) return std::unexpected(SigninError::no_vault());
  // Only the logout is bounded by the lock's deadline: deleting the record and raising the
  // marker must follow it whatever the server does, or a sign-out would be half done.
  if (*record) logout_everywhere(with_deadline(signin, lock->deadline()), (*record)->refresh_token);
  // Also when no valid record was found, so that an entry holding none goes too.
  if (!vault_delete(signin.vault)) return std::unexpected(SigninError::no_vault());
  write_signed_out_at(signin.dir);
  return record->has_value();
}

}  // namespace signin
