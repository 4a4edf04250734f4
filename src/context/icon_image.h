// Decoded icons: top-down rows of red, green, blue, alpha (straight alpha).
#pragma once

#include <cstdint>
#include <span>

namespace context {

struct IconImage {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The first (16 x 16) image of the bundle's icon.ico, compiled in.
IconImage default_window_icon();

namespace detail {
extern const std::uint32_t kWindowIconWidth;
extern const std::uint32_t kWindowIconHeight;
extern const std::uint8_t kWindowIconRgba[];
}  // namespace detail

}  // namespace context
