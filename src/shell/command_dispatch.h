// The program's command handler: matches a granted bare command name, takes its arguments and
// runs the command inline or as a task on the async run time. Also the own-page gate and the
// small commands that live beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/invoke.h"
#include "framework/result.h"
#include "framework/window.h"

namespace shell {

enum class CommandId : std::uint8_t {
  TtsStop,
  TtsSpeak,
  TtsAvailable,
  PilmoGateOpen,
  PilmoGateShow,
  PilmoAppReady,
  PilmoOpenAppWindow,
  PilmoWindowCtl,
  PilmoOpenWindow,
  PilmoUpdateBegin,
  PilmoUpdateChunk,
  PilmoUpdateInstall,
  PilmoSigninState,
  PilmoSigninMint,
  PilmoSigninShare,
  PilmoSigninForget,
  PilmoSigninForgetHere,
};

// Whole, exact, case-sensitive match of the handled names, by length first; no allocation.
std::optional<CommandId> match_command(std::string_view name);

// The handler installed in the framework. True when the name is handled (the call is, or will
// be, answered); false leaves the call to the framework's "Command {} not found".
bool command_dispatch(velka::Invoke& call);

// The window "main" showing an https page on the panel's host.
bool is_own_page(const velka::Window& window);

velka::Result<> pilmo_gate_open(velka::Window& window);
velka::Result<> pilmo_app_ready(const velka::Window& window);

// The address a second panel process opens: the parser's normalised form of `address` when it
// is https on the panel's host; else "bad address" / "foreign host refused".
velka::Result<std::string> app_window_address(const std::string& address);
// Starts the program's own executable on app_window_address(address), not waited for.
velka::Result<> pilmo_open_app_window(const std::string& address);

}  // namespace shell
