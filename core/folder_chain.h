// The folders below one root folder that a job works in, each opened from
// its parent without following links (platform/env.h, Dir). A folder that is
// swapped for a symbolic link while the job runs is therefore never entered,
// whenever the swap happens: the job meets kIsLink instead.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace nv {

class FolderChain {
 public:
  explicit FolderChain(std::unique_ptr<Dir> root);

  Dir& root() { return *root_; }

  // The folder reached from the root through names (none: the root itself),
  // or null with *error (kIsLink, kNotDirectory, kNotFound, ...). The
  // folders of the last call stay open and are reused when the next call
  // shares their names, as a depth-first walk does.
  Dir* Reach(const std::vector<std::string>& names, FsError* error);
  // The same as a shared handle, which stays open when the chain moves on
  // (for a file that is still being written there).
  std::shared_ptr<Dir> ReachShared(const std::vector<std::string>& names, FsError* error);

  // Called with each folder the chain opens, before Reach returns it (for
  // example to clear out what a killed run left there).
  std::function<void(Dir&)> onOpen;

 private:
  std::shared_ptr<Dir> root_;
  std::vector<std::string> names_;           // of the folders open below the root
  std::vector<std::shared_ptr<Dir>> open_;  // open_[i] is names_[0..i]
};

// Opens a folder the user chose (an item's folder, an image's folder, a
// recovery's destination). The chosen path is resolved once, here, so a
// symbolic link the user named is honoured; everything below it is then
// reached by entry name and never through a link.
std::unique_ptr<Dir> OpenChosenFolder(Env* env, const std::string& path, FsError* error);

// Splits path, which lies below root, into the folder names between them
// and its own name: "/r/a/b/f" below "/r" gives {"a", "b"} and "f". False
// when path does not lie below root.
bool SplitBelow(const std::string& root, const std::string& path, std::vector<std::string>* folders,
                std::string* name);

}  // namespace nv
