/*
 * Runs real programs through os::run and os::spawn_detached and checks exit status, captured
 * output, error texts and the clean-up of children. Most tests hand a small script to sh and
 * compare the result; the detached child reports back through files in a temporary directory,
 * because its caller gets no output from it. The session and zombie checks read /proc, so the
 * tests need Linux and the usual command-line tools.
 */
#include "os/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The whole script is one argument after -c, so its quotes and redirections are read by this shell
// alone. Standard input is null, so a script cannot wait for the terminal.
os::Command sh(std::string script, os::Stdio out = os::Stdio::Capture, os::Stdio err = os::Stdio::Capture) {
  return os::Command{"sh", {"-c", std::move(script)}, os::Stdio::Null, out, err};
}

// A missing file reads as an empty string; session_of relies on that for a process that has
// already gone.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Process id plus clock ticks keep the names apart when several copies of the test run at once or
// one process asks twice.
fs::path temp_dir() {
  auto dir = fs::temp_directory_path() / ("process_test." + std::to_string(::getpid()) + "." +
                                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  return dir;
}

TEST(Run, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    bool exited;
    int code;
  };
  // 255 is the largest status a shell can exit with. In the last case $$ is the shell's own pid,
  // so it ends by signal 15, reported as exited == false with the number negated.
  for (const Case& c : {Case{"exit 0", true, 0}, Case{"exit 3", true, 3}, Case{"exit 255", true, 255},
                        Case{"kill -TERM $$", false, -15}}) {
    auto r = os::run(sh(c.script));
    ASSERT_TRUE(r) << c.script << ": " << r.error().message;
    EXPECT_EQ(r->exited, c.exited) << c.script;
    EXPECT_EQ(r->code, c.code) << c.script;
    EXPECT_EQ(r->success(), c.exited && c.code == 0) << c.script;
  }
}

TEST(Run, CapturesBothStreamsSeparately) {
  auto r = os::run(sh("printf out; printf err >&2; printf ' more'"));
  ASSERT_TRUE(r);
  // The error text is written between the two parts, so this also shows that later output is
  // joined to earlier output of the same stream.
  EXPECT_EQ(r->out, "out more");
  EXPECT_EQ(r->err, "err");
}

TEST(Run, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Far beyond a pipe's buffer, standard error first: reading one stream to its end before the
  // other would block the child forever.
  auto r = os::run(sh("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2500000 /dev/zero | tr '\\0' o"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->success());
  EXPECT_EQ(r->err.size(), 3000000u);
  EXPECT_EQ(r->out.size(), 2500000u);
  // Sizes alone would not reveal bytes that landed in the wrong string; each stream has its own
  // letter so that a mix-up is found.
  EXPECT_EQ(r->err.find_first_not_of('e'), std::string::npos);
  EXPECT_EQ(r->out.find_first_not_of('o'), std::string::npos);
}

TEST(Run, ArgumentsReachTheProgramOneByOneWithoutAShell) {
  // printf repeats its format for every remaining argument, so each pair of brackets shows one
  // argument as received. A shell in between would have expanded $HOME and run the echo, and the
  // empty argument must still appear as [].
  auto r = os::run(os::Command{"printf", {"[%s]", "a b", "$HOME", "; echo x", ""}, os::Stdio::Null,
                               os::Stdio::Capture, os::Stdio::Capture});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "[a b][$HOME][; echo x][]");
}

TEST(Run, NullStdinReadsEmptyAndUncapturedStreamsAreNotCollected) {
  // Without arguments cat copies its standard input until the end, so it finishes at once only
  // because the null input is empty.
  auto r = os::run(os::Command{"cat", {}, os::Stdio::Null, os::Stdio::Capture, os::Stdio::Null});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success());
  EXPECT_EQ(r->out, "");
  auto quiet = os::run(sh("echo hidden; echo hidden >&2", os::Stdio::Null, os::Stdio::Null));
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->success());
  EXPECT_EQ(quiet->out, "");
  EXPECT_EQ(quiet->err, "");
}

