/*
 * Escapes text for JSON one UTF-8 sequence at a time: each byte Utf8SequenceLength rejects becomes
 * one U+FFFD, ASCII quote, backslash and control bytes get escapes, and every other sequence is
 * copied whole.
 */
#include "cli/json_writer.h"

#include <cstdio>

#include "core/utf16.h"

namespace nv::cli {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  out += '"';
  return out;
}

}  // namespace nv::cli
