// How this program's installers carry their publisher signature (see README, "Installer
// signatures"); shared by the install command and tools/sign-installer.
#pragma once

#include "os/installer_signature.h"
#include "shell/installer_name.h"

namespace shell {

inline constexpr os::SignatureFormat kInstallerSignatureFormat{"PILMOSG1", "_pilmosig"};

// AppImages carry the bare footer, .deb archives an extra ar member; other kinds have no
// signature this system can check.
inline std::optional<os::SignatureWrapping> signature_wrapping(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::AppImage: return os::SignatureWrapping::Footer;
    case InstallerKind::Deb: return os::SignatureWrapping::ArMember;
    case InstallerKind::Exe:
    case InstallerKind::Msi: break;
  }
  return std::nullopt;
}

}  // namespace shell
