#include "children.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace signin_test
