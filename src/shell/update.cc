#include "shell/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "os/installer_signature.h"
#include "os/private_dir.h"
#include "os/process.h"
#include "os/unique_fd.h"
#include "shell/base64.h"
#include "shell/installer_name.h"
#include "shell/update_signature.h"

namespace shell {
namespace fs = std::filesystem;

namespace {

using Fd = os::UniqueFd;

constexpr std::string_view kStagingFolder = "pilmo-update";
constexpr std::string_view kPrivateFolderTemplate = "pilmo-install-XXXXXX";

std::unexpected<velka::Error> fail_errno(std::string_view what, const fs::path& path, int err) {
  return velka::fail(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// Path bytes as reply text: valid UTF-8 stays as it is, every invalid sequence becomes U+FFFD.
std::string path_text(const fs::path& path) {
  const std::string& in = path.native();
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len != 0 && i + len <= in.size();
    std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(in[i + k]);
      valid = (cc & 0xC0) == 0x80;
      cp = cp << 6 | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8 either.
    if (valid && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                  (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      valid = false;
    if (valid) {
      out.append(in, i, len);
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

velka::Result<fs::path> temp_folder() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return velka::fail(ec.message());
  return dir;
}

// The staging folder is this user's own, never one in a place others share under a name they
// can guess first: under XDG_RUNTIME_DIR when that is a private folder of ours, else in the
// temporary folder with the user's id in its name.
velka::Result<fs::path> staging_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && os::is_private_dir(runtime))
    return fs::path(runtime) / kStagingFolder;
  auto tmp = temp_folder();
  if (!tmp) return std::unexpected(tmp.error());
  return *tmp / (std::string(kStagingFolder) + "-" + std::to_string(::geteuid()));
}

velka::Result<Fd> open_staging_folder(const fs::path& folder, bool create) {
  auto dir = os::open_private_dir(folder, create);
  if (!dir) return velka::fail("cannot use the staging folder: " + dir.error().message);
  return std::move(*dir);
}

// The staging file, opened through its folder, both checked as this user's own and neither
// reached through a link.
velka::Result<Fd> open_staged(const fs::path& file, os::PrivateFileUse use, std::string_view failing) {
  auto dir = open_staging_folder(file.parent_path(), use == os::PrivateFileUse::Empty);
  if (!dir) return std::unexpected(dir.error());
  auto fd = os::open_private_file(dir->get(), file.filename().native(), use, file);
  if (!fd) return velka::fail(std::string(failing) + " the staging file: " + fd.error().message);
  return std::move(*fd);
}

velka::Result<> write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno("cannot write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void remove_private_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// The staged installer copied to `copy`, checked through the descriptor it was written by, and
// given its mode.
velka::Result<fs::path> checked_copy(const Fd& src, const fs::path& staged, const fs::path& copy,
                                     std::uint64_t size, os::SignatureWrapping wrapping,
                                     const os::Ed25519PublicKey& key, bool executable) {
  Fd dst(::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!dst.ok()) return fail_errno("cannot create", copy, errno);
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const ssize_t n = ::read(src.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno("cannot read", staged, errno);
    }
    if (n == 0) break;
    if (auto w = write_all(dst.get(), {buffer.data(), static_cast<std::size_t>(n)}, copy); !w)
      return std::unexpected(w.error());
  }
  struct stat st{};
  if (::fstat(dst.get(), &st) != 0) return fail_errno("cannot read", copy, errno);
  if (static_cast<std::uint64_t>(st.st_size) != size) return velka::fail("the download changed while it was checked");
  if (auto v = os::verify_signed_fd(dst.get(), wrapping, kInstallerSignatureFormat, key); !v)
    return velka::fail(v.error().message);
  if (::fchmod(dst.get(), executable ? 0755 : 0644) != 0) return fail_errno("cannot set the mode of", copy, errno);
  // Closed before the start: a program still open for writing cannot be executed.
  if (dst.close() != 0) return fail_errno("cannot write", copy, errno);
  return copy;
}

// Copies the staged installer into a fresh folder that only this user can enter, checks the
// copy's signature through the descriptor it was written by, and gives back the copy: the
// bytes that were checked are the bytes that get started, whatever is appended to the staging
// file (a later chunk, another process of this user's) in between.
velka::Result<fs::path> verified_private_copy(const Fd& src, const fs::path& staged, std::uint64_t size,
                                              os::SignatureWrapping wrapping, const os::Ed25519PublicKey& key,
                                              bool executable) {
  auto tmp = temp_folder();
  if (!tmp) return std::unexpected(tmp.error());
  std::string folder = (*tmp / kPrivateFolderTemplate).native();
  if (!::mkdtemp(folder.data())) return fail_errno("cannot create", folder, errno);
  auto copy = checked_copy(src, staged, fs::path(folder) / staged.filename(), size, wrapping, key, executable);
  // A refused file leaves nothing behind; the staged file itself stays.
  if (!copy) remove_private_folder(folder);
  return copy;
}

}  // namespace

velka::Result<std::string> pilmo_update_begin(UpdateSlot& slot, const std::string& filename, std::uint64_t total) {
  auto name = sanitise_installer_name(filename);
  if (!name) return velka::fail(name.error());
  auto folder = staging_folder();
  if (!folder) return std::unexpected(folder.error());
  const fs::path file = *folder / *name;
  if (auto made = open_staged(file, os::PrivateFileUse::Empty, "cannot create"); !made)
    return std::unexpected(made.error());

  auto set = slot.with_record([&](UpdateRecord& r) { r = UpdateRecord{file, total, 0}; });
  if (!set) return std::unexpected(set.error());
  return path_text(file);
}

velka::Result<std::uint64_t> pilmo_update_chunk(velka::App& app, UpdateSlot& slot, const std::string& data) {
  // Kept per thread so that a stream of chunks reuses one buffer.
  thread_local std::string bytes;
  bytes.clear();
  if (!base64_decode_append(data, bytes)) return velka::fail("bad base64");

  auto written = slot.with_record([&](UpdateRecord& r) -> velka::Result<UpdateProgress> {
    if (!r.staged_file) return velka::fail("no download in progress");
    // An announced size bounds the download: the page cannot stage more than it declared.
    if (r.total != 0 && bytes.size() > r.total - r.received)
      return velka::fail("chunk past the announced size: " + std::to_string(r.received + bytes.size()) +
                         " bytes of " + std::to_string(r.total));
    const fs::path& file = *r.staged_file;
    auto fd = open_staged(file, os::PrivateFileUse::Append, "cannot open");
    if (!fd) return std::unexpected(fd.error());
    if (auto w = write_all(fd->get(), bytes, file); !w) return std::unexpected(w.error());
    if (fd->close() != 0) return fail_errno("cannot write", file, errno);
    r.received += bytes.size();
    return UpdateProgress{r.received, r.total, 0};
  });
  if (!written) return std::unexpected(written.error());
  if (!*written) return std::unexpected(written->error());
  UpdateProgress progress = **written;
  progress.percent = update_percent(progress.received, progress.total);
  (void)emit_update_progress(app, progress);
  return progress.received;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double share = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return share >= 100.0 ? 100 : static_cast<std::int32_t>(share);
}

std::string update_progress_json(const UpdateProgress& p) {
  return "{\"received\":" + std::to_string(p.received) + ",\"total\":" + std::to_string(p.total) +
         ",\"percent\":" + std::to_string(p.percent) + "}";
}

velka::Result<> emit_update_progress(velka::App& app, const UpdateProgress& progress) {
  return app.emit(kUpdateProgressEvent, update_progress_json(progress));
}

velka::Result<std::string> pilmo_update_install(velka::App& app, UpdateSlot& slot) {
  const auto managed = app.state<InstallSettings>();
  return pilmo_update_install(app, slot, managed ? *managed : InstallSettings{});
}

velka::Result<std::string> pilmo_update_install(velka::App& app, UpdateSlot& slot, const InstallSettings& settings) {
  auto record = slot.with_record([](UpdateRecord& r) { return r; });
  if (!record) return std::unexpected(record.error());
  if (!record->staged_file) return velka::fail("no download in progress");
  const fs::path staged = *record->staged_file;

  // Read and copied through one descriptor, so the size checked is that of the bytes copied.
  auto dir = open_staging_folder(staged.parent_path(), false);
  if (!dir) return std::unexpected(dir.error());
  auto src = os::open_private_file(dir->get(), staged.filename().native(), os::PrivateFileUse::Read, staged);
  struct stat st{};
  if (!src || ::fstat(src->get(), &st) != 0) return velka::fail("incomplete download");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0 || size != record->received) return velka::fail("incomplete download");
  if (record->total != 0 && record->total != record->received) return velka::fail("size mismatch");

  auto refuse = [](std::string_view reason) { return velka::fail("Failed to start installer: " + std::string(reason)); };
  const auto kind = installer_kind(staged.filename().native());
  const auto wrapping = kind ? signature_wrapping(*kind) : std::nullopt;
  if (!wrapping) return refuse("installers of this kind cannot be checked on this system");
  if (settings.public_key_hex.empty()) return refuse("this build names no update publisher key");
  auto key = os::parse_key_hex(settings.public_key_hex);
  if (!key) return refuse("the built-in update publisher key is malformed");

  const bool appimage = *kind == InstallerKind::AppImage;
  auto copy = verified_private_copy(*src, staged, size, *wrapping, *key, appimage);
  if (!copy) return refuse(copy.error().message);

  os::Command command;
  if (appimage) {
    command.program = copy->native();
  } else {
    command.program = "xdg-open";
    command.args = {copy->native()};
  }
  command.out = os::Stdio::Null;
  command.err = os::Stdio::Null;
  if (auto started = os::spawn_detached(command); !started) {
    remove_private_folder(copy->parent_path());
    return refuse(started.error().message);
  }

  try {
    std::thread([&app, delay = settings.exit_delay] { exit_after_update(app, delay); }).detach();
  } catch (const std::system_error& e) {
    // The installer runs already: leave now rather than keep running beside it.
    std::fprintf(stderr, "update: exit thread not started (%s); exiting now\n", e.what());
    if (!app.request_exit(0)) {
      app.cleanup_before_exit();
      std::_Exit(0);
    }
  }
  return path_text(staged);
}

void exit_after_update(velka::App& app, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  if (app.request_exit(0)) return;
  app.cleanup_before_exit();
  std::_Exit(0);
}

}  // namespace shell
