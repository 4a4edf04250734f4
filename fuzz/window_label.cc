// A further window's label is 1-48 of ASCII letters, digits, "-" and "_", taken in order from
// the page's label (the default when nothing is left), and stays as it is when sanitised again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "shell/window_commands.h"

namespace {

bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string given(reinterpret_cast<const char*>(data), size);
  const std::string label = shell::further_window_label(given);

  std::string expected;
  for (char c : given) {
    if (kept(c) && expected.size() < 48) expected.push_back(c);
  }
  if (expected.empty()) expected = shell::kDefaultWindowLabel;
  FUZZ_CHECK(label == expected);
  FUZZ_CHECK(!label.empty() && label.size() <= 48);
  for (char c : label) FUZZ_CHECK(kept(c));
  FUZZ_CHECK(shell::further_window_label(label) == label);
  FUZZ_CHECK(shell::further_window_label(std::nullopt) == shell::kDefaultWindowLabel);
  return 0;
}
