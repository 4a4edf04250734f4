// The host parser and its serialisations.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.h"

namespace url::detail {

struct Host {
  HostKind kind = HostKind::Null;
  std::string text;  // serialised: ASCII domain, dotted IPv4, "[...]" IPv6, opaque host
};

// `input` is well-formed UTF-8; `is_opaque` is true for non-special schemes.
std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque);

}  // namespace url::detail
