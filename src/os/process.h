// Child processes: always started without a shell, arguments one by one, program looked up on
// PATH when it holds no "/".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "os/result.h"

namespace os {

enum class Stdio { Inherit, Null, Capture };

struct Command {
  std::string program;
  std::vector<std::string> args;  // not including argv[0]
  Stdio in = Stdio::Inherit;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
};

struct Finished {
  bool exited = false;  // ended by exit() rather than a signal
  int code = -1;        // exit code when exited
  std::string out;      // captured standard output (Stdio::Capture)
  std::string err;      // captured standard error (Stdio::Capture)
  bool success() const { return exited && code == 0; }
};

// Starts the command and waits for it; captured streams are read together while waiting.
// Fails only when the process cannot be started (the system's message).
Result<Finished> run(const Command& command);

// Starts the command and does not wait: the child is reaped by the system, it outlives us.
// Fails when the program cannot be started (exec failure is reported, not swallowed).
Result<> spawn_detached(const Command& command);

// Absolute path of the running executable.
Result<std::string> current_executable();

}  // namespace os
