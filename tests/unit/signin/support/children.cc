/*
 * Forks test bodies into child processes and judges how they ended. fork_children returns the ids
 * that expect_clean_exits must then wait for, while run_bounded forks, polls and collects its one
 * child itself.
 */
#include "children.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define CHILDREN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHILDREN_UNDER_ASAN 1
#endif
#endif

namespace signin_test {

std::vector<pid_t> fork_children(int count, const std::function<void()>& body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      break;
    }
    if (pid == 0) {
      body();
      // _exit skips the exit handlers and buffered output copied from the parent, and keeps the
      // child from running further tests.
      _exit(0);
    }
    children.push_back(pid);
  }
  return children;
}

void expect_clean_exits(const std::vector<pid_t>& children) {
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

Bounded run_bounded(std::chrono::milliseconds limit, const std::function<void()>& body, std::size_t memory) {
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (pid == 0) {
#ifndef CHILDREN_UNDER_ASAN
    // Past this cap allocations fail, so a runaway body ends with bad_alloc, caught below as 70,
    // or a crash.
    const rlimit cap{memory, memory};
    setrlimit(RLIMIT_AS, &cap);
#endif
    (void)memory;
    try {
      body();
    } catch (...) {
      _exit(70);  // never back into the test framework in the child
    }
    _exit(0);
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  Bounded outcome;
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs, which leaves room to check the deadline every 10 ms.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      // Collects the killed child so that no zombie is left.
      waitpid(pid, &status, 0);
      outcome.hung = true;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace signin_test
