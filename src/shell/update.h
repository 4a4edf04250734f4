// Self-update: an installer streamed in base64 chunks into a staging file, checked, started.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "framework/app.h"
#include "framework/result.h"
#include "build_settings.h"

namespace shell {

struct UpdateRecord {
  std::optional<std::filesystem::path> staged_file;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
};

// The application's managed update state, shared by the three update commands.
class UpdateSlot {
 public:
  // Runs `fn` on the record under the lock; "state poisoned" once an exception escaped a
  // locked section (that exception marks the slot and is not rethrown).
  template <class F>
  auto with_record(F&& fn) -> velka::Result<decltype(fn(std::declval<UpdateRecord&>()))>;

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  UpdateRecord record_;
};

template <class F>
auto UpdateSlot::with_record(F&& fn) -> velka::Result<decltype(fn(std::declval<UpdateRecord&>()))> {
  using R = decltype(fn(std::declval<UpdateRecord&>()));
  std::lock_guard lock(mutex_);
  if (poisoned_) return velka::fail("state poisoned");
  try {
    if constexpr (std::is_void_v<R>) {
      fn(record_);
      return {};
    } else {
      return fn(record_);
    }
  } catch (...) {
    poisoned_ = true;
    return velka::fail("state poisoned");
  }
}

// The payload of "pilmo://update-progress".
struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;
};

inline constexpr std::string_view kUpdateProgressEvent = "pilmo://update-progress";

// -1 without a total; else the share in per cent, rounded half away from zero, at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);
// {"received":..,"total":..,"percent":..}, compact, in that order.
std::string update_progress_json(const UpdateProgress& progress);
velka::Result<> emit_update_progress(velka::App& app, const UpdateProgress& progress);

// What the install command checks against and how long the program lives on after a start.
// The program registers its own as managed state; without one the build setting holds.
struct InstallSettings {
  std::string_view public_key_hex = build_settings::kUpdatePublicKeyHex;
  std::chrono::milliseconds exit_delay{900};
};

// Sleeps, then asks the event loop to exit with 0; when that cannot be delivered, cleans up and
// ends the process with 0.
void exit_after_update(velka::App& app, std::chrono::milliseconds delay = std::chrono::milliseconds{900});

velka::Result<std::string> pilmo_update_begin(UpdateSlot& slot, const std::string& filename,
                                              std::uint64_t total);
velka::Result<std::uint64_t> pilmo_update_chunk(velka::App& app, UpdateSlot& slot, const std::string& data);
// With the app's managed InstallSettings, or the defaults when it has none.
velka::Result<std::string> pilmo_update_install(velka::App& app, UpdateSlot& slot);
velka::Result<std::string> pilmo_update_install(velka::App& app, UpdateSlot& slot, const InstallSettings& settings);

}  // namespace shell
