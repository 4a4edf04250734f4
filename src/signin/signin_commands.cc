#include "signin/signin_commands.h"

#include <optional>
#include <utility>

#include "signin/api_client.h"
#include "signin/device_lock.h"
#include "signin/shared_dir.h"
#include "signin/shared_record.h"
#include "signin/shared_signin.h"
#include "signin/shared_signin_switch.h"
#include "signin/sign_out.h"
#include "signin/signed_out_marker.h"
#include "signin/signin_log.h"
#include "signin/utf8_text.h"
#include "signin/vault.h"

namespace signin {
namespace {

using Outcome = std::expected<bool, SigninError>;

SharedSignin signin_in(const std::filesystem::path& dir) {
  SharedSignin signin = make_shared_signin();
  signin.dir = dir;
  return signin;
}

SigninError signin_error_of(NetError error) {
  switch (error) {
    case NetError::Refused:
      return SigninError::refused();
    case NetError::Unavailable:
      return SigninError::other("unavailable");
    case NetError::BadReply:
      break;
  }
  return SigninError::other("bad-reply");
}

bool is_blank(const std::string& text) { return is_valid_utf8(text) && trim_unicode_space(text).empty(); }

// Under the device lock: exchanges `ticket` for a client session and stores its record.
// Past the lock's deadline the job ends as a time-out of the network would.
Outcome store_session_from_ticket(const SharedSignin& signin, const std::string& ticket) {
  auto session = open_client_session(signin, ticket);
  if (!session) return std::unexpected(signin_error_of(session.error()));
  if (past_deadline(signin)) return std::unexpected(signin_error_of(NetError::Unavailable));
  // The session's access token stays with the page; only the refresh token is shared.
  auto record = make_record(session->user_id, session->refresh_token);
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!vault_write(signin.vault, record_to_json(*record))) return std::unexpected(SigninError::no_vault());
  return true;
}

Outcome mint_locked(const SharedSignin& signin, const std::string& access) {
  if (is_blank(access)) return std::unexpected(SigninError::other("bad-token"));
  auto lock = acquire_device_lock(signin.dir, signin.lock_wait);
  if (!lock) return std::unexpected(SigninError::busy(lock_failure_detail(lock.error())));
  const SharedSignin timed = with_deadline(signin, lock->deadline());
  auto ticket = request_ticket(timed, access);
  if (!ticket) return std::unexpected(signin_error_of(ticket.error()));
  return store_session_from_ticket(timed, *ticket);
}

Outcome adopt_locked(const SharedSignin& signin, const std::string& ticket) {
  if (is_blank(ticket)) return std::unexpected(SigninError::other("bad-ticket"));
  auto lock = acquire_device_lock(signin.dir, signin.lock_wait);
  if (!lock) return std::unexpected(SigninError::busy(lock_failure_detail(lock.error())));
  return store_session_from_ticket(with_deadline(signin, lock->deadline()), ticket);
}

// Logs "<what>: shared record written" or "<what>: <error word>"; the guard of the job above has
// released the lock by then.
Outcome logged_write(std::string_view what, Outcome outcome) {
  if (!outcome && !outcome.error().detail.empty()) signin_log(outcome.error().detail);
  signin_log(std::string(what) + ": " + (outcome ? std::string("shared record written") : outcome.error().word()));
  return outcome;
}

void answer(const velka::Invoke& call, const velka::Result<bool>& result) {
  if (result) {
    call.resolve(*result);
  } else {
    call.reject(result.error().message);
  }
}

// Runs a blocking job and answers `call` with its outcome; "worker" when it yields nothing.
void run_job_and_answer(const velka::Invoke& call, std::function<Outcome()> job) {
  call.app().runtime().spawn_blocking<Outcome>(std::move(job), [call](std::optional<Outcome> outcome) {
    if (!outcome) return call.reject("worker");
    if (*outcome) return call.resolve(**outcome);
    call.reject(outcome->error().word());
  });
}

}  // namespace

Outcome mint_shared_record(const SharedSignin& signin, const std::string& access) {
  return logged_write("mint", mint_locked(signin, access));
}

Outcome adopt_shared_record(const SharedSignin& signin, const std::string& ticket) {
  return logged_write("adopt", adopt_locked(signin, ticket));
}

Outcome mint_shared_record(const std::filesystem::path& dir, const std::string& access) {
  return mint_shared_record(signin_in(dir), access);
}

Outcome adopt_shared_record(const std::filesystem::path& dir, const std::string& ticket) {
  return adopt_shared_record(signin_in(dir), ticket);
}

Outcome forget_shared_record(const std::filesystem::path& dir) {
  const SharedSignin signin = signin_in(dir);
  auto existed = sign_out(signin);
  if (!existed) {
    if (!existed.error().detail.empty()) signin_log(existed.error().detail);
    signin_log("forget: " + existed.error().word());
  } else {
    signin_log(*existed ? "forget: record removed" : "forget: no record");
  }
  return existed;
}

void forget_shared_signin(velka::Runtime& runtime, std::function<void(velka::Result<bool>)> then) {
  if (!shared_signin_enabled()) return then(false);
  runtime.spawn_blocking<Outcome>([dir = shared_dir()] { return forget_shared_record(dir); },
                                  [then = std::move(then)](std::optional<Outcome> outcome) {
                                    if (!outcome) return then(velka::fail("worker"));
                                    if (!*outcome) return then(velka::fail(outcome->error().word()));
                                    then(**outcome);
                                  });
}

velka::Result<velka::Json> pilmo_signin_state(bool own_page) {
  if (!own_page) return velka::fail("no");
  bool signed_in = false;
  if (shared_signin_enabled()) {
    // A store that cannot be read counts as signed out.
    auto loaded = load_record(make_shared_signin());
    signed_in = loaded && loaded->has_value();
  }
  return velka::Json{{"signed_in", signed_in}};
}

void pilmo_signin_mint(const velka::Invoke& call, bool own_page, std::string access) {
  if (!own_page) return call.reject("no");
  if (!shared_signin_enabled()) return call.resolve(false);
  run_job_and_answer(call, [dir = shared_dir(), access = std::move(access)] { return mint_shared_record(dir, access); });
}

void pilmo_signin_share(const velka::Invoke& call, bool own_page, std::string ticket) {
  if (!own_page) return call.reject("no");
  if (!shared_signin_enabled()) return call.resolve(false);
  run_job_and_answer(call, [dir = shared_dir(), ticket = std::move(ticket)] { return adopt_shared_record(dir, ticket); });
}

void pilmo_signin_forget(const velka::Invoke& call) {
  forget_shared_signin(call.app().runtime(), [call](velka::Result<bool> result) { answer(call, result); });
}

void pilmo_signin_forget_here(const velka::Invoke& call, velka::WindowPtr window, bool own_page,
                              std::string panel_address) {
  if (!own_page) return call.reject("no");
  forget_shared_signin(call.app().runtime(), [call, window = std::move(window),
                                              panel_address = std::move(panel_address)](velka::Result<bool> result) {
    if (!result) return answer(call, result);
    // The marker this sign-out has just written is ours: the watcher must not act on it again.
    last_seen_signout.exchange(read_signed_out_at(shared_dir()));
    signin_log("forget: this app clears its cookies now");
    (void)window->clear_all_browsing_data();
    (void)window->navigate(panel_address);
    answer(call, result);
  });
}

}  // namespace signin
