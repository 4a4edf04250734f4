// A Context for tests: plain fields to set, and an access check that grants every call unless
// the test installs its own.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/context.h"

namespace velka::headless {

// Lookup is by exact key: "index.html" without the slash misses "/index.html".
class MapAssets final : public AssetProvider {
 public:
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;  // "/index.html" -> bytes
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
};

using AccessCheck = std::function<bool(const AccessRequest&)>;

// The text and script getters return views into these fields, so changing a field can leave a view
// taken earlier dangling.
class TestContext final : public Context {
 public:
  explicit TestContext(AccessCheck access = {}) : access(std::move(access)) {}

  std::string product = "Example App";
  // While unset, publisher() gives nullopt; an empty string still counts as a publisher.
  std::optional<std::string> publisher_name;
  std::string id = "example.velka.test";
  std::string package = "Example App";
  std::string version = "1.0.0";
  MapAssets asset_files;
  // 16 * 16 pixels of four bytes make 1024 zero bytes. default_window_icon reports 16 by 16
  // whatever this holds, so bytes for another size would not match.
  std::vector<std::uint8_t> icon_rgba = std::vector<std::uint8_t>(16 * 16 * 4, 0);
  std::vector<std::string> scripts;
  AccessCheck access;  // empty: every call is granted

  std::string_view product_name() const override { return product; }
  std::optional<std::string_view> publisher() const override;
  std::string_view identifier() const override { return id; }
  std::string_view package_name() const override { return package; }
  std::string_view package_version() const override { return version; }
  const AssetProvider& assets() const override { return asset_files; }
  IconView default_window_icon() const override { return {icon_rgba, 16, 16}; }
  std::span<const std::string> global_api_scripts() const override { return scripts; }
  bool check_access(const AccessRequest& request) const override;
};

}  // namespace velka::headless
