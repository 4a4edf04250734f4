// The embedded frontend files, kept Brotli-compressed and decoded on every request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/context.h"

namespace context {

struct AssetEntry {
  std::string_view path;  // "/index.html"
  std::span<const std::uint8_t> compressed;
};

// The content-security hashes one HTML page carries besides the global ones.
struct PageCspHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

class AssetTable final : public velka::AssetProvider {
 public:
  // `assets` sorted by path in byte order.
  explicit AssetTable(std::span<const AssetEntry> assets, std::span<const std::string_view> global_csp_hashes = {},
                      std::span<const PageCspHashes> page_csp_hashes = {});

  // The files of the frontend directory, compressed when the program was built.
  static AssetTable embedded();

  void setup() override {}
  // Exact match on the path; the whole stream is decoded into a fresh buffer on every call.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  // Every entry in table order, still compressed.
  std::span<const AssetEntry> iterate() const { return assets_; }
  // The global hashes followed by the page's own.
  std::vector<std::string_view> csp_hashes(std::string_view path) const;

 private:
  std::span<const AssetEntry> assets_;
  std::span<const std::string_view> global_csp_hashes_;
  std::span<const PageCspHashes> page_csp_hashes_;
};

namespace detail {
extern const std::span<const AssetEntry> kEmbeddedAssets;
}

}  // namespace context
