#include "signin/vault.h"

#include <algorithm>
#include <tuple>

#include "build_settings.h"
#include "os/credential_store.h"
#include "signin/utf8_text.h"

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

std::expected<std::vector<SharedRecord>, VaultError> load_records(const VaultTarget& target) {
  auto secrets = os::secret_read_all(open_vault_entry(target));
  if (!secrets) return vault_error(secrets.error());
  std::vector<SharedRecord> records;
  for (const auto& secret : *secrets) {
    if (!is_valid_utf8(secret)) return std::unexpected(VaultError{"secret is not valid UTF-8"});
    if (auto record = parse_record(secret)) records.push_back(std::move(*record));
  }
  std::sort(records.begin(), records.end(), [](const SharedRecord& a, const SharedRecord& b) {
    return std::tie(b.updated_at, b.user_id, b.refresh_token) < std::tie(a.updated_at, a.user_id, a.refresh_token);
  });
  return records;
}

std::expected<std::optional<SharedRecord>, VaultError> load_record(const VaultTarget& target) {
  auto records = load_records(target);
  if (!records) return std::unexpected(records.error());
  if (records->empty()) return std::optional<SharedRecord>();
  return std::optional<SharedRecord>(std::move(records->front()));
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
