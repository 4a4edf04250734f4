// Speech through the system's speech program (spd-say), for the desktop bridge.
#pragma once

#include <optional>
#include <string>

#include "framework/result.h"

namespace shell {

// Probed once per process (thread-safe); later calls answer the cached result.
bool tts_available();
// Stops speech in progress; never fails.
void tts_stop();
// Speaks `text` (first 400 characters); fails with "no tts backend" or the start failure's text.
velka::Result<> tts_speak(const std::string& text, const std::optional<std::string>& lang, float rate);

}  // namespace shell
