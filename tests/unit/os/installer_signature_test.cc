/*
 * Signs content with a freshly generated key and checks that the signature verifies until the
 * signed file, the key or the wrapping changes. The fixture makes two key pairs and a scratch
 * directory for each test; signed_copy appends the trailer to the content, and the tests pass the
 * result, changed or not, to the verifier. Two tests go through real files: a signed copy of a
 * system program must still run, and a signed package must still be readable by dpkg-deb, so those
 * tools have to be installed.
 */
#include "os/installer_signature.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "os/process.h"

namespace os {
namespace {

namespace fs = std::filesystem;

// The first string is eight bytes long and opens the footer, which is why the case table finds a
// signature byte at footer offset 8. Signing and verifying must be given the same format.
const SignatureFormat kFormat{"TESTSIG1", "_testsig"};

// The span only borrows the string's memory. A temporary such as bytes(read_file(deb)) is fine
// inside one call expression, but the span must not be kept beyond it.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A file that cannot be opened gives an empty string, not an error, so a wrong path shows up only
// in a later comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces make a default-constructed iterator, which marks the end of the stream.
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed before the function returns. That matters
// where the file is executed or read by another process straight afterwards.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class InstallerSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each result is asserted before it is dereferenced; a failed assertion here also keeps the
    // test body from running.
    auto pair = generate_ed25519_key_pair();
    ASSERT_TRUE(pair) << pair.error().message;
    keys = *pair;
    auto other_pair = generate_ed25519_key_pair();
    ASSERT_TRUE(other_pair);
    other = *other_pair;
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir_template[] = "/tmp/installer-signature-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir = dir_template;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string signed_copy(const std::string& content, SignatureWrapping wrapping) {
    auto trailer = make_signature_trailer(bytes(content), wrapping, kFormat, keys.seed);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. When signing fails,
    // the content comes back without a trailer and the caller's own checks go on to fail.
    EXPECT_TRUE(trailer) << trailer.error().message;
    return content + trailer.value_or("");
  }

  Ed25519KeyPair keys{};
  // Its public key stands for a different publisher: nothing here is signed with its seed.
  Ed25519KeyPair other{};
  fs::path dir;
};

// A minimal ar archive of even length, as a .deb starts.
const std::string kArchive = std::string("!<arch>\n") + "debian-binary   0           0     0     100644  4         `\n" +
                             "2.0\n";

TEST_F(InstallerSignature, AcceptsWhatItSignedAndRefusesEveryChange) {
  struct Case {
    const char* name;
    SignatureWrapping wrapping;
    // Runs after signing, so offsets counted from f.size() point into the trailer, and small fixed
    // ones into the content.
    std::function<void(std::string&)> change;  // applied to the signed file
    bool other_key;
    const char* reason;  // nullptr: accepted
  };
  // At 25 bytes this has an odd length, which the footer wrapping accepts and the ar wrapping
  // would not.
  const std::string program = "#!/bin/sh\necho hi\nexit 0\n";
  // Content offsets are chosen to lie in real data: byte 12 of the program is the "h" of "echo",
  // and byte 70 of the 72-byte archive is the "0" of "2.0". The expected reasons tell three stages
  // apart: no magic where the footer should start, a trailer that does not fit the file around it,
  // and a signature that does not match. One byte after the trailer shifts the footer and gives
  // the first; one inserted before it leaves the magic in place but breaks the length, giving the
  // second.
  const Case cases[] = {
      {"footer, untouched", SignatureWrapping::Footer, [](std::string&) {}, false, nullptr},
      {"ar member, untouched", SignatureWrapping::ArMember, [](std::string&) {}, false, nullptr},
      {"footer, a content byte changed", SignatureWrapping::Footer, [](std::string& f) { f[12] ^= 1; }, false,
       "bad signature"},
      {"ar member, a content byte changed", SignatureWrapping::ArMember, [](std::string& f) { f[70] ^= 1; }, false,
       "bad signature"},
      {"a signature byte changed", SignatureWrapping::Footer,
       [](std::string& f) { f[f.size() - kSignatureFooterSize + 8] ^= 1; }, false, "bad signature"},
      {"another publisher's key", SignatureWrapping::Footer, [](std::string&) {}, true, "bad signature"},
      {"another publisher's key, ar member", SignatureWrapping::ArMember, [](std::string&) {}, true,
       "bad signature"},
      {"trailer cut off", SignatureWrapping::Footer, [](std::string& f) { f.resize(f.size() - kSignatureFooterSize); },
       false, "no signature"},
      {"bytes after the trailer", SignatureWrapping::Footer, [](std::string& f) { f += "x"; }, false,
       "no signature"},
      {"bytes inserted before the trailer", SignatureWrapping::Footer,
       [](std::string& f) { f.insert(f.size() - kSignatureFooterSize, "x"); }, false, "malformed signature trailer"},
      {"signed length changed", SignatureWrapping::Footer, [](std::string& f) { f[f.size() - 8] ^= 2; }, false,
       "malformed signature trailer"},
      {"ar member header changed", SignatureWrapping::ArMember,
       [](std::string& f) { f[f.size() - kSignatureFooterSize - kArHeaderSize] = 'x'; }, false,
       "malformed signature trailer"},
      {"magic changed", SignatureWrapping::Footer,
       [](std::string& f) { f[f.size() - kSignatureFooterSize] = 'X'; }, false, "no signature"},
      {"tiny file", SignatureWrapping::Footer, [](std::string& f) { f = "abc"; }, false, "no signature"},
  };
  for (const auto& c : cases) {
    const std::string content = c.wrapping == SignatureWrapping::ArMember ? kArchive : program;
    std::string file = signed_copy(content, c.wrapping);
    c.change(file);
    const auto& key = c.other_key ? other.public_key : keys.public_key;
    auto verdict = verify_signed_file(bytes(file), c.wrapping, kFormat, key);
    if (!c.reason) {
      EXPECT_TRUE(verdict) << c.name << ": " << verdict.error().message;
    } else {
      // Must stop the test on failure, since the next line reads an error that an accepted file
      // does not have.
      ASSERT_FALSE(verdict) << c.name;
      EXPECT_EQ(verdict.error().message, c.reason) << c.name;
    }
  }
}

