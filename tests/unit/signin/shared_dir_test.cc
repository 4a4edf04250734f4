/*
 * Checks where the shared sign-in folder lies, how the hash in its name is computed, and which
 * folders may be used. The environment test drives shared_dir() through four variables, and the
 * hash test pins home_hash(), whose eight hex digits end the default folder name. The remaining
 * tests work on real folders in a temporary directory: create_shared_dir() accepts or refuses a
 * folder, and the lock and marker functions must follow that decision.
 */
#include "signin/shared_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "signin/device_lock.h"
#include "signin/signed_out_marker.h"
#include "temp_dir.h"

namespace signin {
namespace {

// An absent value removes the variable while an empty one sets it to empty, two cases the table
// keeps apart; the 1 lets setenv replace what an earlier row left.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

struct DirCase {
  std::optional<std::string> signin_dir, runtime_dir, tmpdir, home;
  std::string expected;
};

TEST(SharedDir, FollowsTheEnvironment) {
  // The rows fix the order: PILMO_SIGNIN_DIR is taken word for word, then XDG_RUNTIME_DIR, TMPDIR
  // and /tmp serve as parents, an empty variable counting as unset. With an empty runtime folder,
  // TMPDIR /t and HOME abc, the result is /t/pilmo-signin- followed by the hash 0541574b.
  const DirCase cases[] = {
      {"/x/my folder", "/run/user/1", "/t", "abc", "/x/my folder"},
      {"relative/dir/", std::nullopt, std::nullopt, std::nullopt, "relative/dir/"},
      {"", "/run/user/1", "/t", "abc", "/run/user/1/pilmo-signin-0541574b"},
      {std::nullopt, "/run/user/1", "/t", std::nullopt, "/run/user/1/pilmo-signin-84222325"},
      {std::nullopt, "", "/t", "abc", "/t/pilmo-signin-0541574b"},
      {std::nullopt, std::nullopt, std::nullopt, "abc", "/tmp/pilmo-signin-0541574b"},
      {std::nullopt, std::nullopt, "", "abc", "/tmp/pilmo-signin-0541574b"},
      // HOME that is not UTF-8 hashes no bytes.
      {std::nullopt, "/r", std::nullopt, "/home/\xff", "/r/pilmo-signin-84222325"},
      {std::nullopt, "/r", std::nullopt, "", "/r/pilmo-signin-84222325"},
  };
  for (const auto& c : cases) {
    set_or_unset("PILMO_SIGNIN_DIR", c.signin_dir);
    set_or_unset("XDG_RUNTIME_DIR", c.runtime_dir);
    set_or_unset("TMPDIR", c.tmpdir);
    set_or_unset("HOME", c.home);
    EXPECT_EQ(shared_dir().string(), c.expected) << c.expected;
  }
}

TEST(SharedDir, HomeHashIsFnv1a) {
  // No input byte means no round, so the result is the low half of the 64-bit start value
  // 0xcbf29ce484222325.
  EXPECT_EQ(home_hash(""), 0x84222325u);
  EXPECT_EQ(home_hash("abc"), 0x0541574bu);
  // Low 32 bits of 64-bit FNV-1a of "/home/user".
  std::uint64_t h64 = 0xcbf29ce484222325ull;
  // unsigned char keeps bytes above 0x7f from being sign-extended into the XOR, and the product
  // wraps modulo 2^64.
  for (unsigned char b : std::string("/home/user")) h64 = (h64 ^ b) * 0x100000001b3ull;
  EXPECT_EQ(home_hash("/home/user"), static_cast<std::uint32_t>(h64));
}

TEST(SharedDir, CreateMakesParentsOwnerOnlyAndRefusesAFile) {
  signin_test::TempDir tmp;
  auto dir = tmp.path() / "a" / "b";
  ASSERT_TRUE(create_shared_dir(dir));
  ASSERT_TRUE(create_shared_dir(dir));  // existing is fine
  struct stat st{};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  signin_test::write_file(tmp.path() / "file", "x");
  // A regular file as a parent makes the system report ENOTDIR, whose text must reach the error.
  auto made = create_shared_dir(tmp.path() / "file" / "sub");
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find("Not a directory"), std::string::npos) << made.error();
}

// A folder that someone else could have made or may write to is not used, whoever named it: the
// lock is an I/O failure with the reason, the marker reads 0 and is not written, and nothing in
// the folder changes.
TEST(SharedDir, AFolderThatIsALinkNotOursOrOpenToOthersIsRefused) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& real, const std::filesystem::path& named)> make;
    const char* reason;
    bool needs_root;
  };
  // Each make puts a bad folder at named; the rename rows carry the marker file along, so only the
  // owner or the mode differs from a good folder.
  const Case cases[] = {
      {"a link to a good folder",
       [](const auto& real, const auto& named) { std::filesystem::create_symlink(real, named); }, "is a symbolic link",
       false},
      {"another user's",
       [](const auto& real, const auto& named) {
         std::filesystem::rename(real, named);
         ASSERT_EQ(chown(named.c_str(), 65534, 65534), 0);
       },
       "belongs to another user", true},
      {"open to everyone",
       [](const auto& real, const auto& named) {
         std::filesystem::rename(real, named);
         ASSERT_EQ(chmod(named.c_str(), 0777), 0);
       },
       "may be written by other users", false},
      {"writable by its group",
       [](const auto& real, const auto& named) {
         std::filesystem::rename(real, named);
         ASSERT_EQ(chmod(named.c_str(), 0770), 0);
       },
       "may be written by other users", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a folder to another user needs privilege, so that row runs only as root.
    if (c.needs_root && geteuid() != 0) continue;
    signin_test::TempDir tmp;
    const auto real = tmp.path() / "real";
    const auto named = tmp.path() / "named";
    std::filesystem::create_directory(real);
    // 42 is neither 0 nor 1000, so a read or a write that got through would show.
    signin_test::write_file(real / kSignedOutMarkerFile, "42\n");
    c.make(real, named);

    auto made = create_shared_dir(named);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "shared folder: " + named.string() + " " + c.reason);
    auto lock = acquire_device_lock(named, 100ms);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
    EXPECT_EQ(lock.error().message, made.error());
    EXPECT_EQ(read_signed_out_at(named), 0);
    write_signed_out_at(named, 1000);
    // In the link row this reads through the link into real, which must be untouched as well.
    EXPECT_EQ(signin_test::read_file(named / kSignedOutMarkerFile), "42\n");
    EXPECT_FALSE(std::filesystem::exists(named / kDeviceLockFile));
  }
}

}  // namespace
}  // namespace signin
