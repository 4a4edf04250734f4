// Splitting on a one-character delimiter: "a.b" -> {"a", "b"}, "a." -> {"a", ""}, "" -> {""}.
#pragma once

#include <string_view>
#include <vector>

namespace url::detail {

inline std::vector<std::string_view> split(std::string_view input, char delimiter) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find(delimiter, start);
    if (end == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace url::detail
