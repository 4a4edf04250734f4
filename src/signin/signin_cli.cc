/*
 * Runs one command-line mode and reports it by text and exit code. run_signin_cli does the work
 * and returns the outcome; signin_cli_mode prints that and ends the process.
 */
#include "signin/signin_cli.h"

#include <cstdio>
#include <cstdlib>

#include "signin/shared_signin.h"
#include "signin/sign_out.h"

namespace signin {

CliOutcome run_signin_cli(SigninCliMode mode) {
  const SharedSignin signin = make_shared_signin();
  if (mode == SigninCliMode::State) {
    auto loaded = load_record(signin);
    // A vault that could not be read also counts as signed out, and the exit code is 0 either way.
    const bool signed_in = loaded && loaded->has_value();
    return {true, signed_in ? "shared sign-in: signed in" : "shared sign-in: signed out", 0};
  }
  auto existed = sign_out(signin);
  if (!existed) {
    const std::string& detail = existed.error().detail;
    return {false, "shared sign-in: sign-out failed (" + existed.error().word() + ")", 2,
            detail.empty() ? std::string() : "shared sign-in: " + detail};
  }
  // Finding no record is a success too; only the words in brackets differ.
  return {true, std::string("shared sign-in: signed out (") + (*existed ? "record removed" : "no record") + ")", 0};
}

void signin_cli_mode(SigninCliMode mode) {
  const CliOutcome outcome = run_signin_cli(mode);
  if (!outcome.note.empty()) std::fputs((outcome.note + "\n").c_str(), stderr);
  std::FILE* stream = outcome.to_stdout ? stdout : stderr;
  std::fputs((outcome.line + "\n").c_str(), stream);
  std::fflush(stream);
  std::exit(outcome.exit_code);
}

}  // namespace signin
