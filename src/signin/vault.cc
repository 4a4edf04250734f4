#include "signin/vault.h"

#include "build_settings.h"
#include "os/credential_store.h"

namespace signin {
namespace {

os::SecretKey secret_key(const VaultTarget& target) {
  return os::SecretKey{target.service, {{"service", target.service}, {"user", target.user}}};
}

std::unexpected<VaultError> vault_error(const os::Error& error) {
  return std::unexpected(VaultError{error.message});
}

}  // namespace

VaultTarget vault_target() { return VaultTarget{std::string(build_settings::kVaultService), "shared"}; }

std::expected<std::optional<SharedRecord>, VaultError> load_record(const VaultTarget& target) {
  auto secret = os::secret_read(secret_key(target));
  if (!secret) return vault_error(secret.error());
  if (!*secret) return std::optional<SharedRecord>();
  return parse_record(**secret);
}

std::expected<void, VaultError> vault_write(const VaultTarget& target, const std::string& text) {
  auto written = os::secret_write(secret_key(target), target.user + "." + target.service, text);
  if (!written) return vault_error(written.error());
  return {};
}

std::expected<void, VaultError> vault_delete(const VaultTarget& target) {
  auto deleted = os::secret_delete(secret_key(target));
  if (!deleted) return vault_error(deleted.error());
  return {};
}

}  // namespace signin
