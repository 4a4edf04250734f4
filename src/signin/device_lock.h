// The device lock: one lock file, "device.lock" in the shared folder, held by at most one
// process of the platform's desktop apps at a time. It serialises every change of the shared
// record, between processes and between operations of one process alike.
//
// The file is a format shared with the other apps: created exclusively, holding the holder's
// process id and a line feed (never read back). A file whose modification time lies strictly
// more than 20 s in the past is stale and is removed by the next process that wants the lock;
// a modification time in the future is never stale.
#pragma once

#include <chrono>
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>

namespace signin {

inline constexpr const char* kDeviceLockFile = "device.lock";

// A held lock. Releasing removes the lock file; it happens when the guard goes out of scope
// (or on release()), on every path out of the operation that took it. Move-only.
class DeviceLock {
 public:
  DeviceLock() = default;
  explicit DeviceLock(std::filesystem::path path) : path_(std::move(path)), held_(true) {}
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock() { release(); }

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }
  // Removes the lock file (a failure is ignored). Does nothing when not held.
  void release();

 private:
  std::filesystem::path path_;
  bool held_ = false;
};

struct LockError {
  enum class Kind {
    TimedOut,  // another holder's file stood for the whole wait
    Io,        // the folder or the file could not be created; `message` has the system's text
  };
  Kind kind;
  std::string message;
};

// Takes the lock in `dir` (created with its parents when missing), polling every 40 ms for at
// most `wait`; a stale file is removed and the creation retried at once. Blocks the thread.
std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::milliseconds wait);

// Same as release() on the guard.
void release_device_lock(DeviceLock& lock);

// The staleness rule on its own: is the file at `path` older than 20 s at wall-clock time
// `now`? False when its metadata cannot be read.
bool lock_file_is_stale(const std::filesystem::path& path, timespec now);

}  // namespace signin
