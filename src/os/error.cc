/*
 * Builds an Error from the caller's text and an errno description.
 */
#include <cstring>

#include "os/result.h"

namespace os {

std::unexpected<Error> fail_errno(const std::string& what, int err) {
  return fail(what + ": " + std::strerror(err));
}

}  // namespace os
