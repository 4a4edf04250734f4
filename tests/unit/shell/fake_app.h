// A recording App for the shell's unit tests: emitted events, exit requests, clean-ups and
// built windows are kept for the test to read. Only what the commands use is filled in.
#pragma once

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.h"

namespace shell::testing {

class FakeApp : public velka::App {
 public:
  struct Emitted {
    std::string event;
    std::string payload;
  };

  const velka::Context& context() const override { std::abort(); }
  velka::Result<velka::WindowPtr> build_window(velka::WindowConfig) override { return velka::fail("no windows here"); }
  velka::WindowPtr get_window(std::string_view) const override { return nullptr; }
  std::vector<velka::WindowPtr> windows() const override { return {}; }

  velka::Result<> emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(event), std::move(payload_json)});
    return {};
  }
  velka::EventListenerId listen(std::string, velka::NativeEventListener) override { return 0; }
  void unlisten(velka::EventListenerId) override {}
  velka::Result<> post(std::function<void()> fn) override {
    fn();
    return {};
  }
  velka::Result<> request_exit(int code) override {
    exit_code = code;
    exit_requests++;
    if (loop_gone) return velka::fail("event loop gone");
    return {};
  }
  void cleanup_before_exit() override { cleanups++; }
  velka::Runtime& runtime() override { std::abort(); }

  std::vector<Emitted> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }

  std::atomic<int> exit_requests{0};
  std::atomic<int> exit_code{-1};
  std::atomic<int> cleanups{0};
  std::atomic<bool> loop_gone{false};

 private:
  mutable std::mutex mutex_;
  std::vector<Emitted> emitted_;
};

}  // namespace shell::testing
