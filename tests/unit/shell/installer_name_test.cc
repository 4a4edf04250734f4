#include "shell/installer_name.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

struct Case {
  const char* name;
  std::string filename;
  std::string expected;  // the staged name, or the error text
  bool ok;
};

TEST(InstallerName, SanitisesAndChecksTheKind) {
  const std::string base(124, 'a');  // + ".deb" = 128
  const Case cases[] = {
      {"plain", "tessel-1.2.0.AppImage", "tessel-1.2.0.AppImage", true},
      {"unix folders", "/home/u/Downloads/setup.deb", "setup.deb", true},
      {"windows folders", "C:\\Users\\u\\setup.exe", "setup.exe", true},
      {"mixed separators, last wins", "a\\b/c\\d.msi", "d.msi", true},
      {"blanks and non-ASCII vanish", "Tessel Setup \xd9\xbe\xdb\x8c\xd9\x84.exe", "TesselSetup.exe", true},
      {"outer dots removed", "..setup.deb..", "setup.deb", true},
      {"upper-case ending kept", "SETUP.EXE", "SETUP.EXE", true},
      {"exactly 128", base + ".deb", base + ".deb", true},
      {"129 is too long", base + "a.deb", "bad installer name", false},
      {"dots and blanks only", ". . ..", "bad installer name", false},
      {"empty", "", "bad installer name", false},
      {"ends with a separator", "setup.deb/", "bad installer name", false},
      {"compressed archive", "setup.tar.gz", "unsupported installer kind", false},
      {"no ending", "setup", "unsupported installer kind", false},
      {"ending inside the name", "setup.exe.txt", "unsupported installer kind", false},
  };
  for (const auto& c : cases) {
    auto got = sanitise_installer_name(c.filename);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *got : got.error(), c.expected) << c.name;
  }
}

TEST(InstallerName, KindByEndingIgnoringAsciiCase) {
  EXPECT_EQ(installer_kind("a.exe"), InstallerKind::Exe);
  EXPECT_EQ(installer_kind("a.MSI"), InstallerKind::Msi);
  EXPECT_EQ(installer_kind("a.AppImage"), InstallerKind::AppImage);
  EXPECT_EQ(installer_kind("a.Deb"), InstallerKind::Deb);
  EXPECT_EQ(installer_kind("a.debx"), std::nullopt);
}

}  // namespace
}  // namespace shell
