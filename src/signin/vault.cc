#include "signin/vault.h"

#include "build_settings.h"
#include "os/credential_store.h"

namespace signin {
namespace {

std::unexpected<VaultError> vault_error(const os::Error& error) {
  return std::unexpected(VaultError{error.message});
}

}  // namespace

os::SecretKey open_vault_entry(const VaultTarget& target) {
  return os::SecretKey{target.service, {{"service", target.service}, {"user", target.user}}};
}

VaultTarget vault_target() { return VaultTarget{std::string(build_settings::kVaultService), "shared"}; }

std::expected<std::optional<SharedRecord>, VaultError> load_record(const VaultTarget& target) {
  auto secret = os::secret_read(open_vault_entry(target));
  if (!secret) return vault_error(secret.error());
  if (!*secret) return std::optional<SharedRecord>();
  return parse_record(**secret);
}

std::expected<void, VaultError> vault_write(const VaultTarget& target, const std::string& text) {
  auto written = os::secret_write(open_vault_entry(target), target.user + "." + target.service, text);
  if (!written) return vault_error(written.error());
  return {};
}

std::expected<void, VaultError> vault_delete(const VaultTarget& target) {
  auto deleted = os::secret_delete(open_vault_entry(target));
  if (!deleted) return vault_error(deleted.error());
  return {};
}

}  // namespace signin
