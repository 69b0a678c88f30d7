// The small part of JSON the listing commands need for --json: strings and
// numbers put out by hand, so scripts can read what the tables show.
#pragma once

#include <cstdint>
#include <string>

namespace nv::cli {

// text as a quoted JSON string: quote, backslash and control characters
// escaped; bytes that are not valid UTF-8 become U+FFFD, so the output is
// always valid JSON whatever a file name holds.
std::string JsonString(const std::string& text);

}  // namespace nv::cli