TEST(Run, MissingProgramIsAnErrorWithTheSystemsMessage) {
  // The bare name is searched for in PATH and the other is used as a path; both must give an error
  // that names the program.
  for (std::string program : {"no-such-program-for-process-test", "/nonexistent/dir/prog"}) {
    auto r = os::run(os::Command{program, {}, os::Stdio::Null, os::Stdio::Capture, os::Stdio::Capture});
    ASSERT_FALSE(r) << program;
    EXPECT_NE(r.error().message.find("No such file or directory"), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find(program), std::string::npos) << r.error().message;
  }
  auto empty = os::run(os::Command{"", {}});
  EXPECT_FALSE(empty);
}

TEST(Run, SafeFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> good = 0;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 10; ++j) {
        // The printed number is different for every call, for example 307 for i = 3 and j = 7, so
        // output that strayed into another thread's result is not counted as good.
        auto r = os::run(os::Command{"printf", {"%s", std::to_string(i * 100 + j)}, os::Stdio::Null,
                                     os::Stdio::Capture, os::Stdio::Capture});
        if (r && r->out == std::to_string(i * 100 + j)) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Checked after all joins: 8 threads with 10 runs each.
  EXPECT_EQ(good, 80);
}

bool process_gone(pid_t pid) {
  // Gone, or at least not a zombie waiting for us.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // The entry under /proc disappears once the process has been reaped.
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The line looks like "812 (sh) S 1 812 812 ...". The name in brackets may itself contain a
  // bracket, so the last one is searched for, and the state letter stands two characters after it.
  // A zombie has state Z and does not count as gone.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'X';
}

// Field 6 of /proc/<pid>/stat: the session id (0 when unreadable).
long session_of(pid_t pid) {
  std::string line = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0;
  // The first three values are read only to get past them to the session.
  rest >> state >> ppid >> pgrp >> session;
  return session;
}

TEST(SpawnDetached, ChildRunsInItsOwnSessionAndIsReaped) {
  auto dir = temp_dir();
  auto pid_file = dir / "pid";
  auto done = dir / "done";
  // The pid is written under another name and then moved into place, so once pid_file exists its
  // content is complete; otherwise the test could read an empty file. The sleep keeps the child
  // alive while its session is looked up.
  ASSERT_TRUE(os::spawn_detached(sh("echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() +
                                    ".tmp' '" + pid_file.string() + "'; sleep 0.3; touch '" + done.string() + "'")));

  // One deadline is shared by all three waiting loops, so the test gives up after about ten
  // seconds in total.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(fs::exists(pid_file));
  // $$ is the pid of the shell itself. A process that leads its own session has a session id equal
  // to its pid.
  pid_t pid = std::stoi(read_file(pid_file));
  // Its own session: our terminal's hang-up or our process group's signals do not end it with us.
  EXPECT_EQ(session_of(pid), pid);

  while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(done));
  while (!process_gone(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // The test never waits for the child itself, so the entry can vanish only if the spawning code
  // takes care of it.
  EXPECT_TRUE(process_gone(pid)) << "child " << pid << " left behind as a zombie";
  fs::remove_all(dir);
}

TEST(SpawnDetached, MissingProgramIsReported) {
  // Although nobody waits for the child's end, a failed start must still come back to the caller.
  auto r = os::spawn_detached(os::Command{"no-such-program-for-process-test", {"x"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("No such file or directory"), std::string::npos) << r.error().message;
}

TEST(CurrentExecutable, NamesThisTestProgram) {
  auto path = os::current_executable();
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_TRUE(fs::path(*path).is_absolute());
  // Tied to the name of the built test binary, so renaming that target means changing this line.
  EXPECT_EQ(fs::path(*path).filename(), "os_process_test");
  EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
}

}  // namespace
