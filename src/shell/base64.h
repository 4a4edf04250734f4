// Base64 decoding of the installer chunks a page streams in.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Appends the bytes that `text` encodes (standard alphabet) to `out`. Tab, line feed, carriage
// return and space are skipped; the first "=" ends the data, whatever follows it; a trailing
// group of two or three characters gives one or two bytes, a single one gives nothing.
// Any other character makes it return false; `out` then holds a partial result.
bool base64_decode_append(std::string_view text, std::string& out);

}  // namespace shell
