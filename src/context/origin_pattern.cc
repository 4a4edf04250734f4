#include "context/origin_pattern.h"

namespace context {
namespace {

constexpr std::string_view kSchemeSeparator = "://";

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Characters that open a further component or pattern syntax outside the supported subset.
bool has_pattern_syntax(std::string_view text) {
  return text.find_first_of("*:/?#@\\[](){}+") != std::string_view::npos;
}

}  // namespace

std::expected<OriginPattern, std::string> OriginPattern::compile(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return std::unexpected("origin pattern \"" + std::string(text) + "\": " + std::string(why));
  };
  auto separator = text.find(kSchemeSeparator);
  if (separator == std::string_view::npos || separator == 0) return fail("expected <scheme>://<host>");
  std::string_view scheme = text.substr(0, separator);
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (!is_scheme_char(scheme[i], i == 0)) return fail("bad scheme");
  }
  std::string_view host = text.substr(separator + kSchemeSeparator.size());

  OriginPattern pattern;
  pattern.text_ = text;
  for (char c : scheme) pattern.scheme_.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  if (host.starts_with("*.")) {
    pattern.wildcard_host_ = true;
    host.remove_prefix(1);  // keep the "." as part of the suffix
  }
  std::string_view domain = pattern.wildcard_host_ ? host.substr(1) : host;
  if (domain.empty() || has_pattern_syntax(domain)) return fail("unsupported host pattern");
  auto ascii = url::domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return fail("host is not a valid domain");
  pattern.host_ = pattern.wildcard_host_ ? "." + *ascii : *ascii;
  return pattern;
}

bool OriginPattern::matches(const url::Url& address) const {
  if (address.scheme() != scheme_ || address.port().has_value()) return false;
  const std::string& host = address.host();
  return wildcard_host_ ? host.ends_with(host_) : host == host_;
}

}  // namespace context
