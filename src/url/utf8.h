// Well-formed UTF-8, as a browser's decoder would produce it.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// Replaces every ill-formed subsequence with U+FFFD, exactly as the Encoding Standard's UTF-8
// decoder does (one U+FFFD per maximal subpart), so that bad bytes fail or encode the way they
// do in the web engine instead of slipping through.
std::string to_well_formed_utf8(std::string_view bytes);

}  // namespace url::detail
