// What every sign-in operation works with, built afresh for each operation and dropped at its
// end: the vault entry, the shared folder, the device-lock wait and the HTTP client, with the
// origin the client's requests go to.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "signin/http_client.h"
#include "signin/vault.h"

namespace signin {

inline constexpr std::chrono::milliseconds kLockWait{3000};

struct SharedSignin {
  VaultTarget vault;
  std::filesystem::path dir;
  std::chrono::milliseconds lock_wait = kLockWait;
  HttpClient client;
  // The platform's origin from the build settings. Only tests aim it elsewhere; nothing in the
  // program (no environment variable, no argument) changes it.
  std::string origin;
  // While the device lock is held: when its work must be done. The API calls end by then.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// A copy of `signin` whose calls end by `deadline` at the latest.
SharedSignin with_deadline(const SharedSignin& signin, std::chrono::steady_clock::time_point deadline);
// True once the deadline of `signin` (if any) has passed.
bool past_deadline(const SharedSignin& signin);

// vault_target(), shared_dir(), 3 s, make_http_client(), the build's platform origin.
SharedSignin make_shared_signin();

// The valid record of the signin's vault entry (see load_record of the vault).
std::expected<std::optional<SharedRecord>, VaultError> load_record(const SharedSignin& signin);

}  // namespace signin
