#include "shell/speech.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "os/process.h"

namespace shell {
namespace {

constexpr std::size_t kMaxCharacters = 400;
constexpr const char* kEngine = "spd-say";

// Byte length of the first `count` characters of UTF-8 text (continuation bytes never start one).
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return i;
    ++seen;
  }
  return text.size();
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when every character is Unicode White_Space. Bytes that do not decode count as text.
bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!is_white_space(c)) return false;
    i += len;
  }
  return true;
}

// Outcome ignored: a stop that fails must not keep the next text from being spoken.
void stop_speech() {
  (void)os::run(os::Command{.program = kEngine, .args = {"-C"}});
}

std::vector<std::string> speak_arguments(const std::string& text, const std::optional<std::string>& lang,
                                         float rate) {
  std::vector<std::string> args{"-r", std::to_string(speech_rate(rate))};
  if (lang) {
    args.emplace_back("-l");
    args.push_back(lang->substr(0, lang->find_first_of("-_")));
  }
  args.emplace_back("--");  // a text that begins with "-" is spoken, not read as an option
  args.push_back(text);
  return args;
}

}  // namespace

std::optional<std::string> find_speech_engine() {
  auto finished = os::run(os::Command{
      .program = "which", .args = {kEngine}, .out = os::Stdio::Null, .err = os::Stdio::Null});
  if (finished && finished->success()) return std::string(kEngine);
  return std::nullopt;
}

bool tts_available() {
  // A function-local static is initialised once, even when first calls overlap.
  static const bool found = find_speech_engine().has_value();
  return found;
}

void tts_stop() {
  if (find_speech_engine()) stop_speech();
}

std::int32_t speech_rate(float rate) {
  // Not reachable from JSON; a NaN would make the integer conversion undefined.
  if (std::isnan(rate)) return 0;
  float clamped = std::clamp(rate, 0.1f, 2.0f);
  float scaled = (clamped - 1.0f) * 100.0f;
  float rounded = std::round(scaled);  // halves away from zero
  return std::clamp(static_cast<std::int32_t>(rounded), -100, 100);
}

velka::Result<> tts_speak(const std::string& text, const std::optional<std::string>& lang, float rate) {
  if (!find_speech_engine()) return velka::fail("no tts backend");
  std::string spoken = text.substr(0, prefix_bytes(text, kMaxCharacters));
  if (is_blank(spoken)) return {};
  stop_speech();
  auto started = os::spawn_detached(os::Command{.program = kEngine,
                                                .args = speak_arguments(spoken, lang, rate),
                                                .out = os::Stdio::Null,
                                                .err = os::Stdio::Null});
  if (!started) return velka::fail(started.error().message);
  return {};
}

}  // namespace shell
