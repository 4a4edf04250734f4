// Many processes at once on the shared sign-in: 16 workers mint, forget, start up and take the
// device lock on their own, against the scripted HTTPS API and the real Secret Service, while
// two monitors watch the marker and the vault. Runs inside tests/support/tls-sandbox.sh and
// tests/support/secret-service.sh.
//
// Each worker and monitor is this program run again (a fresh process: the D-Bus connection of
// the credential store does not survive a fork). TESSEL_STRESS_SECONDS sets the length of the
// run (10 s unless set); `TESSEL_STRESS_SECONDS=60 ctest -R stress.` gives the minute-long one.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api_server.h"
#include "os/credential_store.h"
#include "signin/device_lock.h"
#include "signin/shared_record.h"
#include "signin/sign_out.h"
#include "signin/signed_out_marker.h"
#include "signin/signin_commands.h"
#include "signin/signin_startup.h"
#include "signin/unix_time.h"
#include "signin/vault.h"
#include "temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using signin_test::ApiServer;
using signin_test::signin_at;
using signin_test::TempDir;

constexpr int kWorkers = 16;
constexpr const char* kStart = "https://app.pilmo.example/app/tessel?standalone=1";
constexpr const char* kPageAccess = "stress-page-access-0123456789";
// Every secret the run hands around; none may reach a worker's standard error.
const std::vector<std::string> kSecrets = {kPageAccess, "stress-ticket-0123456789", "stress-access-",
                                           "stress-refresh-"};

json reply(const std::string& body) { return {{"status", 200}, {"body", body}}; }

const signin_test::Routes kRoutes = {
    {"/api/sso/ticket", reply(R"({"ticket":"stress-ticket-0123456789abcdef"})")},
    {"/api/sso/client-session",
     reply(R"({"user":{"id":"user-7"},"token":"stress-access-minted","refreshToken":"stress-refresh-minted-0123456789"})")},
    {"/api/auth/refresh", reply(R"({"token":"stress-access-renewed","refreshToken":"stress-refresh-renewed-0123456789"})")},
    {"/api/auth/logout", reply("{}")},
};

// The counter that every worker raises while it holds the lock on its own; in a file mapping
// shared by all of them.
struct Shared {
  std::atomic<int> holders;
  // The stale-file rounds: the round the parent has set up, and per round how many workers
  // are through, how many got the lock, and the broken rules.
  std::atomic<int> round;
  std::atomic<int> through;
  std::atomic<int> winners;
  std::atomic<int> faults;
};

