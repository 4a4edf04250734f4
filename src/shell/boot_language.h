// The boot language handed to the panel: the installer's language, read from the registry
// value "Installer Language" through the system `reg` command.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/process.h"

namespace shell {

// Runs a command to its end; os::run by default, replaceable in tests.
using CommandRunner = std::function<os::Result<os::Finished>(const os::Command&)>;

// Registry key owners to try, in order: the publisher when set, then the identifier's second
// dot-separated label when it has one (possibly empty).
std::vector<std::string> registry_candidates(const std::optional<std::string_view>& publisher,
                                             std::string_view identifier);

// What one `reg` output says: nullopt when its last white-space-separated word is no unsigned
// 32-bit decimal number (try the next candidate); else "fa", "en", "ar" or "" (stop).
std::optional<std::string> boot_language_from_reg_output(std::string_view output);

// "fa", "en", "ar" or "".
std::string read_boot_language(const std::optional<std::string_view>& publisher, std::string_view identifier,
                               std::string_view product_name, const CommandRunner& run = os::run);

}  // namespace shell
