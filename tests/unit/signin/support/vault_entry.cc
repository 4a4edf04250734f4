#include "vault_entry.h"

#include <gtest/gtest.h>

#include "os/credential_store.h"
#include "signin/vault.h"

namespace signin_test {

std::optional<std::string> stored_entry() {
  const std::string service = signin::vault_target().service;
  auto raw = os::secret_read({service, {{"service", service}, {"user", "shared"}}});
  EXPECT_TRUE(raw);
  return raw ? *raw : std::nullopt;
}

}  // namespace signin_test
