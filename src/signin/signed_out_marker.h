// The signed-out marker: "signed-out-at" in the shared folder, a signed 64-bit count of Unix
// milliseconds in decimal and a line feed. Every sign-out raises it; every app compares it with
// the last value it acted on and drops its own session when it finds a newer one. A format
// shared with the platform's other desktop apps. Read without the lock, written under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace signin {

inline constexpr const char* kSignedOutMarkerFile = "signed-out-at";

// The marker value this process last acted on; 0 at start. Writers use exchange(), readers
// load().
extern std::atomic<std::int64_t> last_seen_signout;

// The marker in `dir`; 0 when missing, unreadable, not UTF-8 or not one signed 64-bit decimal
// integer (an optional "+" or "-" and digits) between optional Unicode white space.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// The marker text rule on its own.
std::optional<std::int64_t> parse_signed_out_at(std::string_view text);

// Raises the marker in `dir` (creating the folder) to the larger of `now_ms` and the old value
// plus 1, so it grows strictly with every sign-out even when the clock stands still or runs
// back. Failures are ignored. Only the sign-out writes it.
void write_signed_out_at(const std::filesystem::path& dir, std::int64_t now_ms);
// As above with the current Unix milliseconds.
void write_signed_out_at(const std::filesystem::path& dir);

}  // namespace signin
