/*
 * Works out the shared folder's path from the environment and opens it as a descriptor. shared_dir
 * only computes the path and touches no disk. create_shared_dir makes the missing parents, then
 * leaves the last step to open_shared_dir, so a new and an existing folder pass the same checks.
 */
#include "signin/shared_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/private_dir.h"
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

}  // namespace

std::uint32_t home_hash(std::string_view home) {
  std::uint32_t h = 0x84222325u;
  // The bytes must be unsigned: a signed 0xC3 would widen to 0xFFFFFFC3 and give another folder
  // than the other apps compute. The product wraps modulo 2^32.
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
  // 13 characters of prefix, 8 digits and the NUL make 22, so the name is never cut.
  char name[32];
  std::snprintf(name, sizeof name, "pilmo-signin-%08x", static_cast<unsigned>(home_hash(home)));
  return parent / name;
}

std::expected<os::UniqueFd, std::string> create_shared_dir(const std::filesystem::path& dir) {
  // The parents as owner-only as the folder itself; the folder is made and judged below.
  std::filesystem::path partial;
  for (const auto& part : dir.parent_path()) {
    partial /= part;
    // An existing parent keeps its mode, and only the ones made here get 0700.
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return system_error(partial, errno);
  }
  return open_shared_dir(dir, true);
}

std::expected<os::UniqueFd, std::string> open_shared_dir(const std::filesystem::path& dir, bool create) {
  // A file in the folder's place is no folder of anyone's: the system's own words say so.
  struct stat st{};
  if (lstat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) return system_error(dir, ENOTDIR);
  auto opened = os::open_private_dir(dir, create);
  if (!opened) return std::unexpected("shared folder: " + opened.error().message);
  return std::move(*opened);
}

}  // namespace signin
