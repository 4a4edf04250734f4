// A blocking sign-in job that throws yields nothing: its command answers "worker" and does none of
// its follow-up work. The job is made to throw the way the system can make any of them throw, by an
// allocation failing on the blocking pool's thread; this program's operator new fails the next
// allocation on a thread that has asked for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "framework/headless/app.h"
#include "shell/command_dispatch.h"
#include "signin/signed_out_marker.h"

namespace {
thread_local bool fail_next_allocation = false;
}  // namespace

// g++ takes the free below, once inlined, for a mismatch with this very operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace shell {
namespace {

namespace fs = std::filesystem;
using velka::Json;

constexpr const char* kPanelPage = "https://app.pilmo.example/app/tessel?standalone=1";

TEST(SigninWorker, AJobThatYieldsNothingAnswersWorkerAndDoesNothingMore) {
  const fs::path root = fs::temp_directory_path() / ("signin-worker-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path shared = root / "shared";
  ::setenv("PILMO_SIGNIN_DIR", shared.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("PILMO_SHARED_SIGNIN");
  signin::last_seen_signout.exchange(0);

  // One blocking thread: the job that asks for the failure runs just before the command's job.
  velka::headless::App app{std::make_unique<velka::headless::TestContext>(), command_dispatch, 2, 1};
  auto window = app.add_window("main", kPanelPage);
  const std::pair<const char*, Json> calls[] = {
      {"pilmo_signin_mint", {{"access", "access-0001-0123456789abcdef"}}},
      {"pilmo_signin_share", {{"ticket", "ticket-0002-0123456789abcdef"}}},
      {"pilmo_signin_forget", Json::object()},
      {"pilmo_signin_forget_here", Json::object()},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    app.runtime().spawn_blocking_raw([] { fail_next_allocation = true; });
    testing::internal::CaptureStderr();
    auto reply = app.call(command, args, "main", std::nullopt, std::chrono::seconds(10));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply ? std::string("(no error)") : reply.error().message, "worker");
    EXPECT_EQ(log, "");
  }
  // Forget here neither cleared nor left the page, and took no marker.
  EXPECT_EQ(window->state().browsing_data_cleared, 0);
  EXPECT_TRUE(window->state().navigations.empty());
  EXPECT_EQ(signin::last_seen_signout.load(), 0);
  EXPECT_FALSE(fs::exists(shared));
  fs::remove_all(root);
}

}  // namespace
}  // namespace shell
