/*
 * Builds the 32-character names the shredder uses: a working name of dollar signs, its variants
 * with a different last character, and 52 churn names. Renaming tries the plain working name first
 * and moves on to a variant only while the failure says the target already exists.
 */
#include "shred/name_slots.h"

namespace nv {
namespace {

std::string Dollars(size_t count) { return std::string(count, '$'); }

// Last characters tried when the 32-dollar name is taken.
constexpr const char* kVariantChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

bool WorkingNameFits(const std::string& path) {
  // Judges the path a working name would have in the same folder, for "/a/b/file" the folder
  // "/a/b" joined with 32 dollar signs.
  return PathFits(JoinPath(ParentPath(path), Dollars(kWorkingNameLength)));
}

std::vector<std::string> ChurnNames() {
  std::vector<std::string> names;
  names.reserve(52);
  for (char capital = 'A'; capital <= 'Z'; ++capital) names.push_back(capital + Dollars(kWorkingNameLength - 1));
  for (char small = 'a'; small <= 'z'; ++small)
    names.push_back(std::string{'Z', small} + Dollars(kWorkingNameLength - 2));
  return names;
}

std::string MoveToWorkingName(Dir& folder, const std::string& name) {
  std::string target = Dollars(kWorkingNameLength);
  FsError error = FsError::kOk;
  if (folder.Rename(name, target, &error)) return target;
  // Up to 62 variants; any error other than kExists ends the loop, and "" is returned.
  for (const char* c = kVariantChars; *c && error == FsError::kExists; ++c) {
    target.back() = *c;
    if (folder.Rename(name, target, &error)) return target;
  }
  return "";
}

}  // namespace nv
