// Ends the shared sign-in for every one of the platform's desktop apps on this machine: asks
// the API to end the stored session everywhere (each one, when another app left more than one
// valid record: one logout per distinct refresh token), deletes the shared record and raises the
// signed-out marker, all under the device lock (from before the record is read until after the
// marker is written). Blocks the caller's thread; writes no log line.
#pragma once

#include <expected>

#include "signin/shared_signin.h"
#include "signin/signin_error.h"

namespace signin {

// true when a valid record existed (and is gone), false when there was none. Busy when the
// lock was not obtained (nothing else happened); NoVault when the vault could not be read
// (nothing sent) or the entry could not be deleted (marker not raised).
std::expected<bool, SigninError> sign_out(const SharedSignin& signin);

}  // namespace signin
