#include "signin/device_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "children.h"
#include "temp_dir.h"

namespace signin {
namespace {

using namespace std::chrono_literals;
using signin_test::read_file;
using signin_test::TempDir;
using signin_test::write_file;

void set_mtime(const std::filesystem::path& path, timespec mtime) {
  timespec times[2] = {mtime, mtime};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec now_plus(long long seconds, long nanoseconds = 0) {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  t.tv_sec += seconds;
  t.tv_nsec += nanoseconds;
  if (t.tv_nsec < 0) t.tv_nsec += 1'000'000'000, t.tv_sec -= 1;
  if (t.tv_nsec >= 1'000'000'000) t.tv_nsec -= 1'000'000'000, t.tv_sec += 1;
  return t;
}

TEST(DeviceLock, HeldUntilScopeEndWithThePidInside) {
  TempDir tmp;
  auto dir = tmp.path() / "missing" / "parents";
  auto file = dir / kDeviceLockFile;
  {
    auto lock = acquire_device_lock(dir, 100ms);
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(lock->path(), file);
    EXPECT_EQ(read_file(file), std::to_string(getpid()) + "\n");
    DeviceLock moved = std::move(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(DeviceLock, TwoAcquisitionsInOneProcessExcludeEachOther) {
  TempDir tmp;
  auto first = acquire_device_lock(tmp.path(), 100ms);
  ASSERT_TRUE(first);
  auto second = acquire_device_lock(tmp.path(), 100ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LockError::Kind::TimedOut);
  release_device_lock(*first);
  release_device_lock(*first);  // a second release does nothing
  EXPECT_TRUE(acquire_device_lock(tmp.path(), 100ms));
}

TEST(DeviceLock, ReleaseRemovesWhateverStandsThere) {
  TempDir tmp;
  auto lock = acquire_device_lock(tmp.path(), 100ms);
  ASSERT_TRUE(lock);
  write_file(lock->path(), "someone else\n");
  lock->release();
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
}

TEST(DeviceLock, StaleStrictlyAfterTwentySecondsAndNeverInTheFuture) {
  TempDir tmp;
  auto file = tmp.path() / kDeviceLockFile;
  write_file(file, "1\n");
  const timespec now{1'900'000'000, 500};
  struct Case {
    timespec mtime;
    bool stale;
  };
  const Case cases[] = {
      {{now.tv_sec - 20, 500}, false},        // exactly 20 s
      {{now.tv_sec - 20, 400}, true},         // 20 s and 100 ns
      {{now.tv_sec - 19, 0}, false},
      {{now.tv_sec - 3600, 0}, true},
      {{now.tv_sec + 3600, 0}, false},        // future
  };
  for (const auto& c : cases) {
    set_mtime(file, c.mtime);
    EXPECT_EQ(lock_file_is_stale(file, now), c.stale) << c.mtime.tv_sec - now.tv_sec;
  }
  EXPECT_FALSE(lock_file_is_stale(tmp.path() / "absent", now));
}

TEST(DeviceLock, StaleFileIsTakenOverAtOnce) {
  TempDir tmp;
  auto file = tmp.path() / kDeviceLockFile;
  write_file(file, "999999\n");
  set_mtime(file, now_plus(-21));
  auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 0ms);  // no wait: only an immediate retry can win
  ASSERT_TRUE(lock);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 40ms);
  EXPECT_EQ(read_file(file), std::to_string(getpid()) + "\n");
}

TEST(DeviceLock, FutureFileIsNeverStale) {
  TempDir tmp;
  auto file = tmp.path() / kDeviceLockFile;
  write_file(file, "1\n");
  set_mtime(file, now_plus(3600));
  auto lock = acquire_device_lock(tmp.path(), 200ms);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::TimedOut);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(DeviceLock, BusyAfterTheWait) {
  TempDir tmp;
  write_file(tmp.path() / kDeviceLockFile, "1\n");
  auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 3s);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::TimedOut);
  EXPECT_GE(elapsed, 3s);
  EXPECT_LT(elapsed, 4s);  // a loaded machine may be late, but not by a whole second
}

TEST(DeviceLock, FileSystemFailuresAreIoWithTheSystemText) {
  TempDir tmp;
  write_file(tmp.path() / "file", "");
  auto lock = acquire_device_lock(tmp.path() / "file", 100ms);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_NE(lock.error().message.find("Not a directory"), std::string::npos);
  // A folder in place of the lock file is no lock: not "exists" in time-out form but a
  // failure that stands, judged by its age like any lock file.
  auto dir = tmp.path() / "d";
  std::filesystem::create_directories(dir / kDeviceLockFile);
  EXPECT_FALSE(acquire_device_lock(dir, 50ms));
}

void set_own_mtime(const std::filesystem::path& path, timespec mtime) {
  timespec times[2] = {mtime, mtime};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Whatever stands at the lock's name is judged by its own time, never by what a link points at:
// an old one is removed and the lock taken at once, a young one or one from the future waits out
// the wait, and one that cannot be removed (a folder with something in it) does too.
TEST(DeviceLock, AnyEntryAtTheNameIsJudgedByItsOwnTime) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    long long age_s;  // negative: in the future
    bool taken;
  };
  const auto dangling = [](const std::filesystem::path& p) { std::filesystem::create_symlink(p.parent_path() / "gone", p); };
  const auto to_old_file = [](const std::filesystem::path& p) {
    write_file(p.parent_path() / "target", "1\n");
    set_mtime(p.parent_path() / "target", now_plus(-3600));
    std::filesystem::create_symlink(p.parent_path() / "target", p);
  };
  const auto folder = [](const std::filesystem::path& p) { std::filesystem::create_directory(p); };
  const auto full_folder = [](const std::filesystem::path& p) {
    std::filesystem::create_directory(p);
    write_file(p / "inside", "");
  };
  const auto file = [](const std::filesystem::path& p) { write_file(p, "1\n"); };
  const Case cases[] = {
      {"an old dangling link", dangling, 60, true},
      {"a young dangling link", dangling, 0, false},
      {"a dangling link from the future", dangling, -3600, false},
      {"a young link to an old file", to_old_file, 0, false},
      {"an old empty folder", folder, 60, true},
      {"a young empty folder", folder, 0, false},
      {"an old folder with something in it", full_folder, 60, false},
      {"an old file", file, 60, true},
      {"a file from the future", file, -3600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const auto entry = tmp.path() / kDeviceLockFile;
    c.make(entry);
    set_own_mtime(entry, now_plus(-c.age_s));
    auto lock = acquire_device_lock(tmp.path(), 100ms);
    ASSERT_EQ(lock.has_value(), c.taken);
    if (c.taken) {
      EXPECT_EQ(read_file(entry), std::to_string(getpid()) + "\n");
    } else {
      EXPECT_EQ(lock.error().kind, LockError::Kind::TimedOut);
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(entry)));
    }
  }
}

std::chrono::seconds mtime_age(const std::filesystem::path& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return std::chrono::seconds(-1);
  return std::chrono::seconds(time(nullptr) - st.st_mtim.tv_sec);
}

// A holder keeps its file young while it holds it, so that nobody judges it stale and takes it
// from under a long operation; the touches stop with the release.
TEST(DeviceLock, AHolderKeepsItsFileFresh) {
  TempDir tmp;
  auto lock = acquire_device_lock(tmp.path(), 100ms);
  ASSERT_TRUE(lock);
  set_mtime(lock->path(), now_plus(-15));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (mtime_age(lock->path()) > 5s && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_LE(mtime_age(lock->path()), 5s) << "the heartbeat never touched the file";
  lock->release();
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
}

// Held for longer than the 20 s after which a file is stale: another process still finds it busy.
TEST(DeviceLock, ALiveHolderIsNeverTakenOver) {
  TempDir tmp;
  auto lock = acquire_device_lock(tmp.path(), 100ms);
  ASSERT_TRUE(lock);
  std::this_thread::sleep_for(22s);
  auto other = signin_test::run_bounded(10s, [&] {
    auto taken = acquire_device_lock(tmp.path(), 200ms);
    _exit(!taken && taken.error().kind == LockError::Kind::TimedOut ? 0 : 3);
  });
  EXPECT_TRUE(other.clean()) << "another process took a lock held for 22 s (exit " << other.code << ")";
  EXPECT_TRUE(lock->held());
  EXPECT_TRUE(std::filesystem::exists(lock->path()));
}

// Holders counted in memory shared by every process: a second holder at any moment shows.
struct Shared {
  std::atomic<int> holders;
  std::atomic<int> overlaps;
  std::atomic<int> cycles;
};

void hold_cycles(const std::filesystem::path& dir, Shared* shared, int cycles) {
  for (int i = 0; i < cycles; ++i) {
    auto lock = acquire_device_lock(dir, 30s);
    if (!lock) continue;
    if (shared->holders.fetch_add(1) != 0) shared->overlaps.fetch_add(1);
    std::this_thread::sleep_for(1ms);
    shared->holders.fetch_sub(1);
    shared->cycles.fetch_add(1);
  }
}

TEST(DeviceLock, ProcessesAndThreadsNeverHoldItTogether) {
  TempDir tmp;
  signin_test::SharedMemory<Shared> memory;
  Shared* shared = memory.get();
  ASSERT_TRUE(shared);
  constexpr int kProcesses = 4, kThreads = 2, kCycles = 8;
  const auto children = signin_test::fork_children(kProcesses, [&] { hold_cycles(tmp.path(), shared, kCycles); });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(hold_cycles, tmp.path(), shared, kCycles);
  for (auto& t : threads) t.join();
  signin_test::expect_clean_exits(children);
  EXPECT_EQ(shared->overlaps.load(), 0);
  EXPECT_EQ(shared->cycles.load(), (kProcesses + kThreads) * kCycles);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / kDeviceLockFile));
}

}  // namespace
}  // namespace signin
