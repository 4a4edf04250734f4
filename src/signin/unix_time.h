// The clock of the shared sign-in files and records.
#pragma once

#include <cstdint>

namespace signin {

// Milliseconds since 1970-01-01 00:00 UTC on the wall clock, truncated; 0 before 1970.
std::int64_t now_unix_ms();

}  // namespace signin
