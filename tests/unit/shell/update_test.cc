/*
 * Drives an update through begin, chunk and install against a headless app and checks the replies,
 * the progress events and what lands on disk. The fixture gives a test its own temporary folder,
 * points TMPDIR and XDG_RUNTIME_DIR into it and makes a key pair whose public half goes into the
 * install settings. Begin records a staged file in the slot, chunks append decoded bytes and raise
 * the count, and install checks the signature before it starts the file and has the app exit. The
 * calls share the slot, the staged file and the environment, so their order matters. The staged
 * program is often a script that writes a marker file, which tells whether it ran.
 */
#include "shell/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "framework/headless/app.h"
#include "os/installer_signature.h"
#include "shell/command_dispatch.h"
#include "shell/update_signature.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Encodes with padding, three bytes to four digits. "xy" is packed as 0x787900 and gives "eHk=".
// Empty input gives an empty string.
std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    // n input bytes fill n + 1 digits, hence k <= n. With n = 1 the digits at k = 0 and 1 are real
    // and the other two places become "=".
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty also asks fs::exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The span borrows the string's memory, so the string has to outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Update : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp, and the test body is then skipped, but TearDown still runs.
  // The old variables are therefore saved before the first one is changed.
  void SetUp() override {
    char dir_template[] = "/tmp/update-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir = dir_template;
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"})
      saved_env.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    ::setenv("TMPDIR", dir.c_str(), 1);
    // A fresh runtime folder of this user's: the staging folder goes there.
    ASSERT_EQ(::mkdir((dir / "run").c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    // The pair is new for each test. The seed signs the test's files, and the hex form of the
    // public key is what install is told to trust.
    auto pair = os::generate_ed25519_key_pair();
    ASSERT_TRUE(pair);
    keys = *pair;
    key_hex = os::to_hex(keys.public_key);
    settings.public_key_hex = key_hex;
  }
  void TearDown() override {
    // An exit thread may still hold the app: let it finish first.
    if (waits_for_exit) {
      app.run_until([&] { return app.exit_code().has_value(); });
      // The exit thread may still be on its way out of the app: keep the app alive.
      static std::vector<std::unique_ptr<velka::headless::App>> kept;
      // Moving the unique_ptr leaves the App at the same address, so the exit thread's reference
      // stays valid. The static vector holds it until the process ends.
      kept.push_back(std::move(app_));
    }
    // The environment belongs to the whole process and would leak into later tests. A variable
    // that was unset before is unset again, not set to an empty string.
    for (const auto& [name, value] : saved_env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    fs::remove_all(dir);
  }

  // The slot sits in an optional so that slot_holder.emplace() can replace it in the middle of a
  // test, which drops the recorded download.
  UpdateSlot& slot() { return *slot_holder; }

  // Holds only while XDG_RUNTIME_DIR is the folder that SetUp made. Tests that point the variable
  // elsewhere build their expected paths themselves.
  fs::path staging(std::string_view name) const { return dir / "run" / "pilmo-update" / name; }

  // Returns the content with its signature trailer appended. If no trailer can be made, the test
  // is marked as failed and the bare content comes back.
  std::string sign(const std::string& content, os::SignatureWrapping wrapping, const os::Ed25519Seed& seed) {
    auto trailer = os::make_signature_trailer(bytes_of(content), wrapping, kInstallerSignatureFormat, seed);
    EXPECT_TRUE(trailer) << trailer.error().message;
    return content + trailer.value_or("");
  }

  // Begins a download and sends `content` in chunks of `chunk` bytes; the replies must count up.
  void stream(std::string_view name, const std::string& content, std::uint64_t total, std::size_t chunk = 7) {
    // An ASSERT in this helper leaves the helper alone, and the calling test goes on. Empty
    // content sends no chunk, so only the begin takes place.
    auto begun = pilmo_update_begin(slot(), std::string(name), total);
    ASSERT_TRUE(begun) << begun.error().message;
    for (std::size_t at = 0; at < content.size(); at += chunk) {
      // Each chunk is encoded on its own, padding included. The default of 7 bytes is no multiple
      // of 3, so padding turns up in the middle of the stream as well as at its end.
      auto received = pilmo_update_chunk(app, slot(), base64(std::string_view(content).substr(at, chunk)));
      ASSERT_TRUE(received) << received.error().message;
      ASSERT_EQ(*received, std::min(content.size(), at + chunk));
    }
  }

  // The script's sole effect is a file named marker in the test's folder. If that file is absent
  // after a wait, the script has not run.
  std::string marker_script() const {
    return "#!/bin/sh\nprintf ran > '" + (dir / "marker").string() + "'\nexit 0\n";
  }

  fs::path dir;
  // nullopt records that the variable was not set at all.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;
  std::unique_ptr<velka::headless::App> app_ = std::make_unique<velka::headless::App>(
      std::make_unique<velka::headless::TestContext>());
  // Bound to the App itself and not to app_, so it must be declared after app_ and remains usable
  // when TearDown moves the pointer away.
  velka::headless::App& app = *app_;
  std::optional<UpdateSlot> slot_holder{std::in_place};
  os::Ed25519KeyPair keys{};
  std::string key_hex;
  InstallSettings settings;
  // A test sets this once its install has succeeded. Setting it with no exit on the way would make
  // TearDown wait for an exit code that does not come.
  bool waits_for_exit = false;
};

TEST_F(Update, BeginStagesAnEmptyFileAndStartsAfresh) {
  // The folder part before the last backslash is dropped and the blank is removed, which leaves
  // TesselSetup.AppImage.
  auto path = pilmo_update_begin(slot(), "C:\\Downloads\\Tessel Setup.AppImage", 10);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, staging("TesselSetup.AppImage").string());
  EXPECT_TRUE(fs::exists(*path));
  EXPECT_EQ(fs::file_size(*path), 0u);

  ASSERT_EQ(pilmo_update_chunk(app, slot(), base64("abcd")), 4u);
  // The same name again: the file is emptied and the count starts at 0.
  ASSERT_TRUE(pilmo_update_begin(slot(), "TesselSetup.AppImage", 0));
  EXPECT_EQ(fs::file_size(*path), 0u);
  // 2 and not 6: the four bytes received before the second begin no longer count.
  EXPECT_EQ(pilmo_update_chunk(app, slot(), base64("xy")), 2u);
  EXPECT_EQ(read_file(*path), "xy");

  // The first name has nothing left that could serve as a file name, and the second has an
  // extension that is not accepted.
  for (auto [name, error] : {std::pair{". .", "bad installer name"}, {"setup.zip", "unsupported installer kind"}}) {
    auto refused = pilmo_update_begin(slot(), name, 0);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message, error);
  }
  // A refused begin leaves the download as it was.
  EXPECT_EQ(pilmo_update_chunk(app, slot(), base64("z")), 3u);
}

