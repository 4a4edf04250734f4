// The shared entry read straight from the Secret Service, past the vault's own code, so that a
// test sees what another app on the machine would find there.
#pragma once

#include <optional>
#include <string>

namespace signin_test {

// The entry's text; nullopt when there is none. A store that cannot be read fails the test.
std::optional<std::string> stored_entry();

}  // namespace signin_test
