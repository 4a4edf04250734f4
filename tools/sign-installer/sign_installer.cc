// sign-installer: makes the publisher key and the signature trailer that the install command
// checks (format: README, "Installer signatures").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "os/installer_signature.h"
#include "shell/installer_name.h"
#include "shell/update_signature.h"

namespace {

constexpr std::string_view kUsage =
    "usage:\n"
    "  sign-installer keygen PRIVATE_KEY_FILE        new key; prints the public key\n"
    "  sign-installer public-key PRIVATE_KEY_FILE    prints the public key\n"
    "  sign-installer sign PRIVATE_KEY_FILE INSTALLER\n"
    "  sign-installer verify PUBLIC_KEY_HEX INSTALLER\n"
    "INSTALLER ends in .AppImage or .deb. The public key (64 hex digits) is the build setting\n"
    "PILMO_UPDATE_PUBLIC_KEY.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "sign-installer: %s\n", message.c_str());
  return 1;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

os::Result<os::Ed25519KeyPair> load_private_key(const std::string& path) {
  std::string text;
  if (!read_file(path, text)) return os::fail_errno("cannot read " + path, errno);
  auto seed = os::parse_key_hex(trimmed(text));
  if (!seed) return os::fail(path + ": " + seed.error().message);
  os::Ed25519KeyPair pair{*seed, {}};
  auto derived = os::ed25519_public_key(pair.seed);
  if (!derived) return std::unexpected(derived.error());
  pair.public_key = *derived;
  return pair;
}

os::Result<os::SignatureWrapping> wrapping_for(const std::string& installer) {
  const auto slash = installer.find_last_of('/');
  const auto kind = shell::installer_kind(slash == std::string::npos ? installer : installer.substr(slash + 1));
  const auto wrapping = kind ? shell::signature_wrapping(*kind) : std::nullopt;
  if (!wrapping) return os::fail(installer + ": only .AppImage and .deb installers carry this signature");
  return *wrapping;
}

int keygen(const std::string& path) {
  auto pair = os::generate_ed25519_key_pair();
  if (!pair) return fail(pair.error().message);
  // Never over an existing key, and readable by its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create " + path + ": " + std::strerror(errno));
  const std::string text = os::to_hex(pair->seed) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !written) return fail("cannot write " + path);
  std::printf("%s\n", os::to_hex(pair->public_key).c_str());
  return 0;
}

int public_key(const std::string& path) {
  auto pair = load_private_key(path);
  if (!pair) return fail(pair.error().message);
  std::printf("%s\n", os::to_hex(pair->public_key).c_str());
  return 0;
}

int sign(const std::string& key_path, const std::string& installer) {
  auto wrapping = wrapping_for(installer);
  if (!wrapping) return fail(wrapping.error().message);
  auto pair = load_private_key(key_path);
  if (!pair) return fail(pair.error().message);
  std::string content;
  if (!read_file(installer, content)) return fail("cannot read " + installer);
  if (os::verify_signed_file(bytes_of(content), *wrapping, shell::kInstallerSignatureFormat, pair->public_key))
    return fail(installer + " is signed already");
  auto trailer = os::make_signature_trailer(bytes_of(content), *wrapping, shell::kInstallerSignatureFormat, pair->seed);
  if (!trailer) return fail(installer + ": " + trailer.error().message);

  const int fd = ::open(installer.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + installer + ": " + std::strerror(errno));
  const bool written = ::write(fd, trailer->data(), trailer->size()) == static_cast<ssize_t>(trailer->size());
  if (!written) {
    const int err = errno;
    // Back to the file as it was rather than half a trailer.
    (void)::ftruncate(fd, static_cast<off_t>(content.size()));
    ::close(fd);
    return fail("cannot write " + installer + ": " + std::strerror(err));
  }
  if (::close(fd) != 0) return fail("cannot write " + installer + ": " + std::strerror(errno));
  return 0;
}

int verify(const std::string& key_hex, const std::string& installer) {
  auto wrapping = wrapping_for(installer);
  if (!wrapping) return fail(wrapping.error().message);
  auto key = os::parse_key_hex(key_hex);
  if (!key) return fail("public key: " + key.error().message);
  const int fd = ::open(installer.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + installer + ": " + std::strerror(errno));
  auto verdict = os::verify_signed_fd(fd, *wrapping, shell::kInstallerSignatureFormat, *key);
  ::close(fd);
  if (!verdict) return fail(installer + ": " + verdict.error().message);
  std::printf("%s: good signature\n", installer.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  if (command == "public-key" && argc == 3) return public_key(argv[2]);
  if (command == "sign" && argc == 4) return sign(argv[2], argv[3]);
  if (command == "verify" && argc == 4) return verify(argv[2], argv[3]);
  std::fputs(kUsage.data(), stderr);
  return 2;
}