TEST_F(Update, PathsThatAreNotUnicodeAreRepliedWithReplacementCharacters) {
  // A lone 0xff byte is never valid UTF-8, yet it is allowed in a Linux file name. The reply is
  // text and shows U+FFFD in its place, while the file itself is made under the real bytes.
  const fs::path odd = dir / "t\xff";
  ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", odd.c_str(), 1);
  auto path = pilmo_update_begin(slot(), "a.deb", 0);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, (dir / "t\xEF\xBF\xBD" / "pilmo-update" / "a.deb").string());
  EXPECT_TRUE(fs::exists(odd / "pilmo-update" / "a.deb"));
}

TEST_F(Update, ChunksAppendAndReportProgress) {
  // Row i of payloads is the event expected after chunk i. The text is compared as it stands, so
  // the order of the JSON keys matters too. With a total of 8, one byte is 12.5 percent and is
  // reported as 13; with a total of 0 the percentage is -1.
  struct Case {
    std::uint64_t total;
    std::vector<std::string> chunks;  // bytes
    std::vector<std::string> payloads;
  };
  const Case cases[] = {
      {3, {"a", "b", "c"},
       {R"({"received":1,"total":3,"percent":33})", R"({"received":2,"total":3,"percent":67})",
        R"({"received":3,"total":3,"percent":100})"}},
      {0, {"ab", ""}, {R"({"received":2,"total":0,"percent":-1})", R"({"received":2,"total":0,"percent":-1})"}},
      {8, {"a", "bc"}, {R"({"received":1,"total":8,"percent":13})", R"({"received":3,"total":8,"percent":38})"}},
  };
  for (const auto& c : cases) {
    // The app keeps the events of earlier rows, so this row's events start at the old size.
    const auto before = app.emitted().size();
    ASSERT_TRUE(pilmo_update_begin(slot(), "p.deb", c.total));
    std::string all;
    for (const auto& chunk : c.chunks) {
      all += chunk;
      EXPECT_EQ(pilmo_update_chunk(app, slot(), base64(chunk)), all.size());
    }
    EXPECT_EQ(read_file(staging("p.deb")), all);
    const auto emitted = app.emitted();
    ASSERT_EQ(emitted.size() - before, c.payloads.size());
    for (std::size_t i = 0; i < c.payloads.size(); ++i) {
      EXPECT_EQ(emitted[before + i].event, "pilmo://update-progress");
      EXPECT_EQ(emitted[before + i].payload_json, c.payloads[i]);
    }
  }
  // Blanks only: nothing written, the event still goes out.
  const auto before = app.emitted().size();
  // The count is still 3 from the last row, "a" and "bc".
  EXPECT_EQ(pilmo_update_chunk(app, slot(), " \r\n"), 3u);
  EXPECT_EQ(app.emitted().size(), before + 1);
}

