#include "signin/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "os/unique_fd.h"
#include "signin/shared_dir.h"

namespace signin {

// Renews the lock file's time every kLockHeartbeat while the lock is held, through the
// descriptor of the file this holder created (a file someone put in its place is not touched).
class LockHeartbeat {
 public:
  explicit LockHeartbeat(int fd) : fd_(fd) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: the lock is held all the same, and the work under it has its deadline.
    }
  }
  ~LockHeartbeat() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  LockHeartbeat(const LockHeartbeat&) = delete;
  LockHeartbeat& operator=(const LockHeartbeat&) = delete;

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kLockHeartbeat, [this] { return stop_; })) {
      futimens(fd_.get(), nullptr);  // a failure only ages the file like a holder without one
    }
  }

  os::UniqueFd fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

namespace {

constexpr std::chrono::milliseconds kPollInterval{40};
constexpr long long kStaleAfterNs = 20'000'000'000LL;

long long to_ns(timespec t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

// A modification time in the future gives a negative age: never stale.
bool is_stale(const struct stat& st, timespec now) { return to_ns(now) - to_ns(st.st_mtim) > kStaleAfterNs; }

bool entry_is_stale(int dir_fd, timespec now) {
  struct stat st{};
  if (fstatat(dir_fd, kDeviceLockFile, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return is_stale(st, now);
}

timespec wall_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

void write_pid(int fd) {
  std::string line = std::to_string(getpid()) + "\n";
  // The lock is held once the file exists; its content is informational only.
  [[maybe_unused]] ssize_t ignored = write(fd, line.data(), line.size());
}

enum class Removal { Removed, NoLongerStale, Failed };

// Whatever stands at the name: a file, a link (not what it points at) or an empty folder.
bool remove_entry(int dir_fd) {
  if (unlinkat(dir_fd, kDeviceLockFile, 0) == 0) return true;
  return (errno == EISDIR || errno == EPERM) && unlinkat(dir_fd, kDeviceLockFile, AT_REMOVEDIR) == 0;
}

// Several waiters judge one stale file stale at once. Each removes it only after judging it
// again under an exclusive lock on the folder, so that a slower one never removes the file that
// a faster one has just created in its place (two holders).
Removal remove_if_still_stale(int dir_fd) {
  int locked = -1;
  do {
    locked = flock(dir_fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  // A folder that takes no lock (some network file systems) is judged and cleared without one,
  // as before, rather than leaving its stale file in place for ever.
  Removal result = !entry_is_stale(dir_fd, wall_now()) ? Removal::NoLongerStale
                   : remove_entry(dir_fd)              ? Removal::Removed
                                                       : Removal::Failed;
  if (locked == 0) flock(dir_fd, LOCK_UN);
  return result;
}

}  // namespace

DeviceLock::DeviceLock() = default;

DeviceLock::DeviceLock(std::filesystem::path path, int fd)
    : path_(std::move(path)),
      held_(true),
      deadline_(std::chrono::steady_clock::now() + kLockedWorkLimit),
      heartbeat_(fd >= 0 ? std::make_unique<LockHeartbeat>(fd) : nullptr) {}

DeviceLock::~DeviceLock() { release(); }

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(other.held_),
      deadline_(other.deadline_),
      heartbeat_(std::move(other.heartbeat_)) {
  other.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = other.held_;
    deadline_ = other.deadline_;
    heartbeat_ = std::move(other.heartbeat_);
    other.held_ = false;
  }
  return *this;
}

void DeviceLock::release() {
  if (!held_) return;
  heartbeat_.reset();  // no touch after this point
  unlink(path_.c_str());
  held_ = false;
}

void release_device_lock(DeviceLock& lock) { lock.release(); }

std::string lock_failure_detail(const LockError& error) {
  return error.kind == LockError::Kind::Io ? error.message : std::string();
}

bool lock_file_is_stale(const std::filesystem::path& path, timespec now) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return false;
  return is_stale(st, now);
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::milliseconds wait) {
  auto folder = create_shared_dir(dir);
  if (!folder) return std::unexpected(LockError{LockError::Kind::Io, std::move(folder.error())});
  const int dir_fd = folder->get();
  const auto start = std::chrono::steady_clock::now();
  const std::filesystem::path path = dir / kDeviceLockFile;
  for (;;) {
    // O_EXCL also fails on a dangling link rather than creating its target.
    int fd = openat(dir_fd, kDeviceLockFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_pid(fd);
      return DeviceLock(path, fd);
    }
    if (errno != EEXIST) {
      return std::unexpected(LockError{LockError::Kind::Io, path.string() + ": " + std::strerror(errno)});
    }
    // A stale entry that cannot be removed counts as live, so it still ends in a time-out; one
    // that another waiter removed first is tried again at once, like one removed here.
    if (entry_is_stale(dir_fd, wall_now()) && remove_if_still_stale(dir_fd) != Removal::Failed) continue;
    if (std::chrono::steady_clock::now() - start >= wait) {
      return std::unexpected(LockError{LockError::Kind::TimedOut, "device lock busy"});
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace signin
