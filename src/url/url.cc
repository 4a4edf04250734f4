/*
 * Parses a URL string, optionally against a base, into a normalised Url and writes its text form.
 * parse builds a Parser, whose constructor cleans the input; run walks the bytes through a state
 * machine that fills the member fields, and finish moves them into a Url and has it rebuild href_.
 * A state hands its byte to the next one by stepping p_ back before the loop steps it forward. A
 * local buffer collects the current piece and is cleared between states, except where a file host
 * turns out to be a drive letter.
 */
#include "url/url.h"

#include <string>
#include <vector>

#include "url/ascii.h"
#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/split.h"
#include "url/utf8.h"

namespace url {
namespace {

using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::percent_encode;
using detail::percent_encode_byte;
using detail::to_ascii_lower;

// Lies outside 0 to 255, the range at() returns for real bytes, so a 0xFF byte cannot be taken for
// the end.
constexpr int kEof = -1;

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The port state drops a port equal to this value. With nullopt, as for "file" or an unknown
// scheme, the comparison fails and the port is kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Accepts the input spelling "C|" as well as "C:". Stored paths are tested with the normalized
// form below, since the path state rewrites the '|'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  // The letter must be a whole segment: "C:/x" and "C:" match, "C:x" does not.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  }
  return true;
}

// The escaped dot counts as a dot in either case, "%2e" or "%2E".
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

// Leading/trailing C0 controls and spaces go, and every tab or newline anywhere.
std::string parser_input(std::string_view input) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  bool plain = true;  // ASCII without tabs or newlines: nothing to remove or replace
  for (char c : input) {
    if (c == '\t' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(input);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  // Comes after the removal, because dropping a tab between two bytes changes which bytes are
  // neighbours.
  return detail::to_well_formed_utf8(out);
}

namespace {

// Path segments of a list path as serialised: "/a/b" -> {"a", "b"}, "/" -> {""}, "" -> {}.
std::vector<std::string> split_path(std::string_view path) {
  // Reverses the join in Parser::finish, where each segment is written with a '/' in front. An
  // empty path has no segments, unlike "/", which has one empty one.
  if (path.empty()) return {};
  const auto segments = detail::split(path.substr(1), '/');
  return std::vector<std::string>(segments.begin(), segments.end());
}

// What the byte at p_ is read as in Parser::run. Several states only choose a successor and pass
// the byte on.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

// The basic URL parser (without state override) over a byte string. Every code point that
// matters to the state machine is ASCII, and non-ASCII code points are only ever copied or
// percent-encoded, so walking UTF-8 bytes gives the same result as walking code points.
class Parser {
 public:
  // Owns the cleaned input but keeps just a pointer to `base`, which must stay alive until run()
  // returns.
  Parser(std::string_view input, const Url* base) : input_(parser_input(input)), base_(base) {}

  // Call once per Parser: p_ and the fields are not reset, and finish moves the results out.
  std::expected<Url, ParseError> run();

 private:
  // Any index is allowed; positions before the start or past the end read as kEof, so lookahead
  // needs no bounds checks.
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && i < size()) ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]) : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  std::string_view rest_from(std::ptrdiff_t i) const {
    return i >= size() ? std::string_view{} : std::string_view(input_).substr(static_cast<std::size_t>(i));
  }
  // Looks at the byte after the current one. At the end this is false, since kEof equals no byte.
  bool remaining_starts_with(char c) const { return at(p_ + 1) == static_cast<unsigned char>(c); }

