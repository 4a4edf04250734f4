// The calls to the platform's authentication API. Each is one POST with a compact JSON body
// (members sorted by name) and one attempt: nothing retries, nothing takes the device lock.
// Failures are one of three kinds and carry no text, so no token can reach an error message.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "signin/http_client.h"
#include "signin/shared_signin.h"

namespace signin {

enum class NetError {
  Refused,      // "refused": 401 or 403
  Unavailable,  // "unavailable": not sent, no head in time, or any other non-2xx status
  BadReply,     // "bad-reply": a 2xx whose body is late, cut off, not JSON or lacks a member
};

std::string_view net_error_word(NetError error);

struct RenewedSession {
  std::string token;          // the new access token
  std::string refresh_token;  // the new refresh token
};

struct ClientSession {
  std::string user_id;  // never empty
  std::string token;
  std::string refresh_token;
};

// POST /api/auth/refresh {"refreshToken"}; reply needs the strings "token" and "refreshToken".
std::expected<RenewedSession, NetError> refresh_session(const SharedSignin& signin,
                                                        std::string_view refresh_token);

// POST /api/sso/ticket {"panel":"wexa-desktop"} with "Authorization: Bearer <token>" (kept out
// of all diagnostics); reply needs "ticket", a string of at least 16 bytes. A token that cannot
// stand in a header fails before anything is sent: Unavailable.
std::expected<std::string, NetError> request_ticket(const SharedSignin& signin,
                                                    std::string_view access_token);

// POST /api/sso/client-session {"ticket"}; reply needs "user"."id" (a non-empty string),
// "token" and "refreshToken" (strings).
std::expected<ClientSession, NetError> open_client_session(const SharedSignin& signin,
                                                           std::string_view ticket);

// POST /api/auth/logout {"everywhere":true,"refreshToken"}; the reply is dropped unread and
// every outcome is ignored.
void logout_everywhere(const SharedSignin& signin, std::string_view refresh_token);

// 401/403: Refused. 2xx: the body (read within the body limit) as one JSON value, else
// BadReply. Anything else: Unavailable. The reply is dropped unread unless it is a 2xx.
std::expected<nlohmann::json, NetError> read_json_reply(HttpReply reply);

}  // namespace signin
