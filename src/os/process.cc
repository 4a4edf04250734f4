// Child processes through posix_spawnp: no shell, safe to call from any thread (nothing of ours
// runs between the fork and the exec), and an exec failure comes back as the spawn's own error.
#include "os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>
#include <tuple>

#include "os/unique_fd.h"

extern char** environ;

namespace os {
namespace {

using Fd = UniqueFd;

struct Pipe {
  Fd read;
  Fd write;
};

Result<> open_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail_errno("pipe", errno);
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return {};
}

// Everything posix_spawnp needs, built before the spawn so the child does no allocation.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }

  // Children start with default signal handling and nothing blocked, whatever this process set.
  Result<> reset_signals(bool new_session) {
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    int rc = ::posix_spawnattr_setsigdefault(&attr_, &all);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0) rc = ::posix_spawnattr_setflags(&attr_, flags);
    if (rc != 0) return fail_errno("spawn attributes", rc);
    return {};
  }

  Result<> dup_to(int fd, int target) {
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, fd, target); rc != 0)
      return fail_errno("spawn file actions", rc);
    return {};
  }

  Result<> null_to(int target) {
    int rc = ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null",
                                                target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    if (rc != 0) return fail_errno("spawn file actions", rc);
    return {};
  }

  Result<pid_t> spawn(const Command& command) {
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, command.program.c_str(), &actions_, &attr_, argv.data(), environ);
    if (rc != 0) return fail_errno(command.program, rc);
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

Result<> plain_stream(SpawnSetup& setup, Stdio how, int target) {
  // Capture of standard input has nothing to feed it: the child reads an empty input.
  if (how == Stdio::Null || (how == Stdio::Capture && target == STDIN_FILENO))
    return setup.null_to(target);
  return {};
}

Result<> check_program(const Command& command) {
  if (command.program.empty()) return fail("empty program name");
  return {};
}

Finished status_of(int status) {
  Finished f;
  if (WIFEXITED(status)) {
    f.exited = true;
    f.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    f.code = -WTERMSIG(status);
  }
  return f;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Reads both pipes together until each is at its end, so neither stream can fill up and block the child.
void drain(Fd& out, Fd& err, std::string& out_text, std::string& err_text) {
  std::array<char, 65536> buf;
  while (out.get() >= 0 || err.get() >= 0) {
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    Fd* held[2] = {&out, &err};
    std::string* texts[2] = {&out_text, &err_text};
    for (int i = 0; i < 2; ++i) {
      if (held[i]->get() < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(held[i]->get(), buf.data(), buf.size());
      if (n > 0) {
        texts[i]->append(buf.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        held[i]->reset();
      }
    }
  }
  out.reset();
  err.reset();
}

}  // namespace

Result<Finished> run(const Command& command) {
  if (auto ok = check_program(command); !ok) return std::unexpected(ok.error());
  SpawnSetup setup;
  if (auto ok = setup.reset_signals(false); !ok) return std::unexpected(ok.error());
  Pipe out_pipe;
  Pipe err_pipe;
  for (auto [how, pipe, target] : {std::tuple{command.out, &out_pipe, STDOUT_FILENO},
                                   std::tuple{command.err, &err_pipe, STDERR_FILENO}}) {
    if (how == Stdio::Capture) {
      if (auto ok = open_pipe(*pipe); !ok) return std::unexpected(ok.error());
      if (auto ok = setup.dup_to(pipe->write.get(), target); !ok) return std::unexpected(ok.error());
    } else if (auto ok = plain_stream(setup, how, target); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (auto ok = plain_stream(setup, command.in, STDIN_FILENO); !ok) return std::unexpected(ok.error());

  auto pid = setup.spawn(command);
  // Our copies of the write ends must go, or the reads below would never see the end.
  out_pipe.write.reset();
  err_pipe.write.reset();
  if (!pid) return std::unexpected(pid.error());

  std::string out_text;
  std::string err_text;
  drain(out_pipe.read, err_pipe.read, out_text, err_text);
  int status = wait_for(*pid);
  if (status < 0) return fail_errno("waitpid", errno);
  Finished finished = status_of(status);
  finished.out = std::move(out_text);
  finished.err = std::move(err_text);
  return finished;
}

Result<> spawn_detached(const Command& command) {
  if (auto ok = check_program(command); !ok) return std::unexpected(ok.error());
  SpawnSetup setup;
  // Its own session: a terminal hang-up or our process group's signals do not end it with us.
  if (auto ok = setup.reset_signals(true); !ok) return std::unexpected(ok.error());
  for (auto [how, target] : {std::pair{command.in, STDIN_FILENO}, std::pair{command.out, STDOUT_FILENO},
                             std::pair{command.err, STDERR_FILENO}}) {
    // Nobody reads a detached child's output: capture means the null device here.
    Stdio plain = how == Stdio::Capture ? Stdio::Null : how;
    if (auto ok = plain_stream(setup, plain, target); !ok) return std::unexpected(ok.error());
  }
  auto pid = setup.spawn(command);
  if (!pid) return std::unexpected(pid.error());
  // A waiting thread reaps it so it never lingers as a zombie; if we exit first, init adopts it.
  try {
    std::thread([p = *pid] { wait_for(p); }).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("reaper thread: ") + e.what());
  }
  return {};
}

Result<std::string> current_executable() {
  std::string path(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) return fail_errno("/proc/self/exe", errno);
  if (static_cast<size_t>(n) >= path.size()) return fail("/proc/self/exe: path too long");
  path.resize(static_cast<size_t>(n));
  return path;
}

}  // namespace os
