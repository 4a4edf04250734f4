/*
 * Parses version text into a SemVer, writes it back as text and ranks two versions. parse_semver
 * cuts the text from the right, build part first, then pre-release, and reads the three numbers
 * from what is left; the first failure comes back as an error that quotes the whole input.
 * Identifiers are stored as text, so compare_precedence decides again for each pair whether they
 * are numeric. The functions share no state, and the comparison relies on the parser having
 * refused empty identifiers and leading zeros.
 */
#include "context/semver.h"

#include <algorithm>
#include <charconv>

namespace context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// True for an empty string as well, so emptiness has to be ruled out separately, as parse_number
// does.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> split_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> identifiers;
  while (true) {
    auto dot = text.find('.');
    std::string_view id = text.substr(0, dot);
    // Catches a leading, doubled or trailing dot as well as empty text: "a." leaves "" for the
    // second round.
    if (id.empty()) return std::unexpected("empty identifier");
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return std::unexpected("identifier \"" + std::string(id) + "\" holds a character other than [0-9A-Za-z-]");
    }
    // "01" is refused here, while "0" and "0a" pass; a build identifier such as "001" is kept as
    // written.
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return std::unexpected("numeric identifier \"" + std::string(id) + "\" has a leading zero");
    }
    identifiers.emplace_back(id);
    if (dot == std::string_view::npos) return identifiers;
    text.remove_prefix(dot + 1);
  }
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view text, std::string_view what) {
  if (text.empty() || !all_digits(text)) return std::unexpected(std::string(what) + " is not a number");
  if (text.size() > 1 && text[0] == '0') return std::unexpected(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With only digits left, the remaining failure is overflow: 18446744073709551615 still fits, one
  // more does not.
  if (ec != std::errc() || end != text.data() + text.size()) return std::unexpected(std::string(what) + " is too large");
  return value;
}

// Compares text rather than parsed integers, because a numeric identifier may be longer than 64
// bits can hold. "9" ranks below "11" by length.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_num = all_digits(a);
  bool b_num = all_digits(b);
  if (a_num && b_num) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // false orders before true, so 1.0.0-rc against 1.0.0 compares false with true and gives less;
    // two releases give equal.
    return a.pre_release.empty() <=> b.pre_release.empty();  // the release ranks higher
  }
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // The shared identifiers are all equal here, so the longer list ranks higher: alpha is below
  // alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return std::unexpected("invalid semantic version \"" + std::string(text) + "\": " + why);
  };
  std::string_view rest = text;
  std::string_view build_text;
  bool has_build = false;
  // The plus must be found before the hyphen, because build metadata may hold hyphens: "1.0.0+a-b"
  // has no pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    has_build = true;
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
  }
  std::string_view pre_text;
  bool has_pre = false;
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    has_pre = true;
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
  }

  SemVer version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  constexpr std::string_view names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return fail("expected MAJOR.MINOR.PATCH");
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return fail(number.error());
    *fields[i] = *number;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  if (has_pre) {
    auto ids = split_identifiers(pre_text, true);
    if (!ids) return fail("pre-release: " + ids.error());
    version.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = split_identifiers(build_text, false);
    if (!ids) return fail("build metadata: " + ids.error());
    version.build = std::move(*ids);
  }
  return version;
}

}  // namespace context
