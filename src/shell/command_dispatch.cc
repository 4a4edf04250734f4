/*
 * Routes a named call from a page to its handler through a constant table. A handler extracts its
 * arguments one by one, answers with the first extraction error and stops, or else runs the
 * command body and answers with its result. Depending on the table row it runs on the caller's
 * thread or in a spawned task that takes the call over. Several bodies depend on a check that the
 * calling page is the panel's own, which compares both the caller's origin and the window's
 * current address with the panel host.
 */
#include "shell/command_dispatch.h"

#include <type_traits>
#include <utility>

#include "os/process.h"
#include "shell/panel_address.h"
#include "shell/speech.h"
#include "shell/update.h"
#include "shell/window_commands.h"
#include "signin/signin_commands.h"
#include "url/url.h"

namespace shell {

namespace {

using velka::Invoke;

// Answers with the command's result; an empty success replies null.
template <class T>
void answer(const Invoke& call, velka::Result<T> result) {
  if (!result) return call.respond(std::unexpected(std::move(result.error())));
  // A void result has no value to dereference, so this must be settled at compile time.
  if constexpr (std::is_void_v<T>) {
    call.resolve(nullptr);
  } else {
    call.resolve(velka::Json(std::move(*result)));
  }
}

// Answers a failed extraction with its argument error; the body then does not run.
template <class T>
bool failed(const Invoke& call, const velka::Result<T>& extracted) {
  // True means the call has been answered, so the handler must return at once; going on would
  // dereference an empty result and answer twice.
  if (extracted) return false;
  call.respond(std::unexpected(extracted.error()));
  return true;
}

void run_tts_stop(const Invoke& call) {
  tts_stop();
  call.resolve(nullptr);
}

void run_tts_speak(const Invoke& call) {
  auto text = call.required_text("text");
  if (failed(call, text)) return;
  auto lang = call.optional_text("lang");
  if (failed(call, lang)) return;
  auto rate = call.optional_f32("rate");
  if (failed(call, rate)) return;
  // A missing rate means 1.0, while a missing lang is handed on as an empty optional for the body
  // to deal with.
  answer(call, tts_speak(*text, *lang, rate->value_or(1.0f)));
}

void run_tts_available(const Invoke& call) { call.resolve(tts_available()); }

void run_gate(const Invoke& call) {
  auto window = call.calling_window();
  if (failed(call, window)) return;
  // The first dereference opens the result, the second the window handle inside it. The local
  // handle outlives the body's use of the reference.
  answer(call, pilmo_gate_open(**window, call.origin()));
}

void run_app_ready(const Invoke& call) {
  auto window = call.calling_window();
  if (failed(call, window)) return;
  answer(call, pilmo_app_ready(**window, call.origin()));
}

void run_open_app_window(const Invoke& call) {
  auto address = call.required_text("url");
  if (failed(call, address)) return;
  answer(call, pilmo_open_app_window(*address));
}

void run_window_ctl(const Invoke& call) {
  auto window = call.calling_window();
  if (failed(call, window)) return;
  // The order of extraction decides which error is reported when more than one argument is wrong:
  // the window comes first, then op, width and height.
  auto op = call.required_text("op");
  if (failed(call, op)) return;
  auto width = call.optional_f64("width");
  if (failed(call, width)) return;
  auto height = call.optional_f64("height");
  if (failed(call, height)) return;
  answer(call, pilmo_window_ctl(**window, *op, *width, *height));
}

void run_open_window(const Invoke& call) {
  auto address = call.required_text("url");
  if (failed(call, address)) return;
  auto width = call.optional_f64("width");
  if (failed(call, width)) return;
  auto height = call.optional_f64("height");
  if (failed(call, height)) return;
  auto label = call.optional_text("label");
  if (failed(call, label)) return;
  auto title = call.optional_text("title");
  if (failed(call, title)) return;
  answer(call, pilmo_open_window(call.app(), *address, *width, *height, *label, *title));
}

// The managed update slot; an argument error under the name "slot" when none was registered.
velka::Result<std::shared_ptr<UpdateSlot>> update_slot(const Invoke& call) {
  // The shared pointer handed back keeps the slot alive while the handler uses it.
  auto slot = call.app().state<UpdateSlot>();
  if (!slot) return velka::fail(call.argument_error("slot", "the update slot is not managed state"));
  return slot;
}

void run_update_begin(const Invoke& call) {
  auto slot = update_slot(call);
  if (failed(call, slot)) return;
  auto filename = call.required_text("filename");
  if (failed(call, filename)) return;
  auto total = call.optional_u64("total");
  if (failed(call, total)) return;
  // A missing total is passed as 0, so the body cannot tell it from an explicit 0.
  answer(call, pilmo_update_begin(**slot, *filename, total->value_or(0)));
}

void run_update_chunk(const Invoke& call) {
  auto slot = update_slot(call);
  if (failed(call, slot)) return;
  // Read in place: copying a chunk of text costs about as much as decoding it.
  auto data = call.required_text_ref("data");
  if (failed(call, data)) return;
  // The text still belongs to the call, so it may be used only while the call lives.
  answer(call, pilmo_update_chunk(call.app(), **slot, **data));
}

void run_update_install(const Invoke& call) {
  auto slot = update_slot(call);
  if (failed(call, slot)) return;
  answer(call, pilmo_update_install(call.app(), **slot));
}

void run_signin_state(const Invoke& call) {
  auto window = call.calling_window();
  if (failed(call, window)) return;
  answer(call, signin::pilmo_signin_state(is_own_page(**window, call.origin())));
}

void run_signin_mint(const Invoke& call) {
  auto window = call.calling_window();
  if (failed(call, window)) return;
  auto access = call.required_text("access");
  if (failed(call, access)) return;
  // The call itself is passed on and nothing is answered here, unlike the handlers that go through
  // answer(). The token text is moved because it is not needed again.
  signin::pilmo_signin_mint(call, is_own_page(**window, call.origin()), std::move(*access));
}

void run_signin_share(const Invoke& call) {
  auto window = call.calling_window();
  if (failed(call, window)) return;
  auto ticket = call.required_text("ticket");
  if (failed(call, ticket)) return;
  signin::pilmo_signin_share(call, is_own_page(**window, call.origin()), std::move(*ticket));
}

void run_signin_forget(const Invoke& call) { signin::pilmo_signin_forget(call); }

void run_signin_forget_here(const Invoke& call) {
  auto window = call.calling_window();
  if (failed(call, window)) return;
  // Computed before the next statement because that one moves the window away. Argument evaluation
  // has no fixed order, so checking inside the same argument list could read a handle already
  // emptied.
  const bool own_page = is_own_page(**window, call.origin());
  signin::pilmo_signin_forget_here(call, std::move(*window), own_page, panel_address());
}

// The handled commands; a granted name without a row gets the framework's not-found error.
constexpr CommandEntry kCommands[] = {
    {"tts_stop", Runs::Inline, run_tts_stop},
    {"tts_speak", Runs::Inline, run_tts_speak},
    {"tts_available", Runs::Inline, run_tts_available},
    {"pilmo_gate_open", Runs::Inline, run_gate},
    {"pilmo_gate_show", Runs::Inline, run_gate},
    {"pilmo_app_ready", Runs::Inline, run_app_ready},
    {"pilmo_open_app_window", Runs::Inline, run_open_app_window},
    {"pilmo_window_ctl", Runs::Task, run_window_ctl},
    {"pilmo_open_window", Runs::Task, run_open_window},
    {"pilmo_update_begin", Runs::Inline, run_update_begin},
    {"pilmo_update_chunk", Runs::Inline, run_update_chunk},
    {"pilmo_update_install", Runs::Inline, run_update_install},
    {"pilmo_signin_state", Runs::Inline, run_signin_state},
    {"pilmo_signin_mint", Runs::Task, run_signin_mint},
    {"pilmo_signin_share", Runs::Task, run_signin_share},
    {"pilmo_signin_forget", Runs::Task, run_signin_forget},
    {"pilmo_signin_forget_here", Runs::Task, run_signin_forget_here},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const CommandEntry> command_table() { return kCommands; }

// An exact, case-sensitive match. The pointer leads into the constant table and needs no freeing;
// an unknown name gives nullptr.
const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

// For a Task row the call is moved from, so the caller must not use it after this returns. The
// result is true for both kinds: it says the call was taken, not that the command succeeded.
bool run_command(const CommandEntry& entry, Invoke& call) {
  // Only the function pointer is copied from the entry, so the task does not depend on the entry
  // reference.
  if (entry.runs == Runs::Task) {
    // Detached: the task owns the call and answers it; nothing waits for it.
    call.app().runtime().spawn([run = entry.run, call = std::move(call)] { run(call); });
  } else {
    entry.run(call);
  }
  return true;
}

// On false the call has been neither moved nor answered, which leaves the caller free to report an
// unknown command.
bool command_dispatch(Invoke& call) {
  const CommandEntry* entry = find_command(call.command());
  return entry != nullptr && run_command(*entry, call);
}

// True when the caller's origin and the window's current address are both https on the panel host
// and the window is labelled "main". A missing or unparsable address, or a local origin, gives
// false.
bool is_own_page(const velka::Window& window, const velka::CallerOrigin& origin) {
  const auto panel = parse_panel_address();
  if (!panel || origin.local) return false;
  // The caller first: it spares a foreign page the main-thread query of the address. An opaque
  // origin ("null") does not parse.
  const auto caller = url::parse(origin.address);
  if (!caller || !is_https_on_panel_host(*caller, *panel)) return false;
  // The origin describes who made the call, this what the window shows now. The two can differ
  // once the window has navigated, so both must match.
  const auto current = window.url();
  if (!current) return false;
  const auto address = url::parse(*current);
  return address && is_https_on_panel_host(*address, *panel) && window.label() == "main";
}

// Reached through two command names, pilmo_gate_open and pilmo_gate_show, which behave alike. A
// refused page leaves the window as it was.
velka::Result<> pilmo_gate_open(velka::Window& window, const velka::CallerOrigin& origin) {
  if (!is_own_page(window, origin)) return velka::fail("gate: not the application's own page");
  return window.show();
}

// Has no effect beyond the check: the panel's own page gets null, another page the error.
velka::Result<> pilmo_app_ready(const velka::Window& window, const velka::CallerOrigin& origin) {
  if (!is_own_page(window, origin)) return velka::fail("ready: not the application's own page");
  return {};
}

// Returns the parsed form, not the caller's text, so the address handed on is the one whose host
// was checked.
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
  // The new window is a second process of this same program, given the address as its argument.
  auto executable = os::current_executable();
  if (!executable) return velka::fail(executable.error().message);
  // One argument, no shell; standard streams inherited; the child outlives us unwaited.
  auto started = os::spawn_detached(os::Command{.program = *executable, .args = {*normalised}});
  // Covers a failure to start; what the new process does afterwards is not reported. The message
  // is carried over because the two layers have separate error types.
  if (!started) return velka::fail(started.error().message);
  return {};
}

}  // namespace shell
