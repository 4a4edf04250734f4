/*
 * Turns one environment variable into a yes or no: " 0 " gives off, "00" and "false" give on.
 */
#include "signin/shared_signin_switch.h"

#include <cstdlib>
#include <string_view>

#include "signin/utf8_text.h"

namespace signin {

bool shared_signin_enabled() {
  const char* raw = std::getenv("PILMO_SHARED_SIGNIN");
  if (raw == nullptr) return true;
  std::string_view value(raw);
  if (!is_valid_utf8(value)) return true;
  return trim_unicode_space(value) != "0";
}

}  // namespace signin
