// The hand-off's two helpers. percent_encode writes only unreserved characters and "%XX" with
// upper-case digits, and decoding gives the input back. return_path gives a path with exactly
// one leading "/" that, resolved against the platform's web host as a browser resolves it,
// stays on that host: a hand-off can never send the page elsewhere.
#include <build_settings.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "signin/handoff.h"
#include "url/url.h"

namespace {

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int upper_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void check_percent_encode(std::string_view text) {
  const std::string encoded = signin::percent_encode(text);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      FUZZ_CHECK(is_unreserved(encoded[i]));
      decoded.push_back(encoded[i]);
      continue;
    }
    FUZZ_CHECK(i + 2 < encoded.size());
    const int high = upper_hex(encoded[i + 1]);
    const int low = upper_hex(encoded[i + 2]);
    FUZZ_CHECK(high >= 0 && low >= 0);
    const char byte = static_cast<char>(high * 16 + low);
    FUZZ_CHECK(!is_unreserved(byte));  // what may stand as it is is never encoded
    decoded.push_back(byte);
    i += 2;
  }
  FUZZ_CHECK(decoded == text);
}

void check_return_path(std::string_view address) {
  const std::string path = signin::return_path(address);
  FUZZ_CHECK(path.starts_with("/"));
  FUZZ_CHECK(path.size() == 1 || path[1] != '/');
  static const url::Url web_host = *url::parse("https://" + std::string(build_settings::kWebHost) + "/");
  auto resolved = url::parse(path, &web_host);
  FUZZ_CHECK(resolved.has_value());
  FUZZ_CHECK(resolved->host() == web_host.host() && resolved->scheme() == "https" && !resolved->port());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_percent_encode(text);
  check_return_path(text);
  return 0;
}
