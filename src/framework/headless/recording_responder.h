// A Responder that keeps the first answer for a test to read, from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "framework/invoke.h"

namespace velka::headless {

class RecordingResponder final : public Responder {
 public:
  void respond(Result<Json> reply) override;

  // The first answer, if one came.
  std::optional<Result<Json>> reply() const;
  // Waits up to `timeout` for the first answer.
  std::optional<Result<Json>> wait(std::chrono::milliseconds timeout) const;
  // How many answers were offered, the ignored ones included.
  int answers_offered() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  std::optional<Result<Json>> reply_;
  int offered_ = 0;
};

}  // namespace velka::headless
