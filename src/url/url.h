// WHATWG URL parsing and serialisation (https://url.spec.whatwg.org/).
// Held to the Web Platform Tests vectors: this parser decides which host an address names,
// so it must agree with the web engine's parser.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace url {

enum class ParseError { Failure };

enum class HostKind { Null, Empty, Domain, Ipv4, Ipv6, Opaque };

class Url {
 public:
  // The serialisation ("href").
  const std::string& href() const { return href_; }
  // Lower-case scheme without the ":".
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  HostKind host_kind() const { return host_kind_; }
  bool has_host() const { return host_kind_ != HostKind::Null; }
  // The host as the parser writes it: ASCII domain, dotted IPv4, "[...]" IPv6, opaque host text.
  // Empty for a null host.
  const std::string& host() const { return host_; }
  // Null when absent or equal to the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path: "/a/b" for list paths, the opaque text for opaque paths.
  const std::string& path() const { return path_; }
  bool has_opaque_path() const { return opaque_path_; }
  // Without the leading "?" / "#"; nullopt when absent (an empty query is "").
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const;
  // ASCII serialisation of the origin: "https://host[:port]", or "null" for opaque origins.
  std::string origin() const;

 private:
  friend class Parser;
  void reserialize();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::Null;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` (UTF-8) against an optional base, as the URL Standard's basic URL parser.
std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

// The text the parser reads `input` as: leading and trailing C0 controls and spaces removed,
// every tab, line feed and carriage return removed, ill-formed UTF-8 replaced by U+FFFD.
std::string parser_input(std::string_view input);

// UTS #46 domain to ASCII with the URL Standard's flags (beStrict false); fails on an empty
// result and on forbidden domain code points, so a success is a host the parser would accept as
// a domain (or read as IPv4 when it ends in a number).
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

}  // namespace url