TEST_F(Update, ChunksOfChangingSizesArriveByteForByte) {
  // The decode buffer is reused from chunk to chunk and grows now and then.
  std::string all;
  // i * 7 alone repeats after 256 bytes. The added i / 255 shifts the pattern: byte 0 is 0 but
  // byte 256 is 1, so a block written 256 places off would show.
  for (std::size_t i = 0; i < 3000; ++i) all.push_back(static_cast<char>(i * 7 + i / 255));
  ASSERT_TRUE(pilmo_update_begin(slot(), "grow.deb", all.size()));
  std::size_t at = 0;
  // The sizes add up to 3000. Small chunks follow large ones, so bytes left in the buffer by a
  // longer chunk would turn up in the file or in the count.
  for (std::size_t size : {1, 20, 33, 200, 7, 1000, 1500, 2, 237}) {
    ASSERT_EQ(pilmo_update_chunk(app, slot(), base64(all.substr(at, size))), at + size);
    at += size;
  }
  ASSERT_EQ(at, all.size());
  EXPECT_EQ(read_file(staging("grow.deb")), all);
}

TEST_F(Update, PercentRoundsHalvesAwayFromZeroAndStopsAt100) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  // 1/8 is 12.5 and gives 13, and 199/200 is 99.5 and gives 100 before the last byte is in. 4/3 is
  // held at 100. The largest 64-bit count would overflow if it were multiplied by 100 in 64 bits,
  // and it must still give 100.
  const Case cases[] = {{0, 0, -1},  {5, 0, -1},   {0, 7, 0},   {1, 3, 33},   {2, 3, 67},   {1, 8, 13},
                        {3, 8, 38},  {7, 8, 88},   {4, 3, 100}, {1, 1, 100}, {199, 200, 100},
                        {~0ull, 1, 100}};
  for (const auto& c : cases)
    EXPECT_EQ(update_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
}

TEST_F(Update, RefusedChunksTouchNothing) {
  auto early = pilmo_update_chunk(app, slot(), base64("a"));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "no download in progress");

  ASSERT_TRUE(pilmo_update_begin(slot(), "a.deb", 0));
  ASSERT_EQ(pilmo_update_chunk(app, slot(), base64("ab")), 2u);
  const auto events = app.emitted().size();
  // The URL-safe digits "-" and "_", a control byte and a non-ASCII letter are refused. Blanks are
  // not in this list because they are skipped.
  for (const std::string bad : {"YW-i", "YW_i", "YW\x01i", "YW\xc3\xa9"}) {
    auto refused = pilmo_update_chunk(app, slot(), bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "bad base64");
  }
  EXPECT_EQ(app.emitted().size(), events);
  EXPECT_EQ(read_file(staging("a.deb")), "ab");

  // The file deleted meanwhile: the system's text, and the count stays.
  fs::remove(staging("a.deb"));
  // The append must not create the file anew, or the download would go on with its first bytes
  // missing.
  auto gone = pilmo_update_chunk(app, slot(), base64("c"));
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().message.find("No such file or directory"), std::string::npos) << gone.error().message;
  EXPECT_FALSE(fs::exists(staging("a.deb")));
  // Puts the two lost bytes back by hand. The next count is 3 and not 4, so the failed chunk was
  // not counted.
  std::ofstream(staging("a.deb"), std::ios::binary) << "ab";
  EXPECT_EQ(pilmo_update_chunk(app, slot(), base64("c")), 3u);
}

