// The one-shot command-line modes: a script or an installer asks for the machine's shared
// sign-in state, or signs it out everywhere, without a window. They ignore PILMO_SHARED_SIGNIN.
#pragma once

#include <string>

namespace signin {

enum class SigninCliMode { State, Signout };

struct CliOutcome {
  bool to_stdout;    // else standard error
  std::string line;  // without the line feed
  int exit_code;
  std::string note = {};  // when not empty: why, a line on standard error before `line`
};

// Runs the mode and says what to print and how to end; nothing is printed here.
CliOutcome run_signin_cli(SigninCliMode mode);

// Runs the mode, prints its one line and ends the process with its exit code (0, or 2 when the
// sign-out failed).
[[noreturn]] void signin_cli_mode(SigninCliMode mode);

}  // namespace signin
