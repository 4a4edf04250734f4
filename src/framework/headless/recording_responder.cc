/*
 * Keeps the first answer and counts every offer under one mutex, so a thread blocked in wait wakes
 * once respond has stored a reply.
 */
#include "framework/headless/recording_responder.h"

namespace velka::headless {

void RecordingResponder::respond(Result<Json> reply) {
  {
    std::lock_guard lock(mutex_);
    ++offered_;
    if (reply_) return;
    reply_ = std::move(reply);
  }
  answered_.notify_all();
}

std::optional<Result<Json>> RecordingResponder::reply() const {
  std::lock_guard lock(mutex_);
  return reply_;
}

std::optional<Result<Json>> RecordingResponder::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so an earlier answer returns at once.
  answered_.wait_for(lock, timeout, [this] { return reply_.has_value(); });
  return reply_;
}

int RecordingResponder::answers_offered() const {
  std::lock_guard lock(mutex_);
  return offered_;
}

}  // namespace velka::headless
