/*
 * Checks how a running app reacts when a newer signed-out marker appears in the shared folder.
 * Each case writes a number to the marker file and reads the effect from last_seen_signout and
 * from what a headless window recorded. The first cases call the check directly; the later ones
 * install the watcher and reach it through a focus event or through its thread. Destroying the
 * window is what ends that thread, so every case finishes with it.
 */
#include "signin/signout_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/headless/app.h"
#include "signin/signed_out_marker.h"
#include "temp_dir.h"

namespace signin {
namespace {

using namespace std::chrono_literals;
using signin_test::TempDir;
using signin_test::write_file;

constexpr const char* kStart = "https://app.pilmo.example/app/tessel?x=1";
// Differs from kStart so that a reload of the window's first address can be told from a reload of
// the start address.
constexpr const char* kHandoff = "https://app.pilmo.example/api/sso/session?ticket=t&next=%2F";

// Linux keeps one folder per thread of the process here, so the number of entries is the number of
// threads.
std::ptrdiff_t thread_count() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
}

class SignoutWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PILMO_SIGNIN_DIR", dir.path().c_str(), 1);
    ::unsetenv("PILMO_SHARED_SIGNIN");
    last_seen_signout.exchange(0);
    window = app.add_window("main", kHandoff);
  }
  // A destroyed window ends a watcher thread at its next pass; a thread left running would take
  // the next case's marker.
  void TearDown() override {
    window->destroy();
    // Not valid in the cases that never installed a watcher; waiting on such a future would be
    // undefined.
    if (watcher_ended.valid()) {
      EXPECT_TRUE(app.run_until([&] { return watcher_ended.wait_for(0s) == std::future_status::ready; }, 10s))
          << "the watcher thread did not end";
    }
    ::unsetenv("PILMO_SHARED_SIGNIN");
  }

  void mark(std::int64_t value) { write_file(dir.path() / kSignedOutMarkerFile, std::to_string(value) + "\n"); }

  TempDir dir;
  velka::headless::App app{std::make_unique<velka::headless::TestContext>()};
  std::shared_ptr<velka::headless::Window> window;
  std::shared_future<void> watcher_ended;
};

TEST_F(SignoutWatcher, ANewerMarkerClearsAndReloadsTheStartAddressOnce) {
  mark(500);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(check_signed_out_elsewhere(*window, kStart));
  EXPECT_TRUE(check_signed_out_elsewhere(*window, kStart));  // same marker: nothing more
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(log,
            "[pilmo-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n");
  EXPECT_EQ(last_seen_signout.load(), 500);
  // Read after both calls, so a count of 1 shows that the second one did nothing. The address the
  // window was opened with is not among the navigations.
  const auto state = window->state();
  EXPECT_EQ(state.browsing_data_cleared, 1);
  ASSERT_EQ(state.navigations.size(), 1u);
  EXPECT_EQ(state.navigations[0], kStart);  // the start address, never the hand-off address
}

TEST_F(SignoutWatcher, OnlyAStrictlyGreaterMarkerActs) {
  struct Case {
    std::int64_t seen;
    std::optional<std::int64_t> marker;  // nullopt: no file
    bool acts;
  };
  // Acting needs marker > seen: 501 against 500 acts, 500 and 499 do not. With no file the marker
  // counts as 0, which is not above 0 but is above -7.
  const Case cases[] = {{500, 500, false}, {500, 499, false}, {500, 501, true}, {0, std::nullopt, false},
                        {-7, std::nullopt, true} /* a missing file reads 0 */};
  for (const auto& c : cases) {
    // The folder is shared by the rows, so a marker from the row before would spoil those that
    // expect no file.
    std::filesystem::remove(dir.path() / kSignedOutMarkerFile);
    if (c.marker) mark(*c.marker);
    last_seen_signout.exchange(c.seen);
    // The window counts clearings over all rows, so only the difference belongs to this one.
    const int before = window->state().browsing_data_cleared;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(check_signed_out_elsewhere(*window, kStart));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(window->state().browsing_data_cleared - before, c.acts ? 1 : 0) << c.seen;
    EXPECT_EQ(last_seen_signout.load(), c.acts ? c.marker.value_or(0) : c.seen);
  }
}

