// A staged installer name is a short, plain file name of a known kind, and stays as it is when
// sanitised again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "shell/installer_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view filename(reinterpret_cast<const char*>(data), size);
  auto name = shell::sanitise_installer_name(filename);
  if (!name) {
    FUZZ_CHECK(name.error() == "bad installer name" || name.error() == "unsupported installer kind");
    return 0;
  }
  FUZZ_CHECK(!name->empty() && name->size() <= 128);
  for (char c : *name) {
    FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_');
  }
  FUZZ_CHECK(name->front() != '.' && name->back() != '.');
  FUZZ_CHECK(*name != "." && *name != "..");
  FUZZ_CHECK(shell::installer_kind(*name).has_value());
  auto again = shell::sanitise_installer_name(*name);
  FUZZ_CHECK(again && *again == *name);
  return 0;
}
