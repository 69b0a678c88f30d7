// Which stored items a partial recovery restores.
//
// A pattern is a path inside the image, '/' between names, matched name by
// name from the image's top: "Docs/a.txt" includes that item, "Docs" the
// folder and everything below it. Within a name, '*' matches any run of
// characters and '?' one character (neither crosses '/'), "[abc]", "[a-z]"
// and "[!a-z]" one character of a set, and '\' takes the next character
// literally; a name that is "**" alone matches any number of names, so
// "**/*.txt" includes every ".txt" item at any depth. A pattern includes the
// items it matches and everything below them. Leading and trailing '/', "./"
// and empty names are ignored, so "/Docs/" is "Docs"; a pattern left empty
// ("", "/", ".") includes everything.
#pragma once

#include <string>
#include <vector>

namespace nv {

class IncludeFilter {
 public:
  explicit IncludeFilter(const std::vector<std::string>& patterns);

  // True when there are no patterns: everything is included.
  bool IncludesEverything() const { return patterns_.empty(); }

  // Whether the item whose path below the image's top is names (none for the
  // top itself) is included: a pattern matches it or a folder above it. When
  // matched is given (one flag per pattern), every pattern that does is
  // marked.
  bool Includes(const std::vector<std::string>& names, std::vector<bool>* matched = nullptr) const;

 private:
  std::vector<std::vector<std::u32string>> patterns_;  // per pattern, its names
};

}  // namespace nv
