// Semantic versions (SemVer 2.0.0): MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace context {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, in order
  std::vector<std::string> build;

  std::string to_string() const;
  // Equal means the same text, build metadata included.
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Precedence: build metadata is ignored; a pre-release ranks below its release; numeric
// identifiers compare as numbers and below alphanumeric ones.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

// The full grammar: no leading zeros in numbers (build identifiers excepted), non-empty
// identifiers of [0-9A-Za-z-], core numbers within 64 bits, nothing around the version.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace context
