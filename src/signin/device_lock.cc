#include "signin/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "signin/shared_dir.h"

namespace signin {
namespace {

constexpr std::chrono::milliseconds kPollInterval{40};
constexpr long long kStaleAfterNs = 20'000'000'000LL;

long long to_ns(timespec t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

void write_pid(int fd) {
  std::string line = std::to_string(getpid()) + "\n";
  // The lock is held once the file exists; its content is informational only.
  [[maybe_unused]] ssize_t ignored = write(fd, line.data(), line.size());
}

enum class Removal { Removed, NoLongerStale, Failed };

// Several waiters judge one stale file stale at once. Each removes it only after judging it
// again under an exclusive lock on the folder, so that a slower one never removes the file that
// a faster one has just created in its place (two holders).
Removal remove_if_still_stale(const std::filesystem::path& dir, const std::filesystem::path& path) {
  int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int locked = -1;
  if (folder >= 0) {
    do {
      locked = flock(folder, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
  }
  // A folder that takes no lock (some network file systems) is judged and cleared without one,
  // as before, rather than leaving its stale file in place for ever.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  Removal result = !lock_file_is_stale(path, now)  ? Removal::NoLongerStale
                   : unlink(path.c_str()) == 0     ? Removal::Removed
                                                   : Removal::Failed;
  if (locked == 0) flock(folder, LOCK_UN);
  if (folder >= 0) close(folder);
  return result;
}

}  // namespace

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), held_(other.held_) {
  other.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void DeviceLock::release() {
  if (!held_) return;
  unlink(path_.c_str());
  held_ = false;
}

void release_device_lock(DeviceLock& lock) { lock.release(); }

bool lock_file_is_stale(const std::filesystem::path& path, timespec now) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  // A modification time in the future gives a negative age: never stale.
  return to_ns(now) - to_ns(st.st_mtim) > kStaleAfterNs;
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::milliseconds wait) {
  if (auto made = create_shared_dir(dir); !made) {
    return std::unexpected(LockError{LockError::Kind::Io, made.error()});
  }
  const auto start = std::chrono::steady_clock::now();
  const std::filesystem::path path = dir / kDeviceLockFile;
  for (;;) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_pid(fd);
      close(fd);
      return DeviceLock(path);
    }
    if (errno != EEXIST) {
      return std::unexpected(LockError{LockError::Kind::Io, path.string() + ": " + std::strerror(errno)});
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A stale file that cannot be removed counts as live, so it still ends in a time-out; one
    // that another waiter removed first is tried again at once, like one removed here.
    if (lock_file_is_stale(path, now) && remove_if_still_stale(dir, path) != Removal::Failed) continue;
    if (std::chrono::steady_clock::now() - start >= wait) {
      return std::unexpected(LockError{LockError::Kind::TimedOut, "device lock busy"});
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace signin
