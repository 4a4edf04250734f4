// A parsed address serialised and parsed again is the same address, with and without a base.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "url/url.h"

namespace {

void check_fixed_point(const url::Url& u) {
  auto again = url::parse(u.href());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == u.href());
  FUZZ_CHECK(again->scheme() == u.scheme());
  FUZZ_CHECK(again->username() == u.username());
  FUZZ_CHECK(again->password() == u.password());
  FUZZ_CHECK(again->host_kind() == u.host_kind());
  FUZZ_CHECK(again->host() == u.host());
  FUZZ_CHECK(again->port() == u.port());
  FUZZ_CHECK(again->path() == u.path());
  FUZZ_CHECK(again->query() == u.query());
  FUZZ_CHECK(again->fragment() == u.fragment());
  FUZZ_CHECK(again->origin() == u.origin());
}

}  // namespace

// Input: an address, optionally followed by a NUL byte and a base address.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view input = text;
  std::string_view base_text;
  bool with_base = false;
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    input = text.substr(0, nul);
    base_text = text.substr(nul + 1);
    with_base = true;
  }
  if (!with_base) {
    if (auto u = url::parse(input)) check_fixed_point(*u);
    return 0;
  }
  auto base = url::parse(base_text);
  if (!base) return 0;
  check_fixed_point(*base);
  if (auto u = url::parse(input, &*base)) check_fixed_point(*u);
  return 0;
}
