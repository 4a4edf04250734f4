// The page's sign-in commands: whether a shared record exists, publishing the page's own
// sign-in as the shared record (mint), taking one over from a ticket (share), and forgetting it
// everywhere, optionally also wiping this app's browsing data (forget here).
//
// The command handler extracts the arguments and evaluates the own-page gate; a body takes
// the gate's answer first, then consults the switch, then works. The four task bodies answer
// their call themselves; their blocking work runs on the run time's blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "framework/app.h"
#include "framework/invoke.h"
#include "framework/result.h"
#include "framework/runtime.h"
#include "framework/window.h"
#include "signin/shared_signin.h"
#include "signin/signin_error.h"

namespace signin {

// Blocking jobs, each with its own SharedSignin in `dir`; each logs its outcome.
// true, or why not.
std::expected<bool, SigninError> mint_shared_record(const std::filesystem::path& dir, const std::string& access);
// true, or why not.
std::expected<bool, SigninError> adopt_shared_record(const std::filesystem::path& dir, const std::string& ticket);
// Whether a valid record existed, or why the sign-out failed.
std::expected<bool, SigninError> forget_shared_record(const std::filesystem::path& dir);
// The first two with the context given.
std::expected<bool, SigninError> mint_shared_record(const SharedSignin& signin, const std::string& access);
std::expected<bool, SigninError> adopt_shared_record(const SharedSignin& signin, const std::string& ticket);

// The forget shared by both forget commands: false when shared sign-in is off, else the job's
// answer ("worker" when the job yielded nothing). `then` runs on a worker.
void forget_shared_signin(velka::Runtime& runtime, std::function<void(velka::Result<bool>)> then);

// Inline: {"signed_in": bool}, or "no".
velka::Result<velka::Json> pilmo_signin_state(bool own_page);
// Tasks: answer `call` with a boolean or an error word.
void pilmo_signin_mint(const velka::Invoke& call, bool own_page, std::string access);
void pilmo_signin_share(const velka::Invoke& call, bool own_page, std::string ticket);
void pilmo_signin_forget(const velka::Invoke& call);
// After a forget that did not fail, also clears `window`'s browsing data and sends it to
// `panel_address`.
void pilmo_signin_forget_here(const velka::Invoke& call, velka::WindowPtr window, bool own_page,
                              std::string panel_address);

}  // namespace signin