TEST_F(Update, ChunksPastTheAnnouncedSizeAreRefusedAndWriteNothing) {
  ASSERT_TRUE(pilmo_update_begin(slot(), "t.deb", 3));
  ASSERT_EQ(pilmo_update_chunk(app, slot(), base64("ab")), 2u);
  const auto events = app.emitted().size();
  // One byte too many, and a chunk far larger than the whole announced file.
  for (const std::string& chunk : {std::string("cd"), std::string(60 << 10, 'x')}) {
    auto refused = pilmo_update_chunk(app, slot(), base64(chunk));
    ASSERT_FALSE(refused) << chunk.size();
    EXPECT_EQ(refused.error().message,
              "chunk past the announced size: " + std::to_string(2 + chunk.size()) + " bytes of 3");
  }
  EXPECT_EQ(app.emitted().size(), events);
  EXPECT_EQ(read_file(staging("t.deb")), "ab");
  // The count stayed: the last byte still fits, and then nothing more does.
  EXPECT_EQ(pilmo_update_chunk(app, slot(), base64("c")), 3u);
  // An empty chunk is still accepted at the full size, because it does not go past it.
  EXPECT_EQ(pilmo_update_chunk(app, slot(), ""), 3u);
  EXPECT_FALSE(pilmo_update_chunk(app, slot(), base64("d")));
  EXPECT_EQ(read_file(staging("t.deb")), "abc");

  // Without an announced size there is no bound.
  ASSERT_TRUE(pilmo_update_begin(slot(), "t.deb", 0));
  EXPECT_EQ(pilmo_update_chunk(app, slot(), base64(std::string(60 << 10, 'x'))), 60u << 10);
}

