#include "signin/shared_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signin/utf8_text.h"

namespace signin {
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

std::unexpected<std::string> system_error(const std::filesystem::path& path, int err) {
  return std::unexpected(path.string() + ": " + std::strerror(err));
}

std::unexpected<std::string> refused(const std::filesystem::path& dir, const char* why) {
  return std::unexpected("shared folder " + dir.string() + " refused: " + why);
}

}  // namespace

std::uint32_t home_hash(std::string_view home) {
  std::uint32_t h = 0x84222325u;
  for (unsigned char b : home) h = (h ^ b) * 0x1B3u;
  return h;
}

std::filesystem::path shared_dir() {
  if (const char* dir = non_empty_env("PILMO_SIGNIN_DIR")) return std::filesystem::path(dir);
  std::filesystem::path parent;
  if (const char* runtime = non_empty_env("XDG_RUNTIME_DIR")) {
    parent = runtime;
  } else if (const char* tmp = non_empty_env("TMPDIR")) {
    parent = tmp;
  } else {
    parent = "/tmp";
  }
  std::string_view home;
  if (const char* value = std::getenv("HOME"); value && is_valid_utf8(value)) home = value;
  char name[32];
  std::snprintf(name, sizeof name, "pilmo-signin-%08x", static_cast<unsigned>(home_hash(home)));
  return parent / name;
}

std::expected<os::Fd, std::string> create_shared_dir(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return system_error(partial, errno);
  }
  return open_shared_dir(dir);
}

std::expected<os::Fd, std::string> open_shared_dir(const std::filesystem::path& dir) {
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0) return system_error(dir, errno);
  if (S_ISLNK(st.st_mode)) return refused(dir, "it is a link");
  os::Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return system_error(dir, errno);
  // Judged on what was opened, so a swap after the lstat above changes nothing.
  if (fstat(fd.get(), &st) != 0) return system_error(dir, errno);
  if (!S_ISDIR(st.st_mode)) return system_error(dir, ENOTDIR);
  if (st.st_uid != geteuid()) return refused(dir, "it belongs to another user");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return refused(dir, "group or others may write to it");
  return fd;
}

}  // namespace signin
