#include "shell/command_dispatch.h"

#include <memory>
#include <type_traits>
#include <utility>

#include "os/process.h"
#include "shell/panel_address.h"
#include "shell/speech.h"
#include "shell/update.h"
#include "shell/window_commands.h"
#include "url/url.h"

namespace shell {

namespace {

using velka::Invoke;
using velka::Json;

template <class T>
velka::Result<Json> to_reply(velka::Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return Json(std::move(*result));
  }
}

// Answers the call with a failed extraction's argument error; true when it did.
template <class T>
bool answered_failure(const Invoke& call, const velka::Result<T>& extracted) {
  if (extracted) return false;
  call.respond(std::unexpected(extracted.error()));
  return true;
}

velka::Result<std::shared_ptr<UpdateSlot>> update_slot(const Invoke& call) {
  auto slot = call.app().state<UpdateSlot>();
  if (!slot) return velka::fail(call.argument_error("slot", "state not managed"));
  return slot;
}

void run_inline(CommandId id, const Invoke& call) {
  switch (id) {
    case CommandId::TtsStop:
      tts_stop();
      call.resolve(nullptr);
      return;
    case CommandId::TtsSpeak: {
      auto text = call.required_text("text");
      if (answered_failure(call, text)) return;
      auto lang = call.optional_text("lang");
      if (answered_failure(call, lang)) return;
      auto rate = call.optional_f32("rate");
      if (answered_failure(call, rate)) return;
      call.respond(to_reply(tts_speak(*text, *lang, rate->value_or(1.0f))));
      return;
    }
    case CommandId::TtsAvailable:
      call.resolve(tts_available());
      return;
    case CommandId::PilmoGateOpen:
    case CommandId::PilmoGateShow: {
      auto window = call.calling_window();
      if (answered_failure(call, window)) return;
      call.respond(to_reply(pilmo_gate_open(**window)));
      return;
    }
    case CommandId::PilmoAppReady: {
      auto window = call.calling_window();
      if (answered_failure(call, window)) return;
      call.respond(to_reply(pilmo_app_ready(**window)));
      return;
    }
    case CommandId::PilmoOpenAppWindow: {
      auto address = call.required_text("url");
      if (answered_failure(call, address)) return;
      call.respond(to_reply(pilmo_open_app_window(*address)));
      return;
    }
    case CommandId::PilmoUpdateBegin: {
      auto slot = update_slot(call);
      if (answered_failure(call, slot)) return;
      auto filename = call.required_text("filename");
      if (answered_failure(call, filename)) return;
      auto total = call.optional_u64("total");
      if (answered_failure(call, total)) return;
      call.respond(to_reply(pilmo_update_begin(**slot, *filename, total->value_or(0))));
      return;
    }
    case CommandId::PilmoUpdateChunk: {
      auto slot = update_slot(call);
      if (answered_failure(call, slot)) return;
      auto data = call.required_text("data");
      if (answered_failure(call, data)) return;
      call.respond(to_reply(pilmo_update_chunk(call.app(), **slot, *data)));
      return;
    }
    case CommandId::PilmoUpdateInstall: {
      auto slot = update_slot(call);
      if (answered_failure(call, slot)) return;
      call.respond(to_reply(pilmo_update_install(call.app(), **slot)));
      return;
    }
    default:
      return;
  }
}

void run_task(CommandId id, const Invoke& call) {
  switch (id) {
    case CommandId::PilmoWindowCtl: {
      auto window = call.calling_window();
      if (answered_failure(call, window)) return;
      auto op = call.required_text("op");
      if (answered_failure(call, op)) return;
      auto width = call.optional_f64("width");
      if (answered_failure(call, width)) return;
      auto height = call.optional_f64("height");
      if (answered_failure(call, height)) return;
      call.respond(to_reply(pilmo_window_ctl(**window, *op, *width, *height)));
      return;
    }
    case CommandId::PilmoOpenWindow: {
      auto address = call.required_text("url");
      if (answered_failure(call, address)) return;
      auto width = call.optional_f64("width");
      if (answered_failure(call, width)) return;
      auto height = call.optional_f64("height");
      if (answered_failure(call, height)) return;
      auto label = call.optional_text("label");
      if (answered_failure(call, label)) return;
      auto title = call.optional_text("title");
      if (answered_failure(call, title)) return;
      call.respond(to_reply(pilmo_open_window(call.app(), *address, *width, *height, *label, *title)));
      return;
    }
    default:
      return;
  }
}

bool is_task(CommandId id) {
  return id == CommandId::PilmoWindowCtl || id == CommandId::PilmoOpenWindow;
}

bool is_signin_command(CommandId id) {
  switch (id) {
    case CommandId::PilmoSigninState:
    case CommandId::PilmoSigninMint:
    case CommandId::PilmoSigninShare:
    case CommandId::PilmoSigninForget:
    case CommandId::PilmoSigninForgetHere:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<CommandId> match_command(std::string_view name) {
  using enum CommandId;
  switch (name.size()) {
    case 8:
      if (name == "tts_stop") return TtsStop;
      break;
    case 9:
      if (name == "tts_speak") return TtsSpeak;
      break;
    case 13:
      if (name == "tts_available") return TtsAvailable;
      break;
    case 15:
      if (name == "pilmo_gate_open") return PilmoGateOpen;
      if (name == "pilmo_gate_show") return PilmoGateShow;
      if (name == "pilmo_app_ready") return PilmoAppReady;
      break;
    case 16:
      if (name == "pilmo_window_ctl") return PilmoWindowCtl;
      break;
    case 17:
      if (name == "pilmo_open_window") return PilmoOpenWindow;
      if (name == "pilmo_signin_mint") return PilmoSigninMint;
      break;
    case 18:
      if (name == "pilmo_update_begin") return PilmoUpdateBegin;
      if (name == "pilmo_update_chunk") return PilmoUpdateChunk;
      if (name == "pilmo_signin_state") return PilmoSigninState;
      if (name == "pilmo_signin_share") return PilmoSigninShare;
      break;
    case 19:
      if (name == "pilmo_signin_forget") return PilmoSigninForget;
      break;
    case 20:
      if (name == "pilmo_update_install") return PilmoUpdateInstall;
      break;
    case 21:
      if (name == "pilmo_open_app_window") return PilmoOpenAppWindow;
      break;
    case 24:
      if (name == "pilmo_signin_forget_here") return PilmoSigninForgetHere;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool command_dispatch(Invoke& call) {
  const auto id = match_command(call.command());
  if (!id) return false;
  // Sign-in command call point: until the sign-in commands are wired in, their names are left
  // to the framework's "Command {} not found".
  if (is_signin_command(*id)) return false;
  if (is_task(*id)) {
    auto& runtime = call.app().runtime();
    runtime.spawn([id = *id, call = std::move(call)] { run_task(id, call); });
    return true;
  }
  run_inline(*id, call);
  return true;
}

bool is_own_page(const velka::Window& window) {
  const auto panel = parse_panel_address();
  const auto current = window.url();
  if (!current || !panel) return false;
  const auto address = url::parse(*current);
  return address && is_https_on_panel_host(*address, *panel) && window.label() == "main";
}

velka::Result<> pilmo_gate_open(velka::Window& window) {
  if (!is_own_page(window)) return velka::fail("gate: not the application's own page");
  return window.show();
}

velka::Result<> pilmo_app_ready(const velka::Window& window) {
  if (!is_own_page(window)) return velka::fail("ready: not the application's own page");
  return {};
}

velka::Result<std::string> app_window_address(const std::string& address) {
  const auto panel = parse_panel_address();
  if (!panel) return velka::fail("pilmo_open_app_window: no panel address");
  const auto parsed = url::parse(address);
  if (!parsed) return velka::fail("bad address");
  if (!is_https_on_panel_host(*parsed, *panel)) return velka::fail("foreign host refused");
  return parsed->href();
}

velka::Result<> pilmo_open_app_window(const std::string& address) {
  auto normalised = app_window_address(address);
  if (!normalised) return std::unexpected(normalised.error());
  auto executable = os::current_executable();
  if (!executable) return velka::fail(executable.error().message);
  auto started = os::spawn_detached(os::Command{.program = *executable, .args = {*normalised}});
  if (!started) return velka::fail(started.error().message);
  return {};
}

}  // namespace shell