Shared* map_shared(const fs::path& file, bool create) {
  int fd = open(file.c_str(), create ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDWR, 0600);
  if (fd < 0) return nullptr;
  if (create && ftruncate(fd, 4096) != 0) {
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<Shared*>(p);
}

bool stopped(const fs::path& run, std::int64_t deadline_ms) {
  return fs::exists(run / "stop") || signin::now_unix_ms() >= deadline_ms;
}

std::string file_text(const fs::path& path) { return signin_test::read_file(path); }

// ---- the worker: one operation after another until told to stop, one line per operation:
// "<kind> <outcome> <start ms> <end ms>"; a line starting "fault" is a broken rule.

std::string probe(const fs::path& dir, Shared* shared) {
  auto lock = signin::acquire_device_lock(dir, signin::kLockWait);
  if (!lock) return "busy";
  std::string outcome = "ok";
  if (shared->holders.fetch_add(1) != 0) outcome = "fault-two-holders";
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Nobody may have taken a live lock away meanwhile.
  if (file_text(dir / signin::kDeviceLockFile) != std::to_string(getpid()) + "\n") outcome = "fault-lock-lost";
  shared->holders.fetch_sub(1);
  return outcome;
}

int worker_main(int index, const std::string& origin, const fs::path& dir, const fs::path& run,
                std::int64_t deadline_ms) {
  Shared* shared = map_shared(run / "shared", false);
  if (!shared) return 3;
  FILE* out = std::fopen((run / ("worker-" + std::to_string(index) + ".ops")).c_str(), "w");
  if (!out) return 3;
  std::mt19937 random(static_cast<unsigned>(index * 7919 + getpid()));
  const auto signin = signin_at(origin, dir);
  while (!stopped(run, deadline_ms)) {
    const auto start = signin::now_unix_ms();
    std::string kind, outcome;
    switch (random() % 4) {
      case 0: {
        kind = "mint";
        auto minted = signin::mint_shared_record(signin, kPageAccess);
        outcome = minted ? "ok" : minted.error().word();
        break;
      }
      case 1: {
        kind = "forget";
        const auto before = signin::read_signed_out_at(dir);
        auto forgot = signin::sign_out(signin);
        outcome = forgot ? (*forgot ? "removed" : "none") : forgot.error().word();
        // This sign-out raised the marker past what stood before it.
        if (forgot && signin::read_signed_out_at(dir) <= before) outcome = "fault-marker-not-raised";
        break;
      }
      case 2: {
        kind = "startup";
        auto address = signin::signin_at_startup(kStart, signin);
        outcome = address == kStart ? "own" : address.starts_with(origin + "/api/sso/session?ticket=") ? "handoff"
                                                                                                    : "fault-address";
        break;
      }
      default:
        kind = "lock";
        outcome = probe(dir, shared);
    }
    std::fprintf(out, "%s %s %lld %lld\n", kind.c_str(), outcome.c_str(), static_cast<long long>(start),
                 static_cast<long long>(signin::now_unix_ms()));
    std::fflush(out);
  }
  std::fclose(out);
  return 0;
}

// ---- the stale-file rounds: every worker tries once, all at the same instant, on a lock file
// that a dead holder left more than 20 s ago. At most one may win each round.

int stale_main(const fs::path& dir, const fs::path& run, int rounds) {
  Shared* shared = map_shared(run / "shared", false);
  if (!shared) return 3;
  for (int r = 1; r <= rounds; ++r) {
    // Spinning, so that all of them start within microseconds of each other.
    while (shared->round.load() < r) sched_yield();
    // No wait: one attempt, with the takeover of the stale file, and no retry.
    auto lock = signin::acquire_device_lock(dir, std::chrono::milliseconds(0));
    if (lock) {
      shared->winners.fetch_add(1);
      if (shared->holders.fetch_add(1) != 0) shared->faults.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (file_text(dir / signin::kDeviceLockFile) != std::to_string(getpid()) + "\n") shared->faults.fetch_add(1);
      shared->holders.fetch_sub(1);
      lock->release();
    }
    shared->through.fetch_add(1);
  }
  return 0;
}

// ---- the monitors, reading without the lock as the other apps do: "marker" (the marker never
// goes down and always reads as a number once written) and "vault" (the entry is a valid
// record or absent).

int monitor_main(const std::string& what, const fs::path& dir, const fs::path& run) {
  FILE* out = std::fopen((run / ("monitor-" + what + ".txt")).c_str(), "w");
  if (!out) return 3;
  long reads = 0;
  std::int64_t highest = 0;
  const signin::VaultTarget target = signin::vault_target();
  while (!fs::exists(run / "stop")) {
    ++reads;
    if (what == "marker") {
      std::ifstream in(dir / signin::kSignedOutMarkerFile, std::ios::binary);
      if (!in) continue;  // not written yet
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto value = signin::parse_signed_out_at(text);
      if (!value) {
        std::fprintf(out, "fault marker text \"%s\"\n", text.c_str());
      } else if (*value < highest) {
        std::fprintf(out, "fault marker went down from %lld to %lld\n", static_cast<long long>(highest),
                     static_cast<long long>(*value));
      } else {
        highest = *value;
      }
    } else {
      auto raw = os::secret_read_all({target.service, {{"service", target.service}, {"user", "shared"}}});
      if (!raw) {
        std::fprintf(out, "fault vault unreadable: %s\n", raw.error().message.c_str());
      } else if (raw->size() > 1) {
        std::fprintf(out, "fault vault holds %zu items\n", raw->size());
      } else if (!raw->empty() && !signin::parse_record(raw->front())) {
        std::fprintf(out, "fault vault holds an invalid record (%zu bytes)\n", raw->front().size());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::fflush(out);
  }
  std::fprintf(out, "reads %ld\n", reads);
  std::fclose(out);
  return 0;
}

// ---- the test side

pid_t spawn_self(const std::vector<std::string>& args, const fs::path& err) {
  std::vector<std::string> all = {"/proc/self/exe"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

int run_seconds() {
  const char* raw = std::getenv("TESSEL_STRESS_SECONDS");
  int seconds = raw ? std::atoi(raw) : 0;
  return seconds > 0 ? seconds : 10;
}

struct Op {
  std::string kind, outcome;
  std::int64_t start = 0, end = 0;
};

class SharedSigninStress : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!signin_test::in_tls_sandbox()) GTEST_SKIP() << "needs tests/support/tls-sandbox.sh";
    ASSERT_TRUE(api.running());
    ASSERT_TRUE(signin::vault_delete(signin::vault_target()));
    fs::create_directories(run);
    shared = map_shared(run / "shared", true);
    ASSERT_NE(shared, nullptr);
  }

  void start(std::int64_t deadline_ms) {
    for (int i = 0; i < kWorkers; ++i) {
      pid_t pid = spawn_self({"--stress-worker", std::to_string(i), api.origin(), dir.string(), run.string(),
                              std::to_string(deadline_ms)},
                             run / ("worker-" + std::to_string(i) + ".stderr"));
      ASSERT_GT(pid, 0);
      workers[pid] = i;
    }
    for (const char* what : {"marker", "vault"}) {
      pid_t pid = spawn_self({"--stress-monitor", what, dir.string(), run.string()},
                             run / (std::string("monitor-") + what + ".stderr"));
      ASSERT_GT(pid, 0);
      monitors.push_back(pid);
    }
  }

  // Waits for every worker (each ends by its deadline) and then stops the monitors.
  void finish() {
    for (auto& [pid, index] : workers) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (!killed.contains(pid)) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << index;
      }
    }
    signin_test::write_file(run / "stop", "");
    for (pid_t pid : monitors) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a monitor failed";
    }
  }

  std::vector<Op> ops() const {
    std::vector<Op> all;
    for (int i = 0; i < kWorkers; ++i) {
      std::istringstream in(file_text(run / ("worker-" + std::to_string(i) + ".ops")));
      Op op;
      while (in >> op.kind >> op.outcome >> op.start >> op.end) all.push_back(op);
    }
    return all;
  }

  // Every rule that holds for any run; prints the figures.
  void check_rules(const std::string& name) {
    const auto all = ops();
    std::map<std::string, int> tally;
    for (const auto& op : all) {
      ++tally[op.kind + " " + op.outcome];
      EXPECT_FALSE(op.outcome.starts_with("fault")) << op.kind << " " << op.outcome << " at " << op.start;
    }
    std::cout << name << ": " << workers.size() << " processes x " << all.size() << " operations in all\n";
    for (const auto& [what, count] : tally) std::cout << "  " << what << ": " << count << "\n";

    for (const char* what : {"marker", "vault"}) {
      const std::string report = file_text(run / (std::string("monitor-") + what + ".txt"));
      EXPECT_EQ(report.find("fault"), std::string::npos) << report.substr(0, 2000);
      std::cout << "  monitor " << what << ": " << report.substr(report.rfind("reads")) ;
    }

    // Two requests in flight at once come from two processes that both hold the lock.
    int requests = 0, overlapping = 0;
    for (const auto& request : api.requests()) {
      ++requests;
      if (request.value("in_flight", 0) > 1) ++overlapping;
    }
    std::cout << "  API requests: " << requests << "\n";
    EXPECT_EQ(overlapping, 0) << "requests made while another was in flight";

    auto stored = signin::load_record(signin::vault_target());
    ASSERT_TRUE(stored);

    for (int i = 0; i < kWorkers; ++i) {
      const std::string err = file_text(run / ("worker-" + std::to_string(i) + ".stderr"));
      for (const auto& secret : kSecrets) EXPECT_EQ(err.find(secret), std::string::npos) << "worker " << i << " logged a secret";
    }
    EXPECT_GT(tally["mint ok"], 0);
    EXPECT_GT(tally["forget removed"], 0);
    EXPECT_GT(tally["startup handoff"], 0);
    EXPECT_GT(tally["lock ok"], 0);
  }

  TempDir tmp;
  fs::path dir = tmp.path() / "shared";
  fs::path run = tmp.path() / "run";
  ApiServer api{kRoutes};
  Shared* shared = nullptr;
  std::map<pid_t, int> workers;
  std::vector<pid_t> monitors;
  std::map<pid_t, bool> killed;
};

