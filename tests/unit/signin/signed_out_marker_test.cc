#include "signin/signed_out_marker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <vector>

#include "signin/device_lock.h"

#include "signin/unix_time.h"
#include "children.h"
#include "temp_dir.h"

namespace signin {
namespace {

using signin_test::read_file;
using signin_test::TempDir;
using signin_test::write_file;

TEST(SignedOutMarker, ReadsOnlyOneDecimalInteger) {
  struct Case {
    std::string text;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"  42\n", 42},
      {"+42", 42},
      {"-5", -5},
      {"\t\r\n 7 \xc2\xa0\xe3\x80\x80", 7},  // Unicode white space around it
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"4 2", 0},
      {"+", 0},
      {"-", 0},
      {"", 0},
      {"\n", 0},
      {"9223372036854775808", 0},
      {"+-1", 0},
      {"0x10", 0},
      {"1e3", 0},
      {"\xff" "1", 0},  // not UTF-8
      {"42\xff", 0},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    write_file(tmp.path() / kSignedOutMarkerFile, c.text);
    EXPECT_EQ(read_signed_out_at(tmp.path()), c.expected) << '"' << c.text << '"';
  }
}

TEST(SignedOutMarker, MissingFileOrFolderReadsZero) {
  TempDir tmp;
  EXPECT_EQ(read_signed_out_at(tmp.path()), 0);
  EXPECT_EQ(read_signed_out_at(tmp.path() / "absent"), 0);
}

TEST(SignedOutMarker, WriteGrowsStrictly) {
  TempDir tmp;
  auto dir = tmp.path() / "new" / "folder";
  write_signed_out_at(dir, 1000);  // no marker: the clock
  EXPECT_EQ(read_file(dir / kSignedOutMarkerFile), "1000\n");
  write_signed_out_at(dir, 5000);
  EXPECT_EQ(read_file(dir / kSignedOutMarkerFile), "5000\n");
  write_signed_out_at(dir, 5000);  // same millisecond
  EXPECT_EQ(read_file(dir / kSignedOutMarkerFile), "5001\n");
  write_file(dir / kSignedOutMarkerFile, "50\n");
  write_signed_out_at(dir, 40);  // clock behind the marker
  EXPECT_EQ(read_file(dir / kSignedOutMarkerFile), "51\n");
  write_file(dir / kSignedOutMarkerFile, "9223372036854775807\n");
  write_signed_out_at(dir, 40);  // cannot grow past the top: stays, never wraps negative
  EXPECT_EQ(read_file(dir / kSignedOutMarkerFile), "9223372036854775807\n");
}

TEST(SignedOutMarker, WriteWithTheClockAndIgnoringFailures) {
  TempDir tmp;
  std::int64_t before = now_unix_ms();
  write_signed_out_at(tmp.path());
  std::int64_t written = read_signed_out_at(tmp.path());
  EXPECT_GE(written, before);
  EXPECT_LE(written, now_unix_ms());
  // Written beside and renamed over: nothing else is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{kSignedOutMarkerFile});
  write_file(tmp.path() / "file", "");
  write_signed_out_at(tmp.path() / "file");  // folder cannot be made: nothing happens
  // A link in place of the marker is never written through.
  write_file(tmp.path() / "victim", "keep");
  auto linked = tmp.path() / "linked";
  std::filesystem::create_directory(linked);
  std::filesystem::create_symlink(tmp.path() / "victim", linked / kSignedOutMarkerFile);
  write_signed_out_at(linked, 77);
  EXPECT_EQ(read_file(tmp.path() / "victim"), "keep");
}

// What another process or account may leave at the marker's name. The reader must neither block
// (a FIFO), nor read without end (a device, a huge file), nor throw (a folder), nor follow a
// link; each reads as no marker. The writer replaces what it can and ignores the rest; either
// way the sign-out that runs it goes on.
TEST(SignedOutMarker, AnEntryThatIsNoSmallRegularFileReadsZeroAndNeverBlocksTheWriter) {
  using namespace std::chrono_literals;
  enum class After { Folder, Written };
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    After after;
  };
  const Case cases[] = {
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, After::Folder},
      {"a FIFO", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, After::Written},
      {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, After::Written},
      {"a link to a good marker",
       [](const auto& p) {
         write_file(p.parent_path() / "elsewhere", "42\n");
         std::filesystem::create_symlink(p.parent_path() / "elsewhere", p);
       },
       After::Written},
      {"a huge file", [](const auto& p) { write_file(p, ""); std::filesystem::resize_file(p, std::uintmax_t{2} << 30); },
       After::Written},
      {"a number padded past any marker's length", [](const auto& p) { write_file(p, "42" + std::string(300, ' ')); },
       After::Written},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const auto marker = tmp.path() / kSignedOutMarkerFile;
    c.make(marker);
    auto read = signin_test::run_bounded(5s, [&] { _exit(read_signed_out_at(tmp.path()) == 0 ? 0 : 3); });
    EXPECT_TRUE(read.clean()) << "hung " << read.hung << " exit " << read.code;
    auto written = signin_test::run_bounded(5s, [&] { write_signed_out_at(tmp.path(), 1000); });
    EXPECT_TRUE(written.clean()) << "hung " << written.hung << " exit " << written.code;
    if (c.after == After::Folder) {
      EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(marker)));
    } else {
      const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(marker));
      EXPECT_TRUE(regular);
      if (regular) {
        EXPECT_EQ(read_file(marker), "1000\n");
      }
    }
  }
}

TEST(UnixTime, MatchesTheSystemClockInMilliseconds) {
  auto system_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::abs(now_unix_ms() - system_ms), 1000);
}

// Sign-outs of many processes at once, each under the device lock as every sign-out takes it,
// with a clock that stands still: every write sees a larger marker than the one it read, and no
// raise is lost, so the marker ends exactly one step per sign-out above the clock.
TEST(SignedOutMarker, GrowsByOneForEverySignOutOfManyProcesses) {
  using namespace std::chrono_literals;
  TempDir tmp;
  const auto dir = tmp.path() / "shared";
  struct Shared {
    std::atomic<int> holders;
    std::atomic<int> overlaps;
    std::atomic<int> not_grown;
    std::atomic<int> done;
  };
  signin_test::SharedMemory<Shared> memory;
  Shared* shared = memory.get();
  ASSERT_TRUE(shared);
  constexpr int kProcesses = 16, kSignOuts = 25;
  constexpr std::int64_t kClock = 1'000;
  const auto children = signin_test::fork_children(kProcesses, [&] {
    for (int i = 0; i < kSignOuts; ++i) {
      auto lock = acquire_device_lock(dir, 60s);
      if (!lock) _exit(2);
      if (shared->holders.fetch_add(1) != 0) shared->overlaps.fetch_add(1);
      const std::int64_t before = read_signed_out_at(dir);
      write_signed_out_at(dir, kClock);
      if (read_signed_out_at(dir) <= before) shared->not_grown.fetch_add(1);
      shared->holders.fetch_sub(1);
      shared->done.fetch_add(1);
    }
  });
  signin_test::expect_clean_exits(children);
  EXPECT_EQ(shared->overlaps.load(), 0);
  EXPECT_EQ(shared->not_grown.load(), 0);
  EXPECT_EQ(shared->done.load(), kProcesses * kSignOuts);
  EXPECT_EQ(read_signed_out_at(dir), kClock + kProcesses * kSignOuts - 1);
}

}  // namespace
}  // namespace signin
