#include "core/file_utils.h"

#include "core/temp_files.h"

namespace nv {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// False when the folder cannot be listed; failures below it are not seen.
bool EnumerateFolder(Env* env, const std::string& folder, std::vector<std::string>* out,
                     const char* filter, bool recurse, uint64_t* total, bool includeFolders) {
  std::vector<DirEntry> entries;
  if (!env->ListDir(folder, &entries)) return false;
  std::string suffix = filter ? filter : "";
  for (const DirEntry& entry : entries) {
    std::string child = JoinPath(folder, entry.name);
    if (entry.type == EntryType::kFile && IsTempName(entry.name)) continue;  // never a user's file
    if (entry.type == EntryType::kFile) {
      if (filter && !(suffix.size() < entry.name.size() && EndsWithIgnoringCase(entry.name, suffix)))
        continue;
      out->push_back(child);
      if (total) *total += entry.size;
    } else if (entry.type == EntryType::kDirectory && recurse) {
      if (includeFolders) out->push_back(child);
      EnumerateFolder(env, child, out, filter, recurse, total, includeFolders);
    }
  }
  return true;
}

}  // namespace

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool Enumerate(Env* env, const std::string& path, std::vector<std::string>* out, const char* filter,
               bool recurse, uint64_t* total, bool includeFolders) {
  EntryInfo info;
  if (!env->Stat(path, &info)) return false;
  if (info.type == EntryType::kFile) {
    if (total) *total += info.size;
    if (filter) {
      size_t dot = path.rfind('.');
      std::string extension = dot == std::string::npos ? path : path.substr(dot);
      if (!EqualsIgnoringCase(extension, filter)) return true;
    }
    out->push_back(path);
    return true;
  }
  if (info.type != EntryType::kDirectory) return false;
  return EnumerateFolder(env, path, out, filter, recurse, total, includeFolders);
}

bool PathRelation(Env* env, const std::string& a, const std::string& b, bool* same, bool* inside) {
  *same = false;
  *inside = false;
  std::string longA = env->LongForm(a);
  std::string longB = env->LongForm(b);
  // A missing path is related to nothing: every absolute path would otherwise
  // lie "inside" the empty form, and two missing paths would be the same.
  if (longA.empty() || longB.empty()) return false;
  if (longA.size() < longB.size()) return false;
  if (longA.size() == longB.size()) {
    *same = longA == longB;
  } else {
    *inside = longA.compare(0, longB.size(), longB) == 0 && longA[longB.size()] == '/';
  }
  return *same || *inside;
}

bool PathsOverlap(Env* env, const std::string& p, const std::string& q) {
  bool same = false, inside = false;
  return PathRelation(env, q, p, &same, &inside) || PathRelation(env, p, q, &same, &inside);
}

namespace {

// True when canonical path p equals or lies inside folder; a folder that
// does not exist protects nothing.
bool CanonicalInside(Env* env, const std::string& p, const std::string& folder) {
  std::string canonicalFolder = env->LongForm(folder);
  if (canonicalFolder.empty()) return false;
  if (canonicalFolder == "/") return true;
  return p == canonicalFolder ||
         (p.size() > canonicalFolder.size() && p.compare(0, canonicalFolder.size(), canonicalFolder) == 0 &&
          p[canonicalFolder.size()] == '/');
}

// True for the system root and for what lies in a system folder, a
// program-files folder or the program's own folder (canonical is canonical).
bool InSystemOrProgramFolders(Env* env, const SpecialFolders& folders, const std::string& canonical) {
  if (canonical == folders.systemDriveRoot) return true;
  for (const std::string& system : folders.systemFolders)
    if (CanonicalInside(env, canonical, system)) return true;
  return CanonicalInside(env, canonical, folders.programFilesX86) ||
         CanonicalInside(env, canonical, folders.programFiles) ||
         CanonicalInside(env, canonical, folders.programFolder);
}

// True when the program's own folder is canonical or lies inside it.
bool HoldsProgram(Env* env, const SpecialFolders& folders, const std::string& canonical) {
  std::string program = env->LongForm(folders.programFolder);
  return !program.empty() && CanonicalInside(env, program, canonical);
}

}  // namespace

std::string CanonicalOrPlanned(Env* env, const std::string& p) {
  std::string canonical = env->LongForm(p);
  if (!canonical.empty() || p.empty() || p[0] != '/' || p == "/") return canonical;
  std::string name = BaseName(p);
  if (name.empty() || name == "." || name == "..") return "";
  std::string parent = CanonicalOrPlanned(env, ParentPath(p));
  return parent.empty() ? "" : JoinPath(parent, name);
}

bool IsAllowedItem(Env* env, const SpecialFolders& folders, const std::string& p) {
  // Judged in canonical form, so "/.", "//" or "/tmp/.." are the root, and a
  // path that no longer exists (a file item now held only in its encrypted
  // form) is judged where it would be.
  std::string canonical = CanonicalOrPlanned(env, p);
  if (canonical.size() < folders.systemDriveRoot.size()) return false;
  if (InSystemOrProgramFolders(env, folders, canonical) || HoldsProgram(env, folders, canonical)) return false;
  if (CanonicalInside(env, canonical, folders.desktop)) return true;
  if (CanonicalInside(env, canonical, folders.documents)) return true;
  for (const std::string& root : folders.profilesRoots)
    if (CanonicalInside(env, canonical, root)) return false;
  return true;
}

bool IsAllowedOutputPlace(Env* env, const SpecialFolders& folders, const std::string& folder,
                          OutputPlace place) {
  std::string canonical = env->LongForm(folder);
  if (canonical.empty()) {  // to be created: judged by its parent
    std::string parent = env->LongForm(ParentPath(folder));
    if (parent.empty() || BaseName(folder).empty()) return false;
    canonical = JoinPath(parent, BaseName(folder));
  }
  if (InSystemOrProgramFolders(env, folders, canonical)) return false;
  // A destination still to be created has no canonical form, so holds nothing.
  return place != OutputPlace::kRecoveryDestination || !HoldsProgram(env, folders, canonical);
}

std::string DisplayName(const std::string& path) {
  std::string name = BaseName(path);
  return name.empty() ? path : name;
}

std::string ToAnsi(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace nv
