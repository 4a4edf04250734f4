#include "signin/signed_out_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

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

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  std::ifstream in(dir / kSignedOutMarkerFile, std::ios::binary);
  if (!in) return 0;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return 0;
  return parse_signed_out_at(text).value_or(0);
}

void write_signed_out_at(const std::filesystem::path& dir, std::int64_t now_ms) {
  (void)create_shared_dir(dir);
  std::int64_t old = read_signed_out_at(dir);
  std::int64_t next = old == std::numeric_limits<std::int64_t>::max() ? old : old + 1;
  std::string text = std::to_string(std::max(now_ms, next)) + "\n";
  // Written beside the marker and renamed over it, so that a reader (other apps read without
  // the lock) never sees it half written, and a writer that dies mid-way leaves the old value.
  // O_EXCL | O_NOFOLLOW: the folder may lie in a shared temporary folder; never write through a
  // link. The rename replaces a link at the marker's name rather than following it.
  const std::filesystem::path marker = dir / kSignedOutMarkerFile;
  std::filesystem::path temp = marker;
  temp += "." + std::to_string(getpid()) + ".tmp";
  unlink(temp.c_str());  // left by an earlier process of this id that died mid-write
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (close(fd) != 0 || !rest.empty() || rename(temp.c_str(), marker.c_str()) != 0) unlink(temp.c_str());
}

void write_signed_out_at(const std::filesystem::path& dir) { write_signed_out_at(dir, now_unix_ms()); }

}  // namespace signin
