// OS-layer failures: the system's own message text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace os {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// "<what>: <strerror(err)>"
std::unexpected<Error> fail_errno(const std::string& what, int err);

}  // namespace os
