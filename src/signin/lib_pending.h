// TEMPORARY stand-in for the sign-in library's API client and sign-out, which land on another
// branch; deleted once they do. Everything here fails as "unavailable".
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "signin/shared_dir.h"
#include "signin/signin_error.h"
#include "signin/vault.h"

namespace signin {

// Holds no state, so copying it or making a new one for each operation costs nothing.
struct HttpClient {};
inline HttpClient make_http_client() { return {}; }

struct SharedSignin {
  VaultTarget vault;
  std::filesystem::path dir;
  std::chrono::milliseconds lock_wait{3000};
  HttpClient client;
};

struct NetError {
  enum class Kind { Refused, Unavailable, BadReply };
  Kind kind;
};
// Refused keeps an error of its own; the other two kinds both become other() and differ only in
// the text handed to it.
inline SigninError to_signin_error(const NetError& e) {
  switch (e.kind) {
    case NetError::Kind::Refused:
      return SigninError::refused();
    case NetError::Kind::Unavailable:
      return SigninError::other("unavailable");
    case NetError::Kind::BadReply:
      // Leaves the switch instead of returning, so the return below serves this case and also a
      // value outside the enumerators; every path ends in an error.
      break;
  }
  return SigninError::other("bad-reply");
}

struct RefreshedSession {
  std::string token;
  std::string refresh_token;
};
struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

// Fails without looking at the token or sending anything, so the caller's refresh token is not
// used up. Through to_signin_error the result becomes other("unavailable").
inline std::expected<RefreshedSession, NetError> refresh_session(HttpClient&, std::string_view) {
  return std::unexpected(NetError{NetError::Kind::Unavailable});
}
inline std::expected<std::string, NetError> request_ticket(HttpClient&, std::string_view) {
  return std::unexpected(NetError{NetError::Kind::Unavailable});
}
inline std::expected<ClientSession, NetError> open_client_session(HttpClient&, std::string_view) {
  return std::unexpected(NetError{NetError::Kind::Unavailable});
}
inline std::string return_path(std::string_view) { return "/"; }
inline std::string handoff_url(std::string_view, std::string_view) { return "https://x/api/sso/session"; }
// Reports busy, not Unavailable, and neither takes a lock nor touches the vault entry.
inline std::expected<bool, SigninError> sign_out(SharedSignin&) { return std::unexpected(SigninError::busy()); }

}  // namespace signin
