#include "context/icon_image.h"

namespace context {

IconImage default_window_icon() {
  return {{detail::kWindowIconRgba, std::size_t{detail::kWindowIconWidth} * detail::kWindowIconHeight * 4},
          detail::kWindowIconWidth,
          detail::kWindowIconHeight};
}

}  // namespace context