TEST_F(InstallerSignature, ArMemberNeedsAnEvenArchive) {
  const std::string program = "#!/bin/sh\n";
  // One input for each half of the rule: the script has an even 10 bytes but is no archive, while
  // the archive plus "x" starts correctly but has an odd 73 bytes.
  for (const std::string& content : {program, kArchive + "x"}) {
    auto trailer = make_signature_trailer(bytes(content), SignatureWrapping::ArMember, kFormat, keys.seed);
    ASSERT_FALSE(trailer);
    EXPECT_EQ(trailer.error().message, "not an ar archive of even length");
  }
  // A footer-signed file is no valid ar-member file, and the other way round.
  const std::string footer_signed = signed_copy(kArchive, SignatureWrapping::Footer);
  EXPECT_FALSE(verify_signed_file(bytes(footer_signed), SignatureWrapping::ArMember, kFormat, keys.public_key));
  const std::string member_signed = signed_copy(kArchive, SignatureWrapping::ArMember);
  EXPECT_FALSE(verify_signed_file(bytes(member_signed), SignatureWrapping::Footer, kFormat, keys.public_key));
}

TEST_F(InstallerSignature, SignedProgramStillRuns) {
  // An ELF program ignores what follows its image, as an AppImage does.
  const fs::path program = dir / "true";
  // The whole program is read into memory and written back with the footer behind it, so the
  // system's own file is not touched.
  write_file(program, signed_copy(read_file("/bin/true"), SignatureWrapping::Footer));
  // A file created through a stream has no execute permission, and the run below would fail
  // without this.
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  auto ran = run(Command{.program = program.string(), .args = {}});
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_TRUE(ran->success());

  // Checks the file that has just run, this time through an open descriptor and not through bytes
  // in memory.
  const int fd = ::open(program.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(verify_signed_fd(fd, SignatureWrapping::Footer, kFormat, keys.public_key));
  ::close(fd);
}

TEST_F(InstallerSignature, SignedDebStaysAPackageDpkgReads) {
  const fs::path root = dir / "pkg";
  fs::create_directories(root / "DEBIAN");
  fs::create_directories(root / "usr/share/example");
  write_file(root / "DEBIAN/control",
             "Package: example-signed\nVersion: 1.0\nArchitecture: all\nMaintainer: Nobody <n@example.invalid>\n"
             "Description: signature trailer check\n");
  write_file(root / "usr/share/example/hello.txt", "hello\n");
  const fs::path deb = dir / "example.deb";
  // The option records root as the owner of the packed files, so the build needs no root rights.
  auto built = run(Command{.program = "dpkg-deb",
                           .args = {"--root-owner-group", "--build", root.string(), deb.string()},
                           .out = Stdio::Capture,
                           .err = Stdio::Capture});
  // The order matters: success() may be read only when the program could be started. The message
  // follows the same choice, with dpkg-deb's own error text if it ran and the start error if not.
  ASSERT_TRUE(built && built->success()) << (built ? built->err : built.error().message);

  const std::string original = read_file(deb);
  ASSERT_EQ(original.size() % 2, 0u);  // ar pads every member to even length
  write_file(deb, signed_copy(original, SignatureWrapping::ArMember));
  EXPECT_TRUE(verify_signed_file(bytes(read_file(deb)), SignatureWrapping::ArMember, kFormat, keys.public_key));

  for (const char* query : {"--info", "--contents"}) {
    auto shown = run(Command{.program = "dpkg-deb", .args = {query, deb.string()}, .out = Stdio::Capture,
                             .err = Stdio::Capture});
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_TRUE(shown->success()) << query << ": " << shown->err;
    // An empty error stream is required as well as success, so even a warning about the additional
    // member fails the test.
    EXPECT_EQ(shown->err, "") << query;
  }
  const fs::path unpacked = dir / "unpacked";
  auto extracted = run(Command{.program = "dpkg-deb", .args = {"--extract", deb.string(), unpacked.string()},
                               .out = Stdio::Capture, .err = Stdio::Capture});
  ASSERT_TRUE(extracted && extracted->success()) << (extracted ? extracted->err : extracted.error().message);
  // Comparing an unpacked file shows that the payload survived, which a successful exit alone
  // would not.
  EXPECT_EQ(read_file(unpacked / "usr/share/example/hello.txt"), "hello\n");
}

TEST(InstallerSignatureKeys, HexKeys) {
  // 8 + 56 = 64 digits, so 32 bytes. The mixed-case "Ab" shows that both cases are read, while
  // to_hex writes lower case only.
  const std::string hex = "00ff10Ab" + std::string(56, '7');
  auto key = parse_key_hex(hex);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[0], 0x00);
  EXPECT_EQ((*key)[1], 0xff);
  EXPECT_EQ((*key)[3], 0xab);
  EXPECT_EQ(to_hex(*key), "00ff10ab" + std::string(56, '7'));
  // In turn: empty, an odd digit count, an even count that is one byte too long, and the right
  // length with a character that is no hex digit.
  for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(66, 'a'), "g" + std::string(63, 'a')})
    EXPECT_FALSE(parse_key_hex(bad)) << bad;
}

}  // namespace
}  // namespace os
