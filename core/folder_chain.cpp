/*
 * Keeps open the chain of folders that a walk below one root has reached, and reuses the leading
 * part that the next request shares with the last one. It also opens the folder the user chose and
 * splits a path below a root into folder names and a last name. Each folder in the chain is held
 * by a shared pointer, so a caller of ReachShared keeps its folder open after the chain drops it.
 */
#include "core/folder_chain.h"

namespace nv {

FolderChain::FolderChain(std::unique_ptr<Dir> root) : root_(std::move(root)) {}

Dir* FolderChain::Reach(const std::vector<std::string>& names, FsError* error) {
  return ReachShared(names, error).get();
}

std::shared_ptr<Dir> FolderChain::ReachShared(const std::vector<std::string>& names, FsError* error) {
  // Counts the leading names this request shares with the open chain. For example, with {a, b, c}
  // open and {a, d} asked, shared is 1.
  size_t shared = 0;
  while (shared < names.size() && shared < names_.size() && names[shared] == names_[shared]) ++shared;
  // Drops the chain's hold on the folders past the shared part, b and c in the example, and keeps
  // names_ and open_ the same length.
  names_.resize(shared);
  open_.resize(shared);
  while (names_.size() < names.size()) {
    // With nothing open below the root, the first name is opened from the root itself.
    Dir& parent = open_.empty() ? *root_ : *open_.back();
    const std::string& name = names[names_.size()];
    std::unique_ptr<Dir> next = parent.OpenDir(name, error);
    // On failure the folders opened before it stay in the chain.
    if (!next) return nullptr;
    if (onOpen) onOpen(*next);
    names_.push_back(name);
    open_.push_back(std::move(next));
  }
  if (error) *error = FsError::kOk;
  return open_.empty() ? root_ : open_.back();
}

std::unique_ptr<Dir> OpenChosenFolder(Env* env, const std::string& path, FsError* error) {
  // If LongForm gives nothing, the path is opened as it was given.
  std::string resolved = env->LongForm(path);
  return env->OpenDir(resolved.empty() ? path : resolved, error);
}

bool SplitBelow(const std::string& root, const std::string& path, std::vector<std::string>* folders,
                std::string* name) {
  // "/r" becomes "/r/" and "/" stays as it is. The path must be strictly longer than the prefix,
  // so "/r/" itself is refused.
  std::string prefix = root.empty() || root.back() == '/' ? root : root + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  folders->clear();
  size_t start = prefix.size();
  for (;;) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) break;
    if (slash == start) return false;  // an empty name: "a//b"
    folders->push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  *name = path.substr(start);
  // A trailing slash, as in "/r/a/", leaves an empty name, and the path is refused.
  return !name->empty();
}

}  // namespace nv
