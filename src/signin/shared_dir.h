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

namespace signin {

// The shared folder, computed afresh from the environment; it is not created here.
std::filesystem::path shared_dir();

// Folder name hash of `home`: low 32 bits of FNV-1a, offset 0x84222325, prime 0x1B3.
std::uint32_t home_hash(std::string_view home);

// Creates `dir` with every missing parent, owner-only (an existing folder is fine).
// Failure: the system's error text.
std::expected<void, std::string> create_shared_dir(const std::filesystem::path& dir);

}  // namespace signin
