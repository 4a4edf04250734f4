// The shared entry read and written straight through the Secret Service, past the vault's own
// code, so that a test sees and leaves what another app on the machine would.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace signin_test {

// The texts of every item of the entry, sorted. A store that cannot be read fails the test.
std::vector<std::string> stored_entries();

// The entry's text; nullopt when there is none. More than one item fails the test.
std::optional<std::string> stored_entry();

// Adds one more item under the entry's schema, attributes and label, beside any that stand
// there, as another app or an older version may leave it; `secret` as it is, of `content_type`.
void plant_entry(const std::string& secret, const std::string& content_type = "text/plain");

}  // namespace signin_test
