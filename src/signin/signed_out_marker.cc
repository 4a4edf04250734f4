#include "signin/signed_out_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <string>

#include "os/private_dir.h"
#include "os/unique_fd.h"
#include "signin/shared_dir.h"
#include "signin/unix_time.h"
#include "signin/utf8_text.h"

namespace signin {

std::atomic<std::int64_t> last_seen_signout{0};

std::optional<std::int64_t> parse_signed_out_at(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  text = trim_unicode_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign so that the most negative value fits.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

namespace {

// The marker holds at most a 64-bit number and a line feed; anything much longer is no marker,
// and reading it whole (a huge file, a device) would have no end.
constexpr std::size_t kMarkerLimit = 256;

// Only a regular file, opened without following a link and without waiting (a FIFO there
// would block the open), and read no further than the limit.
std::optional<std::int64_t> read_marker_in(int dir_fd) {
  auto fd = os::open_private_file(dir_fd, kSignedOutMarkerFile, os::PrivateFileUse::Read, kSignedOutMarkerFile);
  if (!fd) return std::nullopt;
  char buffer[kMarkerLimit + 1];
  std::size_t size = 0;
  while (size < sizeof buffer) {
    ssize_t n = read(fd->get(), buffer + size, sizeof buffer - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > kMarkerLimit) return std::nullopt;
  return parse_signed_out_at(std::string_view(buffer, size));
}

}  // namespace

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  auto folder = open_shared_dir(dir);
  if (!folder) return 0;
  return read_marker_in(folder->get()).value_or(0);
}

void write_signed_out_at(const std::filesystem::path& dir, std::int64_t now_ms) {
  auto folder = create_shared_dir(dir);
  if (!folder) return;
  const int dir_fd = folder->get();
  std::int64_t old = read_marker_in(dir_fd).value_or(0);
  std::int64_t next = old == std::numeric_limits<std::int64_t>::max() ? old : old + 1;
  std::string text = std::to_string(std::max(now_ms, next)) + "\n";
  // Written beside the marker and renamed over it, so that a reader (other apps read without
  // the lock) never sees it half written, and a writer that dies mid-way leaves the old value.
  // O_EXCL | O_NOFOLLOW: never write through a link. The rename replaces whatever stands at the
  // marker's name (a link, a FIFO) rather than opening it; a folder there stays, and the marker
  // is then not raised (ignored, like every write failure).
  const std::string temp = std::string(kSignedOutMarkerFile) + "." + std::to_string(getpid()) + ".tmp";
  unlinkat(dir_fd, temp.c_str(), 0);  // left by an earlier process of this id that died mid-write
  os::UniqueFd fd(openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.ok()) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd.close() != 0 || !rest.empty() || renameat(dir_fd, temp.c_str(), dir_fd, kSignedOutMarkerFile) != 0) {
    unlinkat(dir_fd, temp.c_str(), 0);
  }
}

void write_signed_out_at(const std::filesystem::path& dir) { write_signed_out_at(dir, now_unix_ms()); }

}  // namespace signin
