// One page call ("invoke"): the command key, the calling window, the arguments and the
// responder through which it is answered once. Movable, so a command can take it into a task.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/result.h"
#include "framework/window.h"

namespace velka {

class App;

using RawBytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, RawBytes>;

// Answers the page's promise: resolve with a JSON value, or reject with the error text as a
// JSON string. Implementations are thread-safe and ignore every answer after the first.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void respond(Result<Json> reply) = 0;
};

class Invoke {
 public:
  Invoke(std::string command, App& app, WindowPtr window, Payload payload,
         std::shared_ptr<Responder> responder);

  const std::string& command() const { return command_; }
  App& app() const { return *app_; }
  const Payload& payload() const { return payload_; }

  // Answers the call; only the first answer counts.
  void respond(Result<Json> reply) const;
  void resolve(Json value) const { respond(std::move(value)); }
  void reject(std::string message) const { respond(fail(std::move(message))); }

  // Argument extractors. A failure carries the framework's argument error text, which names
  // the command and the key; a payload of raw bytes fails every keyed extraction.
  Result<WindowPtr> calling_window() const;
  Result<std::string> required_text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<double>> optional_f64(std::string_view key) const;
  Result<std::optional<float>> optional_f32(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Result<bool> required_bool(std::string_view key) const;

  std::string argument_error(std::string_view key, std::string_view reason) const;

 private:
  std::string command_;
  App* app_;
  WindowPtr window_;
  Payload payload_;
  std::shared_ptr<Responder> responder_;
};

}  // namespace velka
