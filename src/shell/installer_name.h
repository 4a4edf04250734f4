// The name under which a streamed installer is staged, and its kind.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

enum class InstallerKind { Exe, Msi, AppImage, Deb };

// The last path part (after "/" or "\"), reduced to ASCII letters, digits, "-", "." and "_",
// without leading or trailing dots. Fails with "bad installer name" (nothing left, or more than
// 128 characters) or "unsupported installer kind".
std::expected<std::string, std::string> sanitise_installer_name(std::string_view filename);

// By the ending, ASCII case ignored: ".exe", ".msi", ".appimage", ".deb".
std::optional<InstallerKind> installer_kind(std::string_view name);

}  // namespace shell
