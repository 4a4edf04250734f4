/*
 * Checks how the installer's language choice is read from the output of the Windows reg tool and
 * turned into a short language code. The first part feeds output texts to the parser; the second
 * checks which publisher names are tried; the last drives the complete search through a fake reg
 * that records its calls. Throughout, output without a usable number moves the search on, while a
 * number for an unsupported language ends it.
 */
#include "shell/boot_language.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::Optional;

struct OutputCase {
  const char* name;
  std::string output;
  // Three outcomes are kept apart: a code, an empty string for a number that names some other
  // language, and nullopt when there is no number at all. Only the last lets the search go on.
  std::optional<std::string> language;  // nullopt: try the next candidate
};

class RegOutput : public testing::TestWithParam<OutputCase> {};

// Only the last word separated by white space is looked at, so the header lines and a bare number
// are treated alike.
TEST_P(RegOutput, LastWordDecides) {
  EXPECT_EQ(shell::boot_language_from_reg_output(GetParam().output), GetParam().language);
}

// Has the layout of a reg query answer, up to the place where the value's data follows.
constexpr const char* kRegHeader = "\r\nHKEY_CURRENT_USER\\Software\\pilmo\\Tessel\r\n    Installer Language    REG_SZ    ";

// The number must be decimal and fit in 32 bits, and its low ten bits select the language: 3113 is
// 0x0C29, whose low ten bits are 0x029, the same as for 1065 (0x0429). The largest 32-bit number
// is therefore valid but names no supported language, whereas one more is no number at all.
INSTANTIATE_TEST_SUITE_P(
    Table, RegOutput,
    testing::Values(OutputCase{"Persian", std::string(kRegHeader) + "1065\r\n\r\n", "fa"},
                    OutputCase{"EnglishWithPlus", std::string(kRegHeader) + "+1033\r\n", "en"},
                    OutputCase{"Arabic", "1025", "ar"},
                    OutputCase{"GermanStops", std::string(kRegHeader) + "1031\r\n", ""},
                    OutputCase{"LowTenBitsOnly", "3113", "fa"},  // 0x0C29
                    OutputCase{"Hexadecimal", std::string(kRegHeader) + "0x429\r\n", std::nullopt},
                    OutputCase{"NoOutput", "", std::nullopt},
                    OutputCase{"OnlyWhiteSpace", " \r\n\t\u3000", std::nullopt},
                    OutputCase{"UnicodeSpaceSeparates", "x\u30001065", "fa"},
                    OutputCase{"LargestU32", "4294967295", ""},
                    OutputCase{"AboveU32", "4294967296", std::nullopt},
                    OutputCase{"SignOnly", "+", std::nullopt},
                    OutputCase{"Negative", "-1065", std::nullopt},
                    OutputCase{"InvalidUtf8InWord", "1065\xff", std::nullopt},
                    OutputCase{"ErrorText", "ERROR: The system was unable to find the specified registry key or value.",
                               std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryCandidates, PublisherThenSecondLabel) {
  EXPECT_THAT(shell::registry_candidates(std::nullopt, "example.pilmo.desktop.tessel"), ElementsAre("pilmo"));
  EXPECT_THAT(shell::registry_candidates("Pub", "example.pilmo.desktop.tessel"), ElementsAre("Pub", "pilmo"));
  // An empty second label is still a candidate; only an identifier without a dot offers none.
  EXPECT_THAT(shell::registry_candidates(std::nullopt, "a..b"), ElementsAre(""));
  EXPECT_THAT(shell::registry_candidates(std::nullopt, "nodots"), ElementsAre());
}

// A fake `reg`: answers per key, records every command it was given.
struct FakeReg {
  std::map<std::string, std::string> out_by_key;
  std::vector<os::Command> calls;
  // The returned function keeps a pointer to this object, so the object must stay alive and in
  // place while the runner is used.
  shell::CommandRunner runner() {
    return [this](const os::Command& command) -> os::Result<os::Finished> {
      // Recorded before the lookup, so failed queries are counted too.
      calls.push_back(command);
      // The key is the argument after "query".
      const auto it = out_by_key.find(command.args.at(1));
      if (it == out_by_key.end()) return os::fail("reg: not found");
      // Exit code 1 and a number on the error stream are deliberate: the tests pass only if the
      // reader goes by standard output and ignores both.
      return os::Finished{.exited = true, .code = 1, .out = it->second, .err = "ignored 1065"};
    };
  }
};

TEST(ReadBootLanguage, QueriesTheInstallerLanguageValueOfEachCandidate) {
  FakeReg reg;
  reg.out_by_key = {{"HKCU\\Software\\pilmo\\Tessel", "x REG_SZ 1065\r\n"}};
  EXPECT_EQ(shell::read_boot_language(std::nullopt, "example.pilmo.desktop.tessel", "Tessel", reg.runner()), "fa");
  ASSERT_EQ(reg.calls.size(), 1u);
  EXPECT_EQ(reg.calls[0].program, "reg");
  // The key is built from the candidate and the product name; the value's name is one argument
  // although it contains a space.
  EXPECT_THAT(reg.calls[0].args, ElementsAre("query", "HKCU\\Software\\pilmo\\Tessel", "/v", "Installer Language"));
  EXPECT_EQ(reg.calls[0].in, os::Stdio::Null);
  EXPECT_EQ(reg.calls[0].out, os::Stdio::Capture);
  EXPECT_EQ(reg.calls[0].err, os::Stdio::Capture);
}

TEST(ReadBootLanguage, NoNumberTriesTheNextCandidate) {
  FakeReg reg;
  // An empty product name leaves a key that ends in a backslash. The first answer is hexadecimal
  // and does not count as a number, so the second publisher is asked.
  reg.out_by_key = {{"HKCU\\Software\\Pub\\", "0x429"}, {"HKCU\\Software\\pilmo\\", "1025"}};
  EXPECT_EQ(shell::read_boot_language("Pub", "example.pilmo.desktop.tessel", "", reg.runner()), "ar");
  EXPECT_EQ(reg.calls.size(), 2u);
}

TEST(ReadBootLanguage, AnotherLanguageStopsTheSearch) {
  FakeReg reg;
  reg.out_by_key = {{"HKCU\\Software\\Pub\\P", "1031"}, {"HKCU\\Software\\pilmo\\P", "1065"}};
  // The second key would give "fa", but 1031 is a valid answer for a language that is not offered,
  // so it is never queried.
  EXPECT_EQ(shell::read_boot_language("Pub", "example.pilmo.desktop.tessel", "P", reg.runner()), "");
  EXPECT_EQ(reg.calls.size(), 1u);
}

TEST(ReadBootLanguage, NothingAnywhereIsEmpty) {
  FakeReg failing;
  EXPECT_EQ(shell::read_boot_language("Pub", "example.pilmo.desktop.tessel", "P", failing.runner()), "");
  // A query that fails is treated like one without a number: both candidates are tried before
  // giving up.
  EXPECT_EQ(failing.calls.size(), 2u);
  FakeReg never;
  EXPECT_EQ(shell::read_boot_language(std::nullopt, "nodots", "P", never.runner()), "");
  // Without a publisher or a second label there is no key to ask for, so the runner is not called.
  EXPECT_TRUE(never.calls.empty());
}

}  // namespace
