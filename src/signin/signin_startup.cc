#include "signin/signin_startup.h"

#include <expected>
#include <string>

#include "signin/api_client.h"
#include "signin/device_lock.h"
#include "signin/handoff.h"
#include "signin/shared_record.h"
#include "signin/shared_signin.h"
#include "signin/shared_signin_switch.h"
#include "signin/signed_out_marker.h"
#include "signin/signin_log.h"
#include "signin/vault.h"

namespace signin {
namespace {

// A refused call means the server no longer takes the stored session, so the record goes
// (including one just renewed); any other failure leaves it for a later start.
StartupStatus call_failed(const SharedSignin& signin, NetError error) {
  if (error != NetError::Refused) return StartupStatus::Offline;
  (void)vault_delete(signin.vault);
  return StartupStatus::Refused;
}

// The hand-off address, or why there is none. The lock is held only inside.
std::expected<std::string, StartupStatus> hand_off(const SharedSignin& signin, const std::string& start_address) {
  auto lock = acquire_device_lock(signin.dir, signin.lock_wait);
  if (!lock) {
    if (auto detail = lock_failure_detail(lock.error()); !detail.empty()) signin_log(detail);
    return std::unexpected(StartupStatus::Busy);
  }
  // Everything below ends by the lock's deadline: past it, the start-up is "offline".
  const SharedSignin timed = with_deadline(signin, lock->deadline());

  auto loaded = load_record(signin);
  if (!loaded) return std::unexpected(StartupStatus::NoVault);
  if (!*loaded) return std::unexpected(StartupStatus::NoRecord);
  const SharedRecord& stored = **loaded;

  auto refreshed = refresh_session(timed, stored.refresh_token);
  if (!refreshed) return std::unexpected(call_failed(signin, refreshed.error()));
  if (past_deadline(timed)) return std::unexpected(StartupStatus::Offline);

  auto renewed = make_record(stored.user_id, refreshed->refresh_token);
  if (!renewed) return std::unexpected(StartupStatus::NoVault);
  if (!vault_write(signin.vault, record_to_json(*renewed))) return std::unexpected(StartupStatus::NoVault);

  auto ticket = request_ticket(timed, refreshed->token);
  if (!ticket) return std::unexpected(call_failed(signin, ticket.error()));
  return handoff_url(*ticket, return_path(start_address), signin.origin);
}

}  // namespace

std::string_view startup_status_word(StartupStatus status) {
  switch (status) {
    case StartupStatus::NoRecord:
      return "no-record";
    case StartupStatus::Refused:
      return "refused";
    case StartupStatus::Offline:
      return "offline";
    case StartupStatus::Busy:
      return "busy";
    case StartupStatus::NoVault:
      break;
  }
  return "no-vault";
}

std::string signin_at_startup(const std::string& start_address) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return start_address;
  }
  return signin_at_startup(start_address, make_shared_signin());
}

std::string signin_at_startup(const std::string& start_address, const SharedSignin& signin) {
  // Whatever follows, a sign-out that happened before this start is not news to the watcher.
  last_seen_signout.exchange(read_signed_out_at(signin.dir));

  // hand_off has released the lock by the time it returns, so the log line comes after it.
  auto address = hand_off(signin, start_address);
  if (!address) {
    signin_log("start: own sign-in (" + std::string(startup_status_word(address.error())) + ")");
    return start_address;
  }
  signin_log("start: shared session \xE2\x86\x92 ticket hand-off");
  return std::move(*address);
}

}  // namespace signin
