// Decoding one installer chunk as a page streams it in: 1 MiB of bytes as base64 text, decoded
// into a reused buffer. bytes_per_second counts decoded bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "shell/base64.h"

namespace {

// Three bytes become four digits, and a tail of one or two bytes is padded with "=" to a full
// group, so the length is a multiple of four and empty input gives empty text.
std::string encode(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char matter: where char is signed, a byte of 0x80 or more would
    // sign-extend and set bits belonging to its neighbours.
    const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kDigits[(v >> s) & 63]);
  }
  if (i < bytes.size()) {
    // The missing low bytes count as zero: the single byte "M" (0x4D) gives 0x4D0000, digits 19
    // and 16, hence "TQ==".
    std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (i + 1 < bytes.size()) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string random_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  // The fixed seed gives the same bytes on every run. It must not be zero, since shifts and XORs
  // would keep the state at zero.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

void BM_DecodeChunk(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = random_bytes(size);
  const std::string text = encode(bytes);
  std::string out;
  if (!shell::base64_decode_append(text, out) || out != bytes) {
    state.SkipWithError("the decoder does not give the bytes back");
    return;
  }
  for (auto _ : state) {
    // The decoder appends, so without this the buffer would grow by a whole chunk on every pass.
    out.clear();
    benchmark::DoNotOptimize(shell::base64_decode_append(text, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

BENCHMARK(BM_DecodeChunk)->Arg(1 << 20)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
