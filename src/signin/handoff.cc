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
  // The web host resolves the path as a browser would: tabs and line breaks vanish and "\"
  // reads as "/", so "/\evil.test" or "/<tab>/evil.test" would be "//evil.test", another host.
  // Dropping what vanishes anyway and every further separator at the start keeps it on the host.
  for (char c : address.substr(start)) {
    if (c != '\t' && c != '\n' && c != '\r') path += c;
  }
  while (path.size() > 1 && (path[1] == '/' || path[1] == '\\')) path.erase(1, 1);
  return path;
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
