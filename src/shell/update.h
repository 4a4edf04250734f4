// Self-update: an installer streamed in base64 chunks into a staging file, checked, started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/result.h"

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

velka::Result<std::string> pilmo_update_begin(UpdateSlot& slot, const std::string& filename,
                                              std::uint64_t total);
velka::Result<std::uint64_t> pilmo_update_chunk(velka::App& app, UpdateSlot& slot, const std::string& data);
velka::Result<std::string> pilmo_update_install(velka::App& app, UpdateSlot& slot);

}  // namespace shell
