// Where the platform's desktop apps on this machine keep their shared sign-in files.
//
// Every app must compute the same folder, so the rule is a format:
//  - PILMO_SIGNIN_DIR, when set and not empty, is the folder, byte for byte;
//  - otherwise XDG_RUNTIME_DIR (when set and not empty, else TMPDIR or "/tmp") joined with
//    "pilmo-signin-" and 8 lower-case hex digits of the 32-bit FNV-1a hash of HOME's bytes
//    (no bytes when HOME is unset or not valid UTF-8).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "os/unique_fd.h"

namespace signin {

// The shared folder, computed afresh from the environment; it is not created here.
std::filesystem::path shared_dir();

// Folder name hash of `home`: low 32 bits of FNV-1a, offset 0x84222325, prime 0x1B3.
std::uint32_t home_hash(std::string_view home);

// Creates `dir` with every missing parent, owner-only (an existing folder is fine), and opens
// it as open_shared_dir does. Failure: the system's error text, or why the folder is refused.
std::expected<os::UniqueFd, std::string> create_shared_dir(const std::filesystem::path& dir);

// Opens the shared folder for use by name inside it. Without XDG_RUNTIME_DIR its name in the
// temporary folder is predictable, so another account could make it first and plant entries:
// a folder that is a link, belongs to another user or that group or others may write to is
// refused, with the reason as text (also when PILMO_SIGNIN_DIR names it). `create`: the folder
// itself is made (0700) when missing; its parent must exist.
std::expected<os::UniqueFd, std::string> open_shared_dir(const std::filesystem::path& dir, bool create = false);

}  // namespace signin