TEST_F(SignoutWatcher, AWindowThatNoLongerAnswersEndsTheCheck) {
  mark(9);
  window->set_failure("gone");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(check_signed_out_elsewhere(*window, kStart));  // navigation refused
  EXPECT_FALSE(check_signed_out_elsewhere(*window, kStart));  // address query refused
  (void)testing::internal::GetCapturedStderr();
  // The marker counts as seen although the reload failed. The second call therefore had nothing to
  // react to, and its false came from the address query alone.
  EXPECT_EQ(last_seen_signout.load(), 9);
}

TEST_F(SignoutWatcher, FocusGainedChecksAtOnceOtherEventsDoNot) {
  // Taken before the install, so the time measured is never shorter than the time the thread has
  // had.
  const auto installed = std::chrono::steady_clock::now();
  watcher_ended = install_signout_watcher(window, kStart);
  mark(77);
  testing::internal::CaptureStderr();
  window->fire({velka::WindowEventKind::Focused, false});
  window->fire({velka::WindowEventKind::Resized});
  // Kept aside and compared only after the time check below, because a late run could have let the
  // thread act here.
  const int before_focus = window->state().browsing_data_cleared;
  window->fire({velka::WindowEventKind::Focused, true});
  // Read straight after the event, without running the app in between: the hook must do its work
  // inside the event call.
  const auto state = window->state();
  (void)testing::internal::GetCapturedStderr();
  // The thread sleeps a whole period before its first check, so until then any reaction is the
  // hook's. A test thread held up for that long proves nothing either way.
  if (std::chrono::steady_clock::now() - installed >= 1500ms) GTEST_SKIP() << "held up past the first period";
  EXPECT_EQ(before_focus, 0);
  EXPECT_EQ(state.browsing_data_cleared, 1);
  EXPECT_EQ(state.navigations, std::vector<std::string>{kStart});
  EXPECT_EQ(last_seen_signout.load(), 77);
}

TEST_F(SignoutWatcher, TheThreadNoticesAMarkerWithinItsPeriod) {
  // Counted before the install, so the comparisons hold whatever threads the test framework and
  // the app already have.
  const auto threads = thread_count();
  watcher_ended = install_signout_watcher(window, kStart);
  EXPECT_EQ(thread_count(), threads + 1);
  mark(1234);
  testing::internal::CaptureStderr();
  // The reaction is two steps (clear, then reload): wait for the second.
  const bool acted = app.run_until([&] { return !window->state().navigations.empty(); }, 10s);
  (void)testing::internal::GetCapturedStderr();
  EXPECT_TRUE(acted);
  EXPECT_EQ(window->state().browsing_data_cleared, 1);
  EXPECT_EQ(window->state().navigations, std::vector<std::string>{kStart});

  // The window goes away: the next pass's query fails and the thread ends.
  EXPECT_EQ(watcher_ended.wait_for(0s), std::future_status::timeout);
  window->destroy();
  EXPECT_TRUE(app.run_until([&] { return watcher_ended.wait_for(0s) == std::future_status::ready; }, 10s));
  // The future can be ready a moment before the system drops the thread from its list, so the
  // count is polled too.
  EXPECT_TRUE(app.run_until([&] { return thread_count() == threads; }, 10s));
}

TEST_F(SignoutWatcher, SwitchedOffInstallsNothing) {
  ::setenv("PILMO_SHARED_SIGNIN", " 0\n", 1);
  const auto threads = thread_count();
  watcher_ended = install_signout_watcher(window, kStart);
  EXPECT_EQ(thread_count(), threads);  // no watcher thread
  // Even when switched off the caller gets a valid future that is already done, so waiting on it
  // cannot block.
  EXPECT_EQ(watcher_ended.wait_for(0s), std::future_status::ready);
  mark(5);
  window->fire({velka::WindowEventKind::Focused, true});  // no hook
  EXPECT_EQ(window->state().browsing_data_cleared, 0);
  // The marker 5 was not even taken as seen.
  EXPECT_EQ(last_seen_signout.load(), 0);
}

}  // namespace
}  // namespace signin
