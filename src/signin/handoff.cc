#include "signin/handoff.h"

#include "signin/utf8_text.h"

namespace signin {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string return_path(std::string_view address) {
  if (is_valid_utf8(address)) {
    address = trim_unicode_space(address);
  } else {
    while (!address.empty() && is_space(address.front())) address.remove_prefix(1);
    while (!address.empty() && is_space(address.back())) address.remove_suffix(1);
  }
  if (auto scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    address.remove_prefix(scheme_end + 3);
  }
  auto start = address.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string path;
  if (address[start] != '/') path = "/";
  path += address.substr(start);
  std::string_view view = path;
  while (view.size() > 1 && view.starts_with("//")) view.remove_prefix(1);
  return std::string(view);
}

std::string handoff_url(std::string_view ticket, std::string_view next, std::string_view origin) {
  std::string url(origin);
  url += "/api/sso/session?ticket=";
  url += percent_encode(ticket);
  url += "&next=";
  url += percent_encode(next);
  return url;
}

}  // namespace signin
