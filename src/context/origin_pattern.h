// Remote origin patterns, matched as the URL Pattern standard (WHATWG) matches a constructor
// string of the form "<scheme>://<hostname>".
//
// Implemented subset, and only that (anything else fails to compile):
// - protocol: a literal scheme, compared with the address's (lower-case) scheme;
// - username, password: left out of the text, so wildcards;
// - hostname: a literal host, canonicalised as a domain (lower case, IDNA) and compared with the
//   address's host, or "*" followed by a literal suffix that starts with "." ("*.example.com"),
//   where "*" is a full wildcard: any run of characters, dots included, also none;
// - port: the text gives a host without a port, so the port pattern is the empty text and only
//   an address without a port matches (the URL parser has already dropped a default port);
// - pathname, search, hash: left out; the framework widens an empty pathname, "/", an empty
//   search and an empty hash to "*", so they are wildcards.
// No named groups, regular expressions, escapes, optional or grouped parts, and no base URL.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.h"

namespace context {

class OriginPattern {
 public:
  static std::expected<OriginPattern, std::string> compile(std::string_view text);

  const std::string& text() const { return text_; }
  bool matches(const url::Url& address) const;

 private:
  OriginPattern() = default;

  std::string text_;
  std::string scheme_;
  std::string host_;  // the literal host, or for a wildcard host the suffix after "*"
  bool wildcard_host_ = false;
};

}  // namespace context
