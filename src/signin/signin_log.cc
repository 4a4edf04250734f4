#include "signin/signin_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace signin {

void signin_log(std::string_view message) {
  std::string line;
  line.reserve(16 + message.size());
  line += "[pilmo-signin] ";
  line += message;
  line += '\n';
  // One write so lines of concurrent operations never interleave.
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace signin
