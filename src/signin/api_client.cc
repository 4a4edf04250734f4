#include "signin/api_client.h"

#include "signin/utf8_text.h"

namespace signin {
namespace {

using nlohmann::json;

constexpr std::size_t kMinTicketBytes = 16;

// The body's strings came from JSON or a validated record; text that is not UTF-8 cannot be
// written as JSON and is refused rather than altered.
std::expected<HttpReply, NetError> post(const SharedSignin& signin, std::string_view path,
                                        const json& body, std::vector<HttpHeader> headers = {}) {
  HttpRequest request;
  request.url = signin.origin + std::string(path);
  headers.push_back({"Content-Type", "application/json"});
  request.headers = std::move(headers);
  // nlohmann's object keeps its members sorted by name, byte by byte.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::strict);
  auto reply = signin.client.send(request);
  if (!reply) return std::unexpected(NetError::Unavailable);
  return std::move(*reply);
}

bool all_utf8(std::initializer_list<std::string_view> texts) {
  for (auto text : texts) {
    if (!is_valid_utf8(text)) return false;
  }
  return true;
}

const std::string* string_member(const json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::expected<json, NetError> call(const SharedSignin& signin, std::string_view path, const json& body,
                                   std::vector<HttpHeader> headers = {}) {
  auto reply = post(signin, path, body, std::move(headers));
  if (!reply) return std::unexpected(reply.error());
  return read_json_reply(std::move(*reply));
}

}  // namespace

std::string_view net_error_word(NetError error) {
  switch (error) {
    case NetError::Refused:
      return "refused";
    case NetError::Unavailable:
      return "unavailable";
    case NetError::BadReply:
      break;
  }
  return "bad-reply";
}

std::expected<json, NetError> read_json_reply(HttpReply reply) {
  const long status = reply.status();
  if (status == 401 || status == 403) return std::unexpected(NetError::Refused);
  if (status < 200 || status > 299) return std::unexpected(NetError::Unavailable);
  auto body = reply.read_body();
  if (!body) return std::unexpected(NetError::BadReply);
  // nlohmann would stop at a NUL byte as at the end of the body; JSON never holds a raw one.
  if (body->find('\0') != std::string::npos) return std::unexpected(NetError::BadReply);
  json value = json::parse(*body, nullptr, false);
  if (value.is_discarded()) return std::unexpected(NetError::BadReply);
  return value;
}

std::expected<RenewedSession, NetError> refresh_session(const SharedSignin& signin,
                                                        std::string_view refresh_token) {
  if (!all_utf8({refresh_token})) return std::unexpected(NetError::Unavailable);
  auto value = call(signin, "/api/auth/refresh", {{"refreshToken", refresh_token}});
  if (!value) return std::unexpected(value.error());
  const std::string* token = string_member(*value, "token");
  const std::string* refresh = string_member(*value, "refreshToken");
  if (!token || !refresh) return std::unexpected(NetError::BadReply);
  return RenewedSession{*token, *refresh};
}

std::expected<std::string, NetError> request_ticket(const SharedSignin& signin,
                                                    std::string_view access_token) {
  std::string authorization = "Bearer " + std::string(access_token);
  if (!is_header_value(authorization)) return std::unexpected(NetError::Unavailable);
  auto value = call(signin, "/api/sso/ticket", {{"panel", "wexa-desktop"}},
                    {{"Authorization", std::move(authorization)}});
  if (!value) return std::unexpected(value.error());
  const std::string* ticket = string_member(*value, "ticket");
  if (!ticket || ticket->size() < kMinTicketBytes) return std::unexpected(NetError::BadReply);
  return *ticket;
}

std::expected<ClientSession, NetError> open_client_session(const SharedSignin& signin,
                                                           std::string_view ticket) {
  if (!all_utf8({ticket})) return std::unexpected(NetError::Unavailable);
  auto value = call(signin, "/api/sso/client-session", {{"ticket", ticket}});
  if (!value) return std::unexpected(value.error());
  const std::string* user_id = nullptr;
  if (value->is_object()) {
    if (auto user = value->find("user"); user != value->end()) user_id = string_member(*user, "id");
  }
  const std::string* token = string_member(*value, "token");
  const std::string* refresh = string_member(*value, "refreshToken");
  if (!user_id || user_id->empty() || !token || !refresh) return std::unexpected(NetError::BadReply);
  return ClientSession{*user_id, *token, *refresh};
}

void logout_everywhere(const SharedSignin& signin, std::string_view refresh_token) {
  if (!all_utf8({refresh_token})) return;
  // The reply, whatever it is, is dropped unread.
  [[maybe_unused]] auto reply =
      post(signin, "/api/auth/logout", {{"everywhere", true}, {"refreshToken", refresh_token}});
}

}  // namespace signin
