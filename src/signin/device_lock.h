// The device lock: one lock file, "device.lock" in the shared folder, held by at most one
// process of the platform's desktop apps at a time. It serialises every change of the shared
// record, between processes and between operations of one process alike.
//
// The file is a format shared with the other apps: created exclusively, holding the holder's
// process id and a line feed (never read back). A file whose modification time lies strictly
// more than 20 s in the past is stale and is removed by the next process that wants the lock;
// a modification time in the future is never stale. The entry itself is judged, whatever it is
// (a link by its own time, never by what it points at; a folder by its time too), so that
// nothing standing at the name blocks every sign-out for good.
//
// Other apps judge a holder only by that time, so a holder keeps it fresh: while the lock is
// held, the guard touches the file every few seconds. And the work done under the lock has one
// overall deadline well below the 20 s, which the operations pass on to their network calls.
#pragma once

#include <chrono>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace signin {

inline constexpr const char* kDeviceLockFile = "device.lock";

// How often a holder renews its lock file's time.
inline constexpr std::chrono::milliseconds kLockHeartbeat{2000};
// The whole of the work done under the lock, counted from its acquisition.
inline constexpr std::chrono::milliseconds kLockedWorkLimit{15000};

class LockHeartbeat;

// A held lock. Releasing removes the lock file; it happens when the guard goes out of scope
// (or on release()), on every path out of the operation that took it. Move-only.
class DeviceLock {
 public:
  DeviceLock();
  // Held at `path`; `fd`, when given, is the created file, whose time is kept fresh until the
  // release.
  explicit DeviceLock(std::filesystem::path path, int fd = -1);
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }
  // When the work under this lock must be done: kLockedWorkLimit after its acquisition.
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  // Stops the heartbeat and removes the lock file (a failure is ignored). Does nothing when not
  // held.
  void release();

 private:
  std::filesystem::path path_;
  bool held_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  std::unique_ptr<LockHeartbeat> heartbeat_;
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

// The text that explains a failure beyond "busy": the I/O failure's, empty for a time-out.
std::string lock_failure_detail(const LockError& error);

// Same as release() on the guard.
void release_device_lock(DeviceLock& lock);

// The staleness rule on its own: is the entry at `path` (not followed when it is a link) older
// than 20 s at wall-clock time `now`? False when its metadata cannot be read.
bool lock_file_is_stale(const std::filesystem::path& path, timespec now);

}  // namespace signin
