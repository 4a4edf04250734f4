#include "signin/shared_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace signin {
namespace {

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
  EXPECT_EQ(home_hash(""), 0x84222325u);
  EXPECT_EQ(home_hash("abc"), 0x0541574bu);
  // Low 32 bits of 64-bit FNV-1a of "/home/user".
  std::uint64_t h64 = 0xcbf29ce484222325ull;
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
  auto made = create_shared_dir(tmp.path() / "file" / "sub");
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find("Not a directory"), std::string::npos) << made.error();
}

}  // namespace
}  // namespace signin
