/*
 * Answers from the fields a test has filled in, copying asset bytes out of the map.
 */
#include "framework/headless/test_context.h"

namespace velka::headless {

std::optional<std::vector<std::uint8_t>> MapAssets::get(std::string_view path) const {
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> TestContext::publisher() const {
  if (!publisher_name) return std::nullopt;
  return *publisher_name;
}

bool TestContext::check_access(const AccessRequest& request) const {
  // Calling an empty std::function would throw, so emptiness is tested first.
  return !access || access(request);
}

}  // namespace velka::headless
