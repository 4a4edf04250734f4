// The shared sign-in record: the one sign-in that the platform's desktop apps on this machine
// share, stored as compact JSON in the credential store. Its JSON text is a format shared with
// those apps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace signin {

struct SharedRecord {
  std::uint8_t v = 1;          // always 1 in a valid record
  std::string user_id;         // 1-64 bytes of ASCII letters, digits, "-" and "_"
  std::string refresh_token;   // 16-4096 bytes, each accepted by is_token_text
  std::int64_t updated_at = 0; // Unix milliseconds of the write; no rule
};

// Every byte an ASCII letter, digit or one of "+-./=_~" (true for the empty text).
bool is_token_text(std::string_view text);

bool is_valid_record(const SharedRecord& record);

// A valid record with v 1 and updated_at now, or nullopt when the identifier or token breaks
// a rule.
std::optional<SharedRecord> make_record(std::string_view user_id, std::string_view refresh_token);

// {"v":1,"user_id":"...","refresh_token":"...","updated_at":N}, no white space, members in
// that order.
std::string record_to_json(const SharedRecord& record);

// Reads a stored text strictly: one JSON value between optional JSON white space, either an
// object (members in any order, unknown members skipped, "v", "user_id" and "refresh_token"
// required, "updated_at" optional, a repeated member is a failure) or an array of 3 or 4
// elements v, user_id, refresh_token[, updated_at]. "v" is a JSON integer 0-255 (1.0 is not),
// "updated_at" a JSON integer in the signed 64-bit range. nullopt on any parse failure and for
// a record that parses but is not valid.
std::optional<SharedRecord> parse_record(std::string_view text);

}  // namespace signin
