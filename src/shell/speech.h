// Speech through the system's speech program (spd-say), for the desktop bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/result.h"

namespace shell {

// "spd-say" when `which spd-say` succeeds, else none. Runs and waits for `which`.
std::optional<std::string> find_speech_engine();

// Probed once per process (thread-safe); later calls answer the cached result.
bool tts_available();
// Stops speech in progress; never fails.
void tts_stop();
// Speaks `text` (first 400 characters); fails with "no tts backend" or the start failure's text.
velka::Result<> tts_speak(const std::string& text, const std::optional<std::string>& lang, float rate);

// spd-say's -r value for a page rate, in single precision: -90 .. 100, 1.0 -> 0.
std::int32_t speech_rate(float rate);

}  // namespace shell