// The names of entries in a folder, sorted.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is read in no particular order, and the lists are compared before and after a
  // call.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Update, StagingGoesToAFolderOfThisUsersOwn) {
  const fs::path run = dir / "run";
  auto in_runtime = pilmo_update_begin(slot(), "x.deb", 0);
  ASSERT_TRUE(in_runtime) << in_runtime.error().message;
  EXPECT_EQ(*in_runtime, (run / "pilmo-update" / "x.deb").string());
  ASSERT_EQ(pilmo_update_chunk(app, slot(), base64("abc")), 3u);
  EXPECT_EQ(read_file(run / "pilmo-update" / "x.deb"), "abc");
  struct stat st{};
  // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
  ASSERT_EQ(::lstat((run / "pilmo-update").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  ASSERT_EQ(::lstat((run / "pilmo-update" / "x.deb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);

  // No runtime folder, or one that is not a private folder of ours: the temporary folder, under
  // a name of this user's.
  const fs::path per_user = dir / ("pilmo-update-" + std::to_string(::geteuid()));
  const fs::path open_to_all = dir / "open-run";
  ASSERT_EQ(::mkdir(open_to_all.c_str(), 0700), 0);
  // The umask can take bits away from the mode given to mkdir, but not from the one given to
  // chmod.
  ASSERT_EQ(::chmod(open_to_all.c_str(), 0777), 0);
  // The runtime folder is unset, empty, open to everyone and then a relative path. The four rounds
  // share one fallback folder, so from the second round on begin has to accept a folder that
  // already exists, belongs to this user and has mode 0700.
  for (std::optional<fs::path> runtime : {std::optional<fs::path>(), std::optional(fs::path("")),
                                          std::optional(open_to_all), std::optional(fs::path("run"))}) {
    if (runtime) {
      ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    auto in_tmp = pilmo_update_begin(slot(), "y.deb", 0);
    ASSERT_TRUE(in_tmp) << in_tmp.error().message;
    EXPECT_EQ(*in_tmp, (per_user / "y.deb").string());
    ASSERT_EQ(::lstat(per_user.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  EXPECT_TRUE(entries_of(open_to_all).empty());
}

// Plants something unusable where begin expects its folder or its file, then checks that begin
// names the obstacle, leaves it in place and writes nothing through it.
TEST_F(Update, PlantedStagingEntriesAreRefusedAndNothingIsWritten) {
  const uid_t nobody = 65534;
  struct Case {
    const char* name;
    bool in_runtime;  // planted under XDG_RUNTIME_DIR (else in the temporary folder, no runtime folder)
    // Plants what is found at the staging folder `folder` (whose file would be `folder`/x.deb);
    // `elsewhere` is a folder of the test's where nothing may be written.
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> plant;
    std::string error;  // {} stands for the staging folder's path
    bool needs_root = false;  // giving a folder away takes root
  };
  // The chmod gives the folder the exact mode whatever the umask is. An ASSERT that fails in here
  // ends just the lambda, so the loop asks HasFatalFailure after planting.
  auto plant_folder = [](const fs::path& folder, mode_t mode) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
  };
  const Case cases[] = {
      {"folder: a link to elsewhere (runtime folder)", true,
       [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e, f); },
       "cannot use the staging folder: {} is a symbolic link"},
      {"folder: a link to elsewhere (temporary folder)", false,
       [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e, f); },
       "cannot use the staging folder: {} is a symbolic link"},
      {"folder: a dangling link", false,
       [](const fs::path& f, const fs::path& e) { fs::create_symlink(e / "none", f); },
       "cannot use the staging folder: {} is a symbolic link"},
      {"folder: another user's", false,
       [&](const fs::path& f, const fs::path&) {
         plant_folder(f, 0700);
         ASSERT_EQ(::chown(f.c_str(), nobody, nobody), 0);
       },
       "cannot use the staging folder: {} belongs to another user", true},
      {"folder: open to everyone", false, [&](const fs::path& f, const fs::path&) { plant_folder(f, 0777); },
       "cannot use the staging folder: {} may be written by other users"},
      {"folder: open to the group", true, [&](const fs::path& f, const fs::path&) { plant_folder(f, 0770); },
       "cannot use the staging folder: {} may be written by other users"},
      {"folder: a regular file", false, [](const fs::path& f, const fs::path&) { std::ofstream(f) << "keep"; },
       "cannot use the staging folder: {} is not a folder"},
      {"file: a FIFO", true,
       [&](const fs::path& f, const fs::path&) {
         plant_folder(f, 0700);
         // Opening a FIFO to write normally waits for a reader, so a begin that simply opened this
         // path would hang and not fail.
         ASSERT_EQ(::mkfifo((f / "x.deb").c_str(), 0600), 0);
       },
       "cannot create the staging file: {}/x.deb is a FIFO"},
      {"file: a link to elsewhere", true,
       [&](const fs::path& f, const fs::path& e) {
         plant_folder(f, 0700);
         // The link points at a file that exists. Following it would empty or overwrite
         // "original", which is read again below.
         fs::create_symlink(e / "x.deb", f / "x.deb");
       },
       "cannot create the staging file: {}/x.deb is a symbolic link"},
      {"file: a folder", true,
       [&](const fs::path& f, const fs::path&) {
         plant_folder(f, 0700);
         fs::create_directory(f / "x.deb");
       },
       "cannot create the staging file: {}/x.deb is a folder"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without root this row is passed over, because chown to another user would fail.
    if (c.needs_root && ::geteuid() != 0) continue;
    // Each case in a world of its own.
    const fs::path world = dir / ("case-" + std::to_string(++n));
    const fs::path tmp = world / "tmp", run = world / "run", elsewhere = world / "elsewhere";
    for (const fs::path& folder : {world, tmp, run, elsewhere}) ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::ofstream(elsewhere / "x.deb") << "original";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    if (c.in_runtime) {
      ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    const fs::path folder = c.in_runtime ? run / "pilmo-update" : tmp / ("pilmo-update-" + std::to_string(::geteuid()));
    c.plant(folder, elsewhere);
    // HasFatalFailure stays true for the rest of the test, so once one planting has failed the
    // later rows are skipped as well.
    if (::testing::Test::HasFatalFailure()) continue;
    // Taken after the planting and compared after the begin, so a folder made beside the planted
    // one would be noticed.
    const auto planted = entries_of(folder.parent_path());

    // With a fresh slot, "no download in progress" below can only mean that the refused begin
    // recorded nothing.
    slot_holder.emplace();
    auto refused = pilmo_update_begin(slot(), "x.deb", 0);
    ASSERT_FALSE(refused);
    std::string error = c.error;
    // For the FIFO row, "{}/x.deb is a FIFO" becomes the folder's path followed by "/x.deb is a
    // FIFO". A row's text must contain "{}", since replace throws when find has no match.
    error.replace(error.find("{}"), 2, folder.string());
    EXPECT_EQ(refused.error().message, error);
    // The slot took nothing, and nothing was written anywhere.
    auto chunk = pilmo_update_chunk(app, slot(), base64("abc"));
    ASSERT_FALSE(chunk);
    EXPECT_EQ(chunk.error().message, "no download in progress");
    EXPECT_EQ(entries_of(elsewhere), std::vector<std::string>{"x.deb"});
    EXPECT_EQ(read_file(elsewhere / "x.deb"), "original");
    EXPECT_EQ(entries_of(folder.parent_path()), planted);
    std::error_code ec;
    // symlink_status looks at the link itself, so a planted link is not taken for a folder and its
    // target is not listed here.
    if (fs::is_directory(fs::symlink_status(folder, ec))) {
      EXPECT_LE(entries_of(folder).size(), 1u);  // the planted file at most
    }
  }
}

TEST_F(Update, AStagingFolderSwappedForALinkAfterTheBeginIsRefused) {
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "x.AppImage") << "original";
  const std::string file = sign(marker_script(), os::SignatureWrapping::Footer, keys.seed);
  // The total of 0 sets no bound, so the later chunk "more" is refused because of the folder and
  // not because of its size.
  stream("x.AppImage", file, 0);
  const fs::path folder = staging("x.AppImage").parent_path();
  // The download really exists, but now under another name, and the old path leads to a folder
  // with a file of the same name. Chunk and install must therefore check the folder again and not
  // rely on what begin found.
  fs::rename(folder, dir / "moved");
  fs::create_directory_symlink(elsewhere, folder);

  auto chunk = pilmo_update_chunk(app, slot(), base64("more"));
  ASSERT_FALSE(chunk);
  EXPECT_EQ(chunk.error().message, "cannot use the staging folder: " + folder.string() + " is a symbolic link");
  auto installed = pilmo_update_install(app, slot(), settings);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "cannot use the staging folder: " + folder.string() + " is a symbolic link");
  EXPECT_EQ(read_file(elsewhere / "x.AppImage"), "original");
  // The condition is never true, so this runs the loop for the full 100 ms and gives a wrongly
  // started script time to leave its marker.
  app.run_until([] { return false; }, 100ms);
  EXPECT_FALSE(fs::exists(dir / "marker"));
}

TEST_F(Update, PoisonedSlotRefusesEveryCommand) {
  ASSERT_TRUE(pilmo_update_begin(slot(), "a.deb", 0));
  // An exception that escapes from the callback comes back as an error and spoils the slot for
  // later callers.
  auto thrown = slot().with_record([](UpdateRecord&) -> int { throw std::runtime_error("broken"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message, "state poisoned");

  auto begun = pilmo_update_begin(slot(), "b.deb", 0);
  auto chunk = pilmo_update_chunk(app, slot(), base64("a"));
  auto installed = pilmo_update_install(app, slot(), settings);
  for (const auto* error : {&begun.error(), &chunk.error(), &installed.error()}) EXPECT_EQ(error->message, "state poisoned");
  EXPECT_TRUE(fs::exists(staging("b.deb")));  // begin made its file before it found the slot() poisoned
  // The refused chunk did not reach the earlier download's file either.
  EXPECT_EQ(fs::file_size(staging("a.deb")), 0u);
}

TEST_F(Update, InstallRefusesWhatItCannotTrustAndStartsNothing) {
  const std::string script = marker_script();
  os::Ed25519KeyPair stranger = *os::generate_ed25519_key_pair();
  // Signs as the right kind for an AppImage. The seed is a parameter so that the same script can
  // also carry a stranger's signature.
  auto signed_script = [&](const os::Ed25519Seed& seed) { return sign(script, os::SignatureWrapping::Footer, seed); };
  // prepare brings the slot, the staged file and the settings into the state that install must
  // refuse with this error.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string error;
  };
  const std::string no_key = "Failed to start installer: this build names no update publisher key";
  const Case cases[] = {
      {"no begin yet", [] {}, "no download in progress"},
      {"nothing received", [&] { stream("t.AppImage", "", 0); }, "incomplete download"},
      {"file emptied",
       [&] {
         stream("t.AppImage", signed_script(keys.seed), 0);
         // The slot still counts the bytes it received, so this refusal has to come from looking
         // at the file on disk.
         fs::resize_file(staging("t.AppImage"), 0);
       },
       "incomplete download"},
      {"file deleted",
       [&] {
         stream("t.AppImage", signed_script(keys.seed), 0);
         fs::remove(staging("t.AppImage"));
       },
       "incomplete download"},
      {"fewer bytes than announced", [&] { stream("t.AppImage", "abc", 5); }, "size mismatch"},
      {"fewer bytes than announced, the rest refused",
       [&] {
         // Two of three bytes arrive and the last chunk is refused as too long. A refused chunk
         // must not make the download look complete.
         stream("t.AppImage", "ab", 3);
         ASSERT_FALSE(pilmo_update_chunk(app, slot(), base64("cd")));
       },
       "size mismatch"},
      {"exe", [&] { stream("setup.EXE", "MZ", 2); },
       "Failed to start installer: installers of this kind cannot be checked on this system"},
      {"msi", [&] { stream("setup.msi", "MZ", 0); },
       "Failed to start installer: installers of this kind cannot be checked on this system"},
      {"missing trailer", [&] { stream("t.AppImage", script, 0); }, "Failed to start installer: no signature"},
      {"tampered byte",
       [&] {
         std::string tampered = signed_script(keys.seed);
         // Turns "#!/bin/sh" into "#!/Xin/sh". The trailer is left as it was and the length does
         // not change, so it is the signature check that has to notice.
         tampered[3] = 'X';
         stream("t.AppImage", tampered, tampered.size());
       },
       "Failed to start installer: bad signature"},
      {"another publisher", [&] { stream("t.AppImage", signed_script(stranger.seed), 0); },
       "Failed to start installer: bad signature"},
      {"deb signed as a bare footer", [&] { stream("t.deb", signed_script(keys.seed), 0); },
       "Failed to start installer: malformed signature trailer"},
      {"no publisher key built in",
       [&] {
         settings.public_key_hex = "";
         stream("t.AppImage", signed_script(keys.seed), 0);
       },
       no_key},
      {"malformed key built in",
       [&] {
         settings.public_key_hex = "abc";
         stream("t.AppImage", signed_script(keys.seed), 0);
       },
       "Failed to start installer: the built-in update publisher key is malformed"},
  };
  for (const auto& c : cases) {
    // The slot and the key are reset before each row, because some rows spoil the settings and the
    // first one needs a slot without a download.
    slot_holder.emplace();
    settings.public_key_hex = key_hex;
    c.prepare();
    auto installed = pilmo_update_install(app, slot(), settings);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().message, c.error) << c.name;
  }
  // One wait serves the whole table: a script started by any of the rows would have time to write
  // the marker, and an exit would show in the app.
  app.run_until([] { return false; }, 300ms);
  EXPECT_FALSE(fs::exists(dir / "marker"));
  EXPECT_FALSE(app.exit_code().has_value());
  // No checked copy of a refused file is left behind.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with("pilmo-install-")) << entry.path();
}

TEST_F(Update, InstallStartsASignedAppImageAndExitsWithZero) {
  const std::string file = sign(marker_script(), os::SignatureWrapping::Footer, keys.seed);
  // The announced total includes the signature trailer, since the staged file is the signed one.
  stream("Tessel-2.0.AppImage", file, file.size());
  auto installed = pilmo_update_install(app, slot(), settings);
  ASSERT_TRUE(installed) << installed.error().message;
  // Set after the ASSERT, so a failed install does not leave TearDown waiting for an exit.
  waits_for_exit = true;
  EXPECT_EQ(*installed, staging("Tessel-2.0.AppImage").string());
  EXPECT_FALSE(app.exit_code().has_value());  // the reply comes before the exit

  ASSERT_TRUE(app.run_until([&] { return app.exit_code().has_value(); }));
  EXPECT_EQ(app.exit_code(), 0);
  ASSERT_TRUE(app.run_until([&] { return fs::exists(dir / "marker"); }));
  EXPECT_EQ(read_file(dir / "marker"), "ran");
  // The slot() is kept: a chunk still counts on.
  EXPECT_EQ(pilmo_update_chunk(app, slot(), ""), file.size());
}

TEST_F(Update, InstallHandsASignedDebToTheSystemOpener) {
  const fs::path bin = dir / "bin";
  fs::create_directory(bin);
  const fs::path opener = bin / "xdg-open";
  // printf adds no newline, so the file holds exactly the argument and can be used as a path
  // below. More than one argument would be joined with blanks and would not name the file.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$*\" > '" << (dir / "opened").string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  const std::string path_before = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);

  // The smallest archive that will do: the ar magic and one member, whose header gives a size of 4
  // for the content "2.0" and its newline.
  const std::string archive = std::string("!<arch>\n") + "debian-binary   0           0     0     100644  4         `\n2.0\n";
  const std::string file = sign(archive, os::SignatureWrapping::ArMember, keys.seed);
  stream("tessel 2.0.deb", file, 0);
  // PATH is put back right after this call and before the ASSERT. A failed ASSERT would leave the
  // test, and TearDown restores just TMPDIR and XDG_RUNTIME_DIR.
  auto installed = pilmo_update_install(app, slot(), settings);
  ::setenv("PATH", path_before.c_str(), 1);
  ASSERT_TRUE(installed) << installed.error().message;
  waits_for_exit = true;
  EXPECT_EQ(*installed, staging("tessel2.0.deb").string());
  // The shell creates the file before printf fills it, so existence alone would not be enough.
  ASSERT_TRUE(app.run_until([&] { return fs::exists(dir / "opened") && fs::file_size(dir / "opened") > 0; }));
  // One argument: the checked copy of the download, byte for byte.
  const fs::path opened = read_file(dir / "opened");
  // The copy keeps the cleaned name of the download, without its blank, and the content compared
  // next includes the signature trailer.
  EXPECT_EQ(opened.filename(), "tessel2.0.deb");
  EXPECT_EQ(read_file(opened), file);
  ASSERT_TRUE(app.run_until([&] { return app.exit_code().has_value(); }));
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(Update, CommandRowsTakeTheSlotAndTheirArgumentsInOrder) {
  // A second app that has the command table, unlike the fixture's. Calls go through argument
  // parsing here and not straight to the functions.
  velka::headless::App shell(std::make_unique<velka::headless::TestContext>(), command_dispatch);
  shell.add_window("main", "https://" + std::string(build_settings::kWebHost) + "/app/tessel");
  // Folds success and failure into one string. A text reply is dumped as JSON and so starts with a
  // quote, which keeps it apart from an error message.
  auto call = [&](const char* command, velka::Json args) {
    auto reply = shell.call(command, std::move(args));
    return reply ? reply->dump() : reply.error().message;
  };
  // No managed slot: the slot extraction fails first, whatever the other arguments.
  for (const char* command : {"pilmo_update_begin", "pilmo_update_chunk", "pilmo_update_install"})
    EXPECT_TRUE(call(command, velka::Json::object()).starts_with(std::string("invalid args `slot` for command `") + command))
        << command;

  shell.manage(std::make_shared<UpdateSlot>());
  InstallSettings trusted;
  trusted.public_key_hex = key_hex;
  // The reply comes before the exit, and a delay of an hour keeps the exit code unset for the
  // check at the end.
  trusted.exit_delay = std::chrono::hours(1);  // the program under test lives on
  shell.manage(std::make_shared<InstallSettings>(trusted));
  struct Case {
    const char* command;
    velka::Json args;
    std::string reply;  // the reply as JSON, or the start of the error text
  };
  const std::string staged = velka::Json(staging("x.AppImage").string()).dump();
  const std::string file = sign(marker_script(), os::SignatureWrapping::Footer, keys.seed);
  // The rows share one slot and run in order. The first install finds no download, because the
  // begins before it failed on their arguments. The begin with a null total then opens a download
  // without a bound, one chunk brings the whole file, and the last install starts it. Unknown
  // arguments such as "more" are ignored.
  const Case cases[] = {
      {"pilmo_update_begin", velka::Json::object(), "invalid args `filename` for command `pilmo_update_begin`"},
      {"pilmo_update_begin", {{"filename", "x.AppImage"}, {"total", -1}}, "invalid args `total`"},
      {"pilmo_update_begin", {{"filename", "x.AppImage"}, {"total", 1.5}}, "invalid args `total`"},
      {"pilmo_update_begin", {{"filename", "x.AppImage"}, {"total", "3"}}, "invalid args `total`"},
      {"pilmo_update_install", velka::Json::object(), "no download in progress"},
      {"pilmo_update_begin", {{"filename", "x.AppImage"}, {"total", nullptr}}, staged},
      {"pilmo_update_chunk", velka::Json::object(), "invalid args `data` for command `pilmo_update_chunk`"},
      {"pilmo_update_chunk", {{"data", 12}}, "invalid args `data` for command `pilmo_update_chunk`"},
      {"pilmo_update_chunk", {{"data", base64(file)}, {"more", 1}}, std::to_string(file.size())},
      {"pilmo_update_install", {{"ignored", true}}, staged},
  };
  for (const auto& c : cases) {
    // Only the start is compared, so an error row need not spell out the parser's full
    // explanation.
    const std::string got = call(c.command, c.args);
    EXPECT_TRUE(got.starts_with(c.reply)) << c.command << " " << c.args.dump() << ": " << got;
  }
  // The install used the managed key: the signed file was started.
  ASSERT_TRUE(shell.run_until([&] { return fs::exists(dir / "marker"); }));
  EXPECT_FALSE(shell.exit_code().has_value());
}

TEST_F(Update, ExitWithoutAnEventLoopCleansUpAndEndsTheProcess) {
  // The threadsafe style runs the test program again for the child instead of going on from a bare
  // fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the loop ended, no loop is left to carry out an exit request, so exit_after_update has to
  // end the process itself.
  app.end_loop();
  // The block runs in a child process, so the exit does not end the test program. If
  // exit_after_update returned, the child would end with 3 and the expected 0 would not match.
  EXPECT_EXIT(
      {
        exit_after_update(app, 0ms);
        std::exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace shell
