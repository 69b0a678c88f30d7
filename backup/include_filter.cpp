#include "backup/include_filter.h"

#include <cstdint>

namespace nv {
namespace {

// Characters of a UTF-8 text; a byte that starts no valid sequence stands
// for itself, above the code points, so odd names still match literally.
std::u32string Characters(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (byte(i + k) & 0xC0) == 0x80;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (!valid) {
      out.push_back(0x110000 + lead);
      ++i;
      continue;
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

// Whether the set at p[*at] == '[' holds c; moves *at past it. False, with
// *at untouched, when the set is not closed: the '[' is then an ordinary
// character.
bool InSet(const std::u32string& p, size_t* at, char32_t c, bool* closed) {
  size_t i = *at + 1;
  bool negated = i < p.size() && (p[i] == U'!' || p[i] == U'^');
  if (negated) ++i;
  bool found = false;
  for (bool first = true; i < p.size() && (first || p[i] != U']'); first = false) {
    if (p[i] == U'\\' && i + 1 < p.size()) ++i;
    char32_t low = p[i++];
    char32_t high = low;
    if (i + 1 < p.size() && p[i] == U'-' && p[i + 1] != U']') {
      i += p[i + 1] == U'\\' && i + 2 < p.size() ? 2 : 1;
      high = p[i++];
    }
    if (low <= c && c <= high) found = true;
  }
  *closed = i < p.size();
  if (!*closed) return false;
  *at = i + 1;
  return found != negated;
}

// Whether the pattern element at p[*at] matches c; moves *at past it.
bool MatchOne(const std::u32string& p, size_t* at, char32_t c) {
  char32_t element = p[*at];
  if (element == U'?') {
    ++*at;
    return true;
  }
  if (element == U'[') {
    bool closed = false;
    bool in = InSet(p, at, c, &closed);
    if (closed) return in;
  }
  if (element == U'\\' && *at + 1 < p.size()) element = p[++*at];
  ++*at;
  return element == c;
}

// One name against one pattern name, '*' backtracking to its last use.
bool MatchName(const std::u32string& p, const std::u32string& name) {
  constexpr size_t kNoStar = static_cast<size_t>(-1);
  size_t pi = 0, ni = 0, afterStar = kNoStar, starName = 0;
  while (ni < name.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      afterStar = ++pi;
      starName = ni;
      continue;
    }
    size_t next = pi;
    if (pi < p.size() && MatchOne(p, &next, name[ni])) {
      pi = next;
      ++ni;
      continue;
    }
    if (afterStar == kNoStar) return false;
    pi = afterStar;
    ni = ++starName;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

}  // namespace

IncludeFilter::IncludeFilter(const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    std::vector<std::u32string> names;
    size_t start = 0;
    for (;;) {
      size_t end = pattern.find('/', start);
      std::string name = pattern.substr(start, end == std::string::npos ? end : end - start);
      if (!name.empty() && name != ".") names.push_back(Characters(name));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    patterns_.push_back(std::move(names));
  }
}

bool IncludeFilter::Includes(const std::vector<std::string>& names, std::vector<bool>* matched) const {
  if (patterns_.empty()) return true;
  std::vector<std::u32string> characters;
  for (const std::string& name : names) characters.push_back(Characters(name));
  bool any = false;
  for (size_t k = 0; k < patterns_.size(); ++k) {
    // reach[j]: the pattern's names so far match the item's first j names.
    std::vector<bool> reach(characters.size() + 1, false);
    reach[0] = true;
    for (const std::u32string& part : patterns_[k]) {
      std::vector<bool> next(reach.size(), false);
      for (size_t j = 0; j < reach.size(); ++j) {
        if (!reach[j]) continue;
        if (part == U"**") {
          for (size_t m = j; m < reach.size(); ++m) next[m] = true;
          break;
        }
        if (j < characters.size() && MatchName(part, characters[j])) next[j + 1] = true;
      }
      reach = std::move(next);
    }
    // Names left over lie below what the pattern matched.
    bool includes = false;
    for (bool r : reach) includes = includes || r;
    if (!includes) continue;
    any = true;
    if (matched && k < matched->size()) (*matched)[k] = true;
  }
  return any;
}

}  // namespace nv
