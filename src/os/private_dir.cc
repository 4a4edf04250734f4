#include "os/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace os {
namespace {

std::unexpected<Error> refuse(const std::filesystem::path& path, const char* why) {
  return fail(path.string() + " " + why);
}

// What is wrong with a folder of this status, or nullptr when it is fit.
const char* dir_fault(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != ::geteuid()) return "belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by other users";
  return nullptr;
}

const char* file_kind(mode_t mode) {
  if (S_ISLNK(mode)) return "is a symbolic link";
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  return "is not a regular file";
}

}  // namespace

bool is_private_dir(const std::filesystem::path& dir) {
  struct stat st{};
  return dir.is_absolute() && ::lstat(dir.c_str(), &st) == 0 && dir_fault(st) == nullptr;
}

Result<UniqueFd> open_private_dir(const std::filesystem::path& dir, bool create) {
  if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail_errno(dir.string(), errno);
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) {
    const int err = errno;
    // Say what is there rather than "Too many levels of symbolic links".
    struct stat st{};
    if (::lstat(dir.c_str(), &st) == 0) {
      if (const char* fault = dir_fault(st)) return refuse(dir, fault);
    }
    return fail_errno(dir.string(), err);
  }
  // Judged by the descriptor: what was checked is what we go on to use.
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail_errno(dir.string(), errno);
  if (const char* fault = dir_fault(st)) return refuse(dir, fault);
  return fd;
}

Result<UniqueFd> open_private_file(int dir, const std::string& name, PrivateFileUse use,
                                   const std::filesystem::path& shown) {
  int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  switch (use) {
    case PrivateFileUse::Empty: flags |= O_WRONLY | O_CREAT; break;
    case PrivateFileUse::Append: flags |= O_WRONLY | O_APPEND; break;
    case PrivateFileUse::Read: flags |= O_RDONLY; break;
  }
  UniqueFd fd(::openat(dir, name.c_str(), flags, 0600));
  if (!fd.ok()) {
    const int err = errno;
    // A link (ELOOP), a folder (EISDIR) or a FIFO without a reader (ENXIO): say what is there.
    struct stat st{};
    if (err != ENOENT && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
      return refuse(shown, file_kind(st.st_mode));
    return fail_errno(shown.string(), err);
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail_errno(shown.string(), errno);
  if (!S_ISREG(st.st_mode)) return refuse(shown, file_kind(st.st_mode));
  if (st.st_uid != ::geteuid()) return refuse(shown, "belongs to another user");
  // Blocking again for the reads and writes themselves (a regular file never blocks anyway).
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
    return fail_errno(shown.string(), errno);
  if (use == PrivateFileUse::Empty && ::ftruncate(fd.get(), 0) != 0) return fail_errno(shown.string(), errno);
  return fd;
}

}  // namespace os
