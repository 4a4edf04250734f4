/*
 * Builds the bundle that a sign-in operation works with and handles its optional deadline.
 */
#include "signin/shared_signin.h"

#include "signin/handoff.h"
#include "signin/shared_dir.h"

namespace signin {

SharedSignin make_shared_signin() {
  // The values follow the member order of SharedSignin; the closing nullopt means no deadline.
  return SharedSignin{vault_target(), shared_dir(), kLockWait, make_http_client(),
                      std::string(PLATFORM_ORIGIN), std::nullopt};
}

SharedSignin with_deadline(const SharedSignin& signin, std::chrono::steady_clock::time_point deadline) {
  SharedSignin timed = signin;
  timed.deadline = deadline;
  return timed;
}

bool past_deadline(const SharedSignin& signin) {
  // The deadline's own instant already counts as past. The steady clock ignores changes to the
  // system time.
  return signin.deadline && std::chrono::steady_clock::now() >= *signin.deadline;
}

std::expected<std::optional<SharedRecord>, VaultError> load_record(const SharedSignin& signin) {
  return load_record(signin.vault);
}

}  // namespace signin
