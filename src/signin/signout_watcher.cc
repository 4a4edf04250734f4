#include "signin/signout_watcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "signin/shared_dir.h"
#include "signin/shared_signin_switch.h"
#include "signin/signed_out_marker.h"
#include "signin/signin_log.h"
#include "url/url.h"

namespace signin {
namespace {

constexpr auto kWatchPeriod = std::chrono::milliseconds(1500);

void signin_watch_loop(velka::WindowPtr window, std::string watch_address, std::promise<void> ended) {
  do {
    std::this_thread::sleep_for(kWatchPeriod);
  } while (check_signed_out_elsewhere(*window, watch_address));
  window.reset();
  ended.set_value();
}

}  // namespace

bool check_signed_out_elsewhere(velka::Window& main_window, const std::string& watch_address) {
  const std::int64_t marker = read_signed_out_at(shared_dir());
  if (marker > last_seen_signout.load()) {
    // A plain exchange, as every writer uses: two checks racing on one marker may both act,
    // which only clears and reloads twice.
    last_seen_signout.exchange(marker);
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    (void)main_window.clear_all_browsing_data();
    auto address = url::parse(watch_address);
    if (!address) return false;
    return main_window.navigate(address->href()).has_value();
  }
  return main_window.url().has_value();
}

std::shared_future<void> install_signout_watcher(const velka::WindowPtr& main_window,
                                                 const std::string& start_address) {
  std::promise<void> ended;
  std::shared_future<void> answer = ended.get_future().share();
  if (!shared_signin_enabled()) {
    ended.set_value();
    return answer;
  }

  // The hook lives inside the window it watches, so it holds the window weakly.
  std::weak_ptr<velka::Window> weak = main_window;
  (void)main_window->on_event([weak, address = start_address](const velka::WindowEvent& event) {
    if (event.kind != velka::WindowEventKind::Focused || !event.focused) return;
    if (auto window = weak.lock()) (void)check_signed_out_elsewhere(*window, address);
  });

  try {
    std::thread(signin_watch_loop, main_window, start_address, std::move(ended)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::exit(101);
  }
  return answer;
}

}  // namespace signin
