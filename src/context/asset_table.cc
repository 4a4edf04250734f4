#include "context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace context {
namespace {

// Nothing when the data is not one complete Brotli stream.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  while (true) {
    std::size_t available_out = 0;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    std::size_t size = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(state.get(), &size);
    out.insert(out.end(), chunk, chunk + size);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
      return out;
    }
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // corrupt or truncated
  }
}

}  // namespace

AssetTable::AssetTable(std::span<const AssetEntry> assets, std::span<const std::string_view> global_csp_hashes,
                       std::span<const PageCspHashes> page_csp_hashes)
    : assets_(assets), global_csp_hashes_(global_csp_hashes), page_csp_hashes_(page_csp_hashes) {}

AssetTable AssetTable::embedded() { return AssetTable(detail::kEmbeddedAssets); }

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                             [](const AssetEntry& entry, std::string_view p) { return entry.path < p; });
  if (it == assets_.end() || it->path != path) return std::nullopt;
  return brotli_decode(it->compressed);
}

std::vector<std::string_view> AssetTable::csp_hashes(std::string_view path) const {
  std::vector<std::string_view> hashes(global_csp_hashes_.begin(), global_csp_hashes_.end());
  for (const PageCspHashes& page : page_csp_hashes_) {
    if (page.path == path) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

}  // namespace context
