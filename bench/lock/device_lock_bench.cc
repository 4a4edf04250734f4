// The device lock as the sign-in uses it: acquire, release. Uncontended, it costs a few file
// system calls; with eight processes taking it in a tight loop, the 40 ms poll of a waiter sets
// the pace. items_per_second of the contended case counts acquisitions by all processes.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "signin/device_lock.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

fs::path fresh_dir() {
  std::string dir = (fs::temp_directory_path() / "lock-bench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) std::abort();
  return dir;
}

void BM_UncontendedAcquireRelease(benchmark::State& state) {
  const fs::path dir = fresh_dir();
  for (auto _ : state) {
    auto lock = signin::acquire_device_lock(dir, milliseconds(1000));
    if (!lock) {
      state.SkipWithError(lock.error().message.c_str());
      break;
    }
    lock->release();
  }
  fs::remove_all(dir);
}

// Every process takes and gives back the lock until the time is up, then writes its count.
std::uint64_t contend_until(const fs::path& dir, std::chrono::steady_clock::time_point end) {
  std::uint64_t taken = 0;
  while (std::chrono::steady_clock::now() < end) {
    auto lock = signin::acquire_device_lock(dir, milliseconds(60'000));
    if (!lock) std::_Exit(3);
    ++taken;
  }
  return taken;
}

void BM_Contended(benchmark::State& state) {
  const int processes = static_cast<int>(state.range(0));
  const fs::path dir = fresh_dir();
  std::uint64_t total = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(2);
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < processes; ++i) {
      int fds[2];
      if (::pipe(fds) != 0) std::abort();
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        const std::uint64_t n = contend_until(dir, end);
        if (::write(fds[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) std::_Exit(4);
        std::_Exit(0);
      }
      ::close(fds[1]);
      children.emplace_back(pid, fds[0]);
    }
    for (auto [pid, fd] : children) {
      std::uint64_t n = 0;
      int status = 0;
      const bool got = ::read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n);
      ::close(fd);
      ::waitpid(pid, &status, 0);
      if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("a contender failed");
      total += n;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["acquisitions_per_second"] = benchmark::Counter(static_cast<double>(total) / seconds);
  fs::remove_all(dir);
}

BENCHMARK(BM_UncontendedAcquireRelease);
BENCHMARK(BM_Contended)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