  // special_ is derived from scheme_, so both are set together here; set_host and ends_part rely
  // on them agreeing.
  void set_scheme(std::string scheme) {
    scheme_ = std::move(scheme);
    special_ = is_special_scheme(scheme_);
  }
  void copy_base_host() {
    host_kind_ = base_->host_kind_;
    host_ = base_->host_;
  }
  void copy_base_authority() {
    username_ = base_->username_;
    password_ = base_->password_;
    copy_base_host();
    port_ = base_->port_;
  }
  void copy_base_path() { path_ = split_path(base_->path_); }
  void shorten_path() {
    if (scheme_ == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0])) return;
    if (!path_.empty()) path_.pop_back();
  }
  // The code points that end the authority, the host, the port and a path segment.
  bool ends_part(int c) const { return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\'); }
  // A '?' or '#' starts the query or the fragment: true, with `state` moved there.
  bool starts_query_or_fragment(int c, State& state) {
    if (c == '?') {
      // An empty string is not the same as no query: "a?" keeps its '?' when serialised. The query
      // state also dereferences the optional, so it has to be engaged first.
      query_ = std::string();
      state = State::Query;
      return true;
    }
    if (c == '#') {
      fragment_ = std::string();
      state = State::Fragment;
      return true;
    }
    return false;
  }
  // Schemes that are not special get the opaque host rules. On failure the stored host is left
  // untouched.
  bool set_host(std::string_view text) {
    auto host = detail::parse_host(text, !special_);
    if (!host) return false;
    host_kind_ = host->kind;
    host_ = std::move(host->text);
    return true;
  }
  Url finish();

  std::string input_;
  const Url* base_;
  // Signed, because passing on the very first byte takes it to -1 until the loop adds one.
  std::ptrdiff_t p_ = 0;

  std::string scheme_;
  bool special_ = false;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::Null;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  // Tells finish whether the path is the single string opaque_path_ or the segment list path_.
  bool opaque_ = false;
  std::string opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Reads kEof as one last symbol after the input, which lets the current state store what it has
// collected. The first failure ends the parse and discards the partial fields.
std::expected<Url, ParseError> Parser::run() {
  const auto failure = std::unexpected(ParseError::Failure);
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  for (;; ++p_) {
    const int c = at(p_);
    switch (state) {
      case State::SchemeStart:
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          buffer += to_ascii_lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p_;
        }
        break;

      case State::Scheme:
        if (c != kEof && (is_ascii_alphanumeric(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer += to_ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          // The move leaves the string with unspecified contents, and later states expect an empty
          // buffer.
          buffer.clear();
          if (scheme_ == "file") {
            state = State::File;
          } else if (special_ && base_ != nullptr && base_->scheme_ == scheme_) {
            // With a base of the same special scheme, "http:x" is a relative reference; otherwise
            // the x would be read as a host.
            state = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            // Skips the slash already seen, so the next state looks at the byte after it.
            ++p_;
          } else {
            opaque_ = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          p_ = -1;  // start over from the first code point
        }
        break;

      case State::NoScheme:
        // An opaque path has no segments to resolve against, so a reference to such a base can
        // change the fragment and nothing else.
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return failure;
        if (base_->opaque_path_ && c == '#') {
          set_scheme(base_->scheme_);
          opaque_ = true;
          opaque_path_ = base_->path_;
          query_ = base_->query_;
          fragment_ = std::string();
          state = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state = State::Relative;
          --p_;
        } else {
          state = State::File;
          --p_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state = State::Relative;
          --p_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p_;
        }
        break;

      case State::Relative:
        set_scheme(base_->scheme_);
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (special_ && c == '\\') {
          state = State::RelativeSlash;
        } else {
          // Starts from the whole base and then takes back what the reference replaces. An empty
          // reference keeps path and query, "?q" replaces the query, and "c" against "/a/b" drops
          // the last segment to give "/a/c".
          copy_base_authority();
          copy_base_path();
          query_ = base_->query_;
          if (!starts_query_or_fragment(c, state) && c != kEof) {
            query_.reset();
            shorten_path();
            state = State::Path;
            --p_;
          }
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // The reference begins with one slash, so the authority is inherited while path_ stays
          // empty.
          copy_base_authority();
          state = State::Path;
          --p_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // An earlier '@' turns out to be part of the credentials. For "a@b@c" the second '@'
          // finds "b" in the buffer, makes it "%40b", and the username becomes "a%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // The first colon separates the username from the password; later ones are data and
            // come out as "%3A".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_byte(static_cast<unsigned char>(b), EncodeSet::Userinfo,
                                password_token_seen ? password_ : username_);
          }
          buffer.clear();
        } else if (ends_part(c)) {
          if (at_sign_seen && buffer.empty()) return failure;
          // The buffered bytes were not credentials, so go back and read them as a host. With
          // "ab:8" buffered and p_ on the next '/', stepping back 5 and the loop's increment land
          // on 'a'.
          p_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return failure;
          if (!set_host(buffer)) return failure;
          buffer.clear();
          state = State::Port;
        } else if (ends_part(c)) {
          --p_;
          if (special_ && buffer.empty()) return failure;
          if (!set_host(buffer)) return failure;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
          buffer += static_cast<char>(c);
        } else if (ends_part(c)) {
          if (!buffer.empty()) {
            unsigned long port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<unsigned long>(d - '0');
              // Checked after each digit, so a long digit string fails before the value can
              // overflow.
              if (port > 65535) return failure;
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (default_port(scheme_) == value) {
              port_.reset();
            } else {
              port_ = value;
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p_;
        } else {
          return failure;
        }
        break;

      case State::File:
        // Needed when the state is reached from NoScheme through a file base, where scheme_ is
        // still empty.
        set_scheme("file");
        host_kind_ = HostKind::Empty;
        host_.clear();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          copy_base_host();
          copy_base_path();
          query_ = base_->query_;
          if (!starts_query_or_fragment(c, state) && c != kEof) {
            query_.reset();
            // A drive letter in the reference replaces the base path entirely; other references
            // drop just its last segment.
            if (!starts_with_windows_drive_letter(rest_from(p_))) {
              shorten_path();
            } else {
              path_.clear();
            }
            state = State::Path;
            --p_;
          }
        } else {
          state = State::Path;
          --p_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            copy_base_host();
            if (!starts_with_windows_drive_letter(rest_from(p_))) {
              const auto base_path = split_path(base_->path_);
              if (!base_path.empty() && is_normalized_windows_drive_letter(base_path[0])) {
                path_.push_back(base_path[0]);
              }
            }
          }
          state = State::Path;
          --p_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: the path state takes it as the drive letter segment.
            state = State::Path;
          } else if (buffer.empty()) {
            host_kind_ = HostKind::Empty;
            host_.clear();
            state = State::PathStart;
          } else {
            if (!set_host(buffer)) return failure;
            // Compared after host parsing, so "LOCALHOST" can match once the domain has been
            // normalised.
            if (host_kind_ == HostKind::Domain && host_ == "localhost") {
              host_kind_ = HostKind::Empty;
              host_.clear();
            }
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (special_) {
          state = State::Path;
          if (c != '/' && c != '\\') --p_;
        } else if (!starts_query_or_fragment(c, state) && c != kEof) {
          state = State::Path;
          if (c != '/') --p_;
        }
        break;

      case State::Path:
        if (ends_part(c)) {
          const bool slash = c == '/' || (special_ && c == '\\');
          // The buffer is already percent-encoded, but the path set contains neither '.' nor '%',
          // so both spellings of a dot arrive here unchanged.
          if (is_double_dot_segment(buffer)) {
            shorten_path();
            // With no slash after it, the removed segment must leave a trailing one: "/a/b/.."
            // gives {"a", ""}, written "/a/". If a slash follows, the next segment takes that
            // place.
            if (!slash) path_.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) path_.emplace_back();
          } else {
            // Applies to the first segment alone, turning "C|" into "C:" so that shorten_path and
            // later parses against this URL recognise the drive.
            if (scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            path_.push_back(std::move(buffer));
          }
          buffer.clear();
          starts_query_or_fragment(c, state);
        } else {
          percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::Path, buffer);
        }
        break;

      case State::OpaquePath:
        if (starts_query_or_fragment(c, state)) break;
        if (c == ' ') {
          // A space right before the query or fragment would be lost to trailing-space
          // stripping when the URL is parsed again.
          if (remaining_starts_with('?') || remaining_starts_with('#')) {
            opaque_path_ += "%20";
          } else {
            opaque_path_ += ' ';
          }
        } else if (c != kEof) {
          percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::C0Control, opaque_path_);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          // Special schemes also encode the apostrophe. query_ was engaged by
          // starts_query_or_fragment before this state was entered.
          percent_encode(buffer, special_ ? EncodeSet::SpecialQuery : EncodeSet::Query, *query_);
          buffer.clear();
          if (c == '#') {
            fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Fragment:
        // No byte ends a fragment, and '#' is not in its set, so further '#' characters are kept
        // literally.
        if (c != kEof) percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::Fragment, *fragment_);
        break;
    }
    // Tested after the switch, once p_ may have been stepped back: a state that passes kEof on
    // leaves p_ below size(), and the loop runs again for the next state.
    if (p_ >= size()) break;
  }
  return finish();
}

// Empties the parser's fields by moving them, so nothing may read them afterwards.
Url Parser::finish() {
  Url url;
  url.scheme_ = std::move(scheme_);
  url.username_ = std::move(username_);
  url.password_ = std::move(password_);
  url.host_kind_ = host_kind_;
  url.host_ = std::move(host_);
  url.port_ = port_;
  url.opaque_path_ = opaque_;
  if (opaque_) {
    url.path_ = std::move(opaque_path_);
  } else {
    // {"a", ""} becomes "/a/", and an empty list becomes an empty path.
    for (const auto& segment : path_) {
      url.path_ += '/';
      url.path_ += segment;
    }
  }
  url.query_ = std::move(query_);
  url.fragment_ = std::move(fragment_);
  // Has to come last, because it builds href_ from the fields set above.
  url.reserialize();
  return url;
}

// href_ is derived from the other fields, so this must run again after a change to one of them.
void Url::reserialize() {
  href_ = scheme_;
  href_ += ':';
  if (host_kind_ != HostKind::Null) {
    href_ += "//";
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) {
        href_ += ':';
        href_ += password_;
      }
      href_ += '@';
    }
    href_ += host_;
    if (port_) {
      href_ += ':';
      href_ += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    // Keeps "//" at the start of a host-less path from reading as an authority.
    href_ += "/.";
  }
  href_ += path_;
  if (query_) {
    href_ += '?';
    href_ += *query_;
  }
  if (fragment_) {
    href_ += '#';
    href_ += *fragment_;
  }
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// Schemes not handled here, "file" among them, give the string "null".
std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL takes its origin from the URL held in its path. The inner scheme must be http or
    // https, so the recursion goes no deeper than one level.
    auto inner = parse(path_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_;
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

// `base` may be null, in which case input without a scheme of its own fails in the NoScheme state.
std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  return Parser(input, base).run();
}

}  // namespace url
