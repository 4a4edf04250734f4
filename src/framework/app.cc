#include "framework/app.h"

#include <condition_variable>

namespace velka {

namespace {

// Settled when the posted closure has run, or when it is dropped unrun (the loop ended).
struct Turn {
  std::mutex mutex;
  std::condition_variable done;
  bool settled = false;
  bool ran = false;

  void settle(bool has_run) {
    std::lock_guard lock(mutex);
    if (settled) return;
    settled = true;
    ran = has_run;
    done.notify_all();
  }
};

// Held by every copy of the posted closure: the last copy to go settles an unrun turn.
struct TurnGuard {
  std::shared_ptr<Turn> turn;
  ~TurnGuard() { turn->settle(false); }
};

}  // namespace

Result<> App::run_on_main(std::function<void()> fn) {
  auto turn = std::make_shared<Turn>();
  auto posted = post([fn = std::move(fn), guard = std::make_shared<TurnGuard>(turn)] {
    fn();
    guard->turn->settle(true);
  });
  if (!posted) return posted;
  std::unique_lock lock(turn->mutex);
  turn->done.wait(lock, [&] { return turn->settled; });
  if (!turn->ran) return fail("the main loop ended before the call could run");
  return {};
}

}  // namespace velka