TEST_F(SharedSigninStress, SixteenProcessesKeepTheLockTheMarkerAndTheVaultSound) {
  start(signin::now_unix_ms() + run_seconds() * 1000LL);
  finish();
  check_rules("stress");
}

// A holder killed with the lock held leaves its file; the others meet a live lock until the file
// is more than 20 s old, and then one of them takes it over.
TEST_F(SharedSigninStress, AHolderKilledWithTheLockIsTakenOverAfterTwentySeconds) {
  const fs::path lock_file = dir / signin::kDeviceLockFile;
  start(signin::now_unix_ms() + 120'000);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::int64_t killed_at = 0, mtime_ms = 0;
  std::string dead_text;
  for (int attempt = 0; attempt < 200 && !killed_at; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string text = file_text(lock_file);
    pid_t holder = static_cast<pid_t>(std::atoi(text.c_str()));
    if (!workers.contains(holder) || killed.contains(holder)) continue;
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    killed[holder] = true;
    struct stat st{};
    // Killed while holding: its file is still there.
    if (stat(lock_file.c_str(), &st) == 0 && file_text(lock_file) == text) {
      killed_at = signin::now_unix_ms();
      // Killed inside a lock probe, it never lowered the holder count; nobody else holds while
      // its file is live, so the count starts again from none.
      shared->holders.store(0);
      mtime_ms = st.st_mtim.tv_sec * 1000LL + st.st_mtim.tv_nsec / 1'000'000;
      dead_text = text;
    }
  }
  ASSERT_NE(killed_at, 0) << "no worker was caught holding the lock";

  std::int64_t taken_at = 0;
  while (!taken_at && signin::now_unix_ms() < killed_at + 40'000) {
    // By content: a new file may get the dead one's inode number.
    if (!fs::exists(lock_file) || file_text(lock_file) != dead_text) taken_at = signin::now_unix_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  signin_test::write_file(run / "stop", "");
  finish();

  ASSERT_NE(taken_at, 0) << "the stale lock was never taken over";
  std::cout << "takeover " << (taken_at - mtime_ms) << " ms after the dead holder's file was written\n";
  EXPECT_GE(taken_at - mtime_ms, 20'000);
  EXPECT_LT(taken_at - mtime_ms, 30'000);  // a sanity bound, not a speed target
  int during = 0, after = 0;
  for (const auto& op : ops()) {
    const bool took_lock = (op.kind == "mint" && op.outcome == "ok") || (op.kind == "forget" && op.outcome != "busy") ||
                           (op.kind == "lock" && op.outcome == "ok");
    if (took_lock && op.start > killed_at && op.end < mtime_ms + 20'000) ++during;
    if (took_lock && op.start >= taken_at) ++after;
  }
  EXPECT_EQ(during, 0) << "operations got the lock while the dead holder's file was live";
  EXPECT_GT(after, 0) << "nobody got the lock after the takeover";
  check_rules("kill");
}

// Sixteen processes meet a stale lock file at the same instant, round after round: the takeover
// gives one holder, never two (a remover must not take away the file a faster one has just made).
TEST_F(SharedSigninStress, SixteenProcessesMeetingOneStaleFileGiveOneHolder) {
  const int rounds = 25 * run_seconds();
  for (int i = 0; i < kWorkers; ++i) {
    pid_t pid = spawn_self({"--stress-stale", dir.string(), run.string(), std::to_string(rounds)},
                           run / ("worker-" + std::to_string(i) + ".stderr"));
    ASSERT_GT(pid, 0);
    workers[pid] = i;
  }
  fs::create_directories(dir);
  const fs::path lock_file = dir / signin::kDeviceLockFile;
  int empty_rounds = 0;
  for (int r = 1; r <= rounds; ++r) {
    while (shared->through.load() < kWorkers * (r - 1)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const int won_before = shared->winners.load();
    signin_test::write_file(lock_file, "999999\n");
    timespec old[2] = {{0, UTIME_OMIT}, {signin::now_unix_ms() / 1000 - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, lock_file.c_str(), old, 0), 0);
    shared->round.store(r);
    while (shared->through.load() < kWorkers * r) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (shared->winners.load() == won_before) ++empty_rounds;
  }
  for (auto& [pid, index] : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << index;
  }
  std::cout << "stale: " << kWorkers << " processes x " << rounds << " rounds, " << shared->winners.load()
            << " lock holds, " << empty_rounds << " rounds nobody won\n";
  EXPECT_EQ(shared->faults.load(), 0) << "two holders at once, or a holder's file taken away";
  EXPECT_GT(shared->winners.load(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--stress-stale") == 0) return stale_main(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 7 && std::strcmp(argv[1], "--stress-worker") == 0) {
    return worker_main(std::atoi(argv[2]), argv[3], argv[4], argv[5], std::atoll(argv[6]));
  }
  if (argc == 5 && std::strcmp(argv[1], "--stress-monitor") == 0) return monitor_main(argv[2], argv[3], argv[4]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
