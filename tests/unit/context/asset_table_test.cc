/*
 * Checks the embedded asset table and the window icon against the source files they were made
 * from. A lookup takes an exact path and decompresses the stored bytes into a new buffer, or gives
 * nothing when the path is unknown or the data is damaged. The icon test reads the .ico by hand,
 * so the decoder is compared with the raw bytes and not with itself.
 */
#include "context/asset_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "context/icon_image.h"

namespace context {
namespace {

// Binary mode keeps line endings unchanged. A file that can't be opened reads as empty, which then
// fails the comparison or size check in the caller.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetTable, ServesThePlaceholderPageDecodedAfresh) {
  const AssetTable table = AssetTable::embedded();
  auto first = table.get("/index.html");
  auto second = table.get("/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, read_file(TESSEL_SOURCE_DIR "/assets/dist-stub/index.html"));
  EXPECT_EQ(first->size(), 472u);
  std::string page(first->begin(), first->end());
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<!--\n"));
  EXPECT_TRUE(page.ends_with("-->\n<html><body></body></html>\n"));
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 10);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(*first, *second);
  // Both results are still alive here, so different addresses prove that the two lookups don't
  // share a buffer.
  EXPECT_NE(first->data(), second->data());
}

TEST(AssetTable, LooksUpExactPathsOnly) {
  const AssetTable table = AssetTable::embedded();
  for (std::string_view path : {"index.html", "/index.htm", "/index.html/", "/Index.html", "//index.html", "/", ""}) {
    EXPECT_FALSE(table.get(path)) << path;
  }
  // The path has 11 characters, so a length of 12 takes in the NUL; a lookup that treated the path
  // as a C string would wrongly match.
  EXPECT_FALSE(table.get(std::string_view("/index.html\0", 12)));
}

TEST(AssetTable, IteratesStoredCompressedEntries) {
  const AssetTable table = AssetTable::embedded();
  ASSERT_EQ(table.iterate().size(), 1u);
  const AssetEntry& entry = table.iterate()[0];
  EXPECT_EQ(entry.path, "/index.html");
  // Smaller than the 472 bytes of the page, so iterate() exposes the stored form and not the
  // decoded one.
  EXPECT_LT(entry.compressed.size(), 472u);
  EXPECT_TRUE(table.csp_hashes("/index.html").empty());
  EXPECT_TRUE(table.csp_hashes("/nothing").empty());
}

TEST(AssetTable, CorruptDataGivesNothing) {
  const AssetTable good = AssetTable::embedded();
  std::vector<std::uint8_t> stored(good.iterate()[0].compressed.begin(), good.iterate()[0].compressed.end());
  std::vector<std::uint8_t> truncated(stored.begin(), stored.end() - 5);
  // The stream itself is intact here: one extra byte after its end is enough for a refusal.
  std::vector<std::uint8_t> trailing = stored;
  trailing.push_back(0);
  std::vector<std::uint8_t> garbage(64, 0xff);
  for (const auto* bytes : {&truncated, &trailing, &garbage}) {
    const AssetEntry entries[] = {{"/index.html", *bytes}};
    EXPECT_FALSE(AssetTable(entries).get("/index.html"));
  }
}

TEST(AssetTable, CspHashesAreGlobalThenPerPage) {
  const std::string_view global[] = {"'sha256-g'"};
  const std::string_view page[] = {"'sha256-p'"};
  const PageCspHashes pages[] = {{"/a.html", page}};
  const AssetTable table({}, global, pages);
  EXPECT_EQ(table.csp_hashes("/a.html"), (std::vector<std::string_view>{"'sha256-g'", "'sha256-p'"}));
  EXPECT_EQ(table.csp_hashes("/b.html"), std::vector<std::string_view>{"'sha256-g'"});
}

// Reads n bytes as a little-endian number, starting from the highest: bytes 10 02 (hex) give 0x02,
// then 0x0210.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

TEST(WindowIcon, IsTheFirstIcoImageTopDownRgba) {
  IconImage icon = default_window_icon();
  ASSERT_EQ(icon.width, 16u);
  ASSERT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.pixels.size(), 1024u);
  // Alpha is the fourth byte of a pixel: (1, 0) is at index 1 * 4 + 3 = 7.
  auto alpha = [&](int x, int y) { return icon.pixels[(y * 16 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(15, 0), 0);
  EXPECT_EQ(alpha(0, 15), 0);
  EXPECT_EQ(alpha(15, 15), 0);
  EXPECT_GT(alpha(1, 0), 0);
  EXPECT_LT(alpha(1, 0), 255);
  EXPECT_EQ(alpha(8, 8), 255);

  const std::vector<std::uint8_t> ico = read_file(TESSEL_SOURCE_DIR "/icons/icon.ico");
  // A 6-byte file header and one 16-byte directory entry make 22 bytes, so the fixed offsets read
  // below are in range.
  ASSERT_GT(ico.size(), 22u);
  ASSERT_EQ(le(ico, 4, 2), 7u);
  ASSERT_EQ(ico[6], 16);
  // The first entry starts at 6 and holds its image's file offset 12 bytes in, hence 18.
  std::size_t bmp = le(ico, 18, 4);
  ASSERT_EQ(le(ico, bmp + 14, 2), 32u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Pixels follow the 40-byte bitmap header. The top row, y = 0, is stored as row 15, which
      // starts 15 * 16 * 4 = 960 bytes after it.
      std::size_t stored = bmp + 40 + ((15 - y) * 16 + x) * 4;  // bottom-up BGRA
      const std::uint8_t* px = &icon.pixels[(y * 16 + x) * 4];
      ASSERT_EQ(px[0], ico[stored + 2]) << x << "," << y;
      ASSERT_EQ(px[1], ico[stored + 1]) << x << "," << y;
      ASSERT_EQ(px[2], ico[stored + 0]) << x << "," << y;
      ASSERT_EQ(px[3], ico[stored + 3]) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace context
