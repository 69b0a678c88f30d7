/*
 * Keeps a whole file system in memory for tests: a tree of Node objects under State::root, guarded
 * by one mutex in State that every MemEnv, MemFile and MemDir call takes. Path calls go through
 * State::Resolve, which walks the tree the way the kernel resolves paths. It returns a Lookup
 * naming the parent folder, the entry name and the node. MemDir calls build the same Lookup with
 * Child, without following links. Both kinds then share the entry operations (OpenEntry,
 * MoveEntry, DeleteEntry, CreateDirEntry, RemoveDirEntry), which expect the mutex to be held. Open
 * files and folders hold their Node by shared_ptr, and State counts them in openFiles and
 * openDirs.
 */
#include "tests/support/mem_env.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace nv {
namespace {

// kSpecial covers entries that are neither file, folder nor link; TypeOf reports it as kOther, and
// OpenEntry refuses to open it with kAccessDenied.
enum class NodeType { kFile, kDirectory, kSymlink, kSpecial };

// Which fields matter depends on type: data for files, target for links, children for folders. The
// std::map keeps children sorted by name, so listings come out in name order.
struct Node {
  NodeType type = NodeType::kFile;
  uint32_t mode = 0644;
  std::string data;    // contents of a file
  std::string target;  // text of a link
  std::map<std::string, std::shared_ptr<Node>> children;  // entries of a folder
  bool removed = false;  // a folder taken out of the tree: nothing can be created in it
  // Count of open kShareRead files. Together with exclusiveLock it is changed only by TakeLock and
  // by MemFile::Close.
  int sharedLocks = 0;
  bool exclusiveLock = false;
};

// The mode is masked to the permission and special bits, so for example 0100644 is stored as 0644.
std::shared_ptr<Node> MakeNode(NodeType type, uint32_t mode) {
  auto node = std::make_shared<Node>();
  node->type = type;
  node->mode = mode & 07777;
  return node;
}

// Links followed in one look-up before it fails, as the kernel's limit.
constexpr int kMaxLinkDepth = 40;
// A file larger than this fails to grow rather than exhaust the test's memory.
constexpr uint64_t kMaxFileSize = uint64_t{1} << 30;

void SetError(FsError* out, FsError value) {
  if (out) *out = value;
}

// Records the error of a failed operation; returns false for it to return.
bool Fail(FsError* out, FsError value) {
  SetError(out, value);
  return false;
}

// The same for a failed open; returns null for it to return.
std::nullptr_t Refuse(FsError* out, FsError value) {
  SetError(out, value);
  return nullptr;
}

// Empty parts from repeated or trailing slashes are dropped: "//a///b/" gives {"a", "b"} and "/"
// gives none.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Builds a canonical absolute path: {"a", "b"} gives "/a/b", and an empty list gives "/".
std::string JoinNames(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += "/" + name;
  return path.empty() ? "/" : path;
}

// The return after the switch covers values outside the enum.
EntryType TypeOf(const Node& node) {
  switch (node.type) {
    case NodeType::kFile: return EntryType::kFile;
    case NodeType::kDirectory: return EntryType::kDirectory;
    case NodeType::kSymlink: return EntryType::kSymlink;
    case NodeType::kSpecial: return EntryType::kOther;
  }
  return EntryType::kOther;
}

// Where a path leads.
struct Lookup {
  FsError error = FsError::kOk;  // the folder that would hold the entry cannot be reached
  std::shared_ptr<Node> parent;  // that folder; null for "/"
  std::string name;              // the entry's name in it
  std::shared_ptr<Node> node;    // the entry; null when missing
  std::string path;              // canonical path of the entry
};

}  // namespace

// Held through shared_ptr by the MemEnv and by every MemFile and MemDir, so files and folders left
// open keep a valid tree and mutex even after the MemEnv is destroyed.
struct MemEnv::State {
  mutable std::mutex mutex;
  std::shared_ptr<Node> root = MakeNode(NodeType::kDirectory, 0755);
  // Raised by OpenEntry and lowered once by MemFile::Close; openDirs is raised by the two OpenDir
  // methods and lowered in ~MemDir.
  size_t openFiles = 0;
  size_t openDirs = 0;
  std::map<std::string, StorageTraits> storage;  // by the folder they start at

  // Resolves path as the kernel does: links in the middle are always
  // followed, a final one only with followFinal; ".." is taken after links.
  Lookup Resolve(const std::string& path, bool followFinal, int depth = 0) const {
    Lookup out;
    // Each followed link recurses with depth + 1, so a loop such as /a -> /b, /b -> /a fails with
    // kIo instead of recursing without end.
    if (depth > kMaxLinkDepth) {
      out.error = FsError::kIo;
      return out;
    }
    // Only absolute paths resolve; a relative or empty path reads as not found.
    if (path.empty() || path[0] != '/') {
      out.error = FsError::kNotFound;
      return out;
    }
    // As with the kernel, a trailing slash demands a folder and makes a final link be followed; a
    // lone "/" does not count as one.
    bool trailingSlash = path.size() > 1 && path.back() == '/';
    std::vector<std::string> parts = SplitPath(path);
    // folders is the stack of folders walked, root first; names holds their canonical names and
    // stays one entry shorter.
    std::vector<std::shared_ptr<Node>> folders{root};
    std::vector<std::string> names;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      bool last = i + 1 == parts.size();
      if (part == "." || part == "..") {
        // ".." at the root stays at the root, so "/.." resolves to "/".
        if (part == ".." && folders.size() > 1) {
          folders.pop_back();
          names.pop_back();
        }
        continue;
      }
      const auto& children = folders.back()->children;
      auto it = children.find(part);
      std::shared_ptr<Node> child = it == children.end() ? nullptr : it->second;
      if (child && child->type == NodeType::kSymlink && (!last || followFinal || trailingSlash)) {
        // The rest of the path is appended to the link text and the result resolved afresh from
        // the top. Relative text is joined to the folder holding the link: "/a/l/c" with /a/l ->
        // "x" becomes "/a/x/c". target[0] is in range because MakeSymlink, the only place links
        // are made, refuses empty text.
        std::string next = child->target[0] == '/' ? child->target
                                                   : JoinPath(JoinNames(names), child->target);
        for (size_t j = i + 1; j < parts.size(); ++j) next = JoinPath(next, parts[j]);
        if (trailingSlash) next += "/";
        return Resolve(next, followFinal, depth + 1);
      }
      // A missing final entry still yields its parent and name with error kOk, which is how
      // callers learn where to create it.
      if (last) {
        out.parent = folders.back();
        out.name = part;
        out.node = child;
        names.push_back(part);
        out.path = JoinNames(names);
        // A trailing slash after an existing non-folder fails; after a missing entry it does not,
        // so "/new/" can still be created as a folder.
        if (trailingSlash && child && child->type != NodeType::kDirectory)
          out.error = FsError::kNotDirectory;
        return out;
      }
      // A missing folder in the middle gives kNotFound; a file or special entry in the middle
      // gives kNotDirectory.
      if (!child) {
        out.error = FsError::kNotFound;
        return out;
      }
      if (child->type != NodeType::kDirectory) {
        out.error = FsError::kNotDirectory;
        return out;
      }
      folders.push_back(child);
      names.push_back(part);
    }
    // The path ends at a folder already walked into ("/", "/a/.", "/a/b/..").
    out.node = folders.back();
    // For "/" the parent is null and the name empty, which the move and removal operations treat
    // as the root. "/a/b/.." yields node a, parent root and path "/a"; b must still exist and be a
    // folder.
    out.parent = folders.size() > 1 ? folders[folders.size() - 2] : nullptr;
    out.name = names.empty() ? "" : names.back();
    out.path = JoinNames(names);
    return out;
  }

  // Adds a new entry where path leads; false when it exists or cannot be placed.
  bool AddEntry(const std::string& path, std::shared_ptr<Node> node) {
    // The final link is not followed, so an existing link at path counts as taken and the call
    // fails instead of creating through it.
    if (!PathFits(path)) return false;
    Lookup at = Resolve(path, false);
    // A folder taken out of the tree still has its Node alive through any open MemDir; the removed
    // flag stops new entries from landing there.
    if (at.error != FsError::kOk || at.node || !at.parent || at.parent->removed) return false;
    at.parent->children[at.name] = std::move(node);
    return true;
  }
};

namespace {

class MemFile : public File {
 public:
  // The opener has already taken the node's lock and raised openFiles; Close undoes both.
  MemFile(std::shared_ptr<MemEnv::State> state, std::shared_ptr<Node> node, Access access,
          Share lock)
      : state_(std::move(state)), node_(std::move(node)), access_(access), lock_(lock) {}
  // Closing here makes a forgotten Close still release the lock and the count.
  ~MemFile() override { Close(); }

  bool Read(void* buf, size_t n, size_t* got) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    *got = 0;
    if (!open_ || access_ == Access::kWrite) return Failed(FsError::kIo);  // EBADF
    const std::string& data = node_->data;
    // At or past the end a read returns 0 bytes and succeeds, which callers take as end of file.
    if (position_ < data.size()) {
      *got = static_cast<size_t>(std::min<uint64_t>(n, data.size() - position_));
      std::memcpy(buf, data.data() + position_, *got);
      position_ += *got;
    }
    return true;
  }

  bool Write(const void* buf, size_t n, size_t* written) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    *written = 0;
    if (!open_ || access_ == Access::kRead) return Failed(FsError::kIo);  // EBADF
    if (n == 0) return true;
    // The position is tested first so the subtraction cannot wrap. A write that would end past
    // kMaxFileSize fails with kNoSpace and writes nothing.
    if (position_ > kMaxFileSize || n > kMaxFileSize - position_) return Failed(FsError::kNoSpace);
    std::string& data = node_->data;
    // After a seek past the end, resize fills the gap with zero bytes: with size 4, position 10
    // and n 2 the file grows to 12, bytes 4 to 9 being zero.
    if (position_ + n > data.size()) data.resize(static_cast<size_t>(position_ + n));
    std::memcpy(data.data() + position_, buf, n);
    position_ += n;
    *written = n;
    return true;
  }

  bool Seek(uint64_t offset) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (!open_) return Failed(FsError::kIo);
    // Any offset is accepted, even past the end; reads there return nothing and writes fill the
    // gap.
    position_ = offset;
    return true;
  }

  bool Size(uint64_t* size) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (!open_) return Failed(FsError::kIo);
    *size = node_->data.size();
    return true;
  }

  bool Sync() override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    // Data lives only in memory, so a flush has nothing to do beyond checking the file is still
    // open.
    return open_ || Failed(FsError::kIo);
  }

  // One file system: everything in the Env.
  uint64_t FileSystemId() override { return 1; }
  // The whole Env counts as one file system, so a file-system flush equals a file flush.
  bool SyncFileSystem() override { return Sync(); }

  bool Close() override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    // A second Close returns true and leaves the counters alone, so an explicit Close followed by
    // the destructor counts once.
    if (!open_) return true;
    open_ = false;
    // Releases exactly the lock TakeLock took for this sharing; kShareAll took none.
    if (lock_ == Share::kExclusive) node_->exclusiveLock = false;
    if (lock_ == Share::kShareRead) --node_->sharedLocks;
    --state_->openFiles;
    return true;
  }

  FsError LastError() const override { return lastError_; }

 private:
  bool Failed(FsError error) {
    lastError_ = error;
    return false;
  }

  std::shared_ptr<MemEnv::State> state_;
  std::shared_ptr<Node> node_;  // kept alive when the entry is deleted meanwhile
  Access access_;
  Share lock_;
  uint64_t position_ = 0;
  bool open_ = true;
  FsError lastError_ = FsError::kOk;
};

// The lock an open with that sharing takes; false when another holder refuses it.
bool TakeLock(Node& node, Share share) {
  // kExclusive needs no holder of either kind, and kShareRead only refuses an exclusive holder.
  // kShareAll is never refused: while a file is held exclusively, a kShareRead open fails with
  // kBusy but a kShareAll open succeeds.
  switch (share) {
    case Share::kExclusive:
      if (node.exclusiveLock || node.sharedLocks > 0) return false;
      node.exclusiveLock = true;
      return true;
    case Share::kShareRead:
      if (node.exclusiveLock) return false;
      ++node.sharedLocks;
      return true;
    case Share::kShareAll: return true;
  }
  return false;
}

// Any access other than pure kWrite reads, and any other than pure kRead writes.
bool Reads(Access access) { return access != Access::kWrite; }
bool Writes(Access access) { return access != Access::kRead; }

// True when target lies strictly inside folder (both canonical).
bool IsBelow(const std::string& target, const std::string& folder) {
  // "/a/b" is below "/a", but "/ab" and "/a" itself are not; below "/" is every path other than
  // "/".
  if (folder == "/") return target != "/";
  return target.size() > folder.size() && target.compare(0, folder.size(), folder) == 0 &&
         target[folder.size()] == '/';
}

// The entry called name in folder, as a Dir sees it: no link is followed.
Lookup Child(const std::shared_ptr<Node>& folder, const std::string& folderPath, const std::string& name) {
  // The name itself is not checked here; MemDir::Find passes it through CheckEntryName first.
  // error is left kOk.
  Lookup at;
  at.parent = folder;
  at.name = name;
  auto it = folder->children.find(name);
  if (it != folder->children.end()) at.node = it->second;
  at.path = JoinPath(folderPath, name);
  return at;
}

// The operations below act on an entry already looked up, for the path and
// the Dir interfaces alike; the caller holds the state's mutex.

// at.node is the file itself (no link), or null for a file to create.
std::unique_ptr<File> OpenEntry(const std::shared_ptr<MemEnv::State>& state, Lookup at,
                                const OpenOptions& options, FsError* error) {
  bool created = false;
  // A missing entry is created unless the open only accepts existing files or the folder is gone.
  // For example, a MemDir still open on a removed folder gets kNotFound.
  if (!at.node) {
    if (options.disposition == Disposition::kOpenExisting) return Refuse(error, FsError::kNotFound);
    if (!at.parent || at.parent->removed) return Refuse(error, FsError::kNotFound);
    at.node = MakeNode(NodeType::kFile, options.createMode);
    at.parent->children[at.name] = at.node;
    created = true;
  }
  Node& node = *at.node;
  // Folders, links and special entries reach this point only as refusals; the Env and Dir callers
  // have already dealt with links.
  if (node.type == NodeType::kDirectory) return Refuse(error, FsError::kIsDirectory);
  if (node.type != NodeType::kFile) return Refuse(error, FsError::kAccessDenied);
  // Permissions are checked on existing files only, as open(2) does.
  if (!created && ((Writes(options.access) && !(node.mode & S_IWUSR)) ||
                   (Reads(options.access) && !(node.mode & S_IRUSR))))
    return Refuse(error, FsError::kAccessDenied);
  // The lock is taken before truncation, so an open refused with kBusy leaves the data untouched.
  if (!TakeLock(node, options.share)) return Refuse(error, FsError::kBusy);
  // Truncates existing contents; a newly created file is already empty.
  if (options.disposition == Disposition::kCreateAlways) node.data.clear();
  ++state->openFiles;
  SetError(error, FsError::kOk);
  return std::make_unique<MemFile>(state, at.node, options.access, options.share);
}

// Sizes are reported only for files; every other kind reads as 0.
void FillInfo(const Node& node, EntryInfo* info) {
  info->type = TypeOf(node);
  info->size = node.type == NodeType::kFile ? node.data.size() : 0;
}

// A writable file named "data" gets kAttrArchive. A writable ".data" gets only kAttrHidden,
// because archive is added only when no other bit is set. A read-only ".data" gets kAttrHidden and
// kAttrReadOnly.
uint32_t AttributesOf(const Node& node, const std::string& name) {
  uint32_t bits = 0;
  if (!name.empty() && name[0] == '.') bits |= kAttrHidden;
  if (node.type == NodeType::kDirectory) {
    bits |= kAttrDirectory;
  } else if (node.type == NodeType::kSymlink) {
    bits |= kAttrReparsePoint;
  } else {
    if (!(node.mode & S_IWUSR)) bits |= kAttrReadOnly;
    if (bits == 0) bits = kAttrArchive;
  }
  return bits;
}

void ApplyAttributes(Node& node, uint32_t attributes) {
  if (node.type == NodeType::kSymlink) return;  // a link has no permissions of its own
  // Setting read-only clears all three write bits, while clearing it restores only the owner's:
  // 0664 becomes 0444, then 0644.
  node.mode = (attributes & kAttrReadOnly) ? node.mode & ~uint32_t{S_IWUSR | S_IWGRP | S_IWOTH}
                                           : node.mode | S_IWUSR;
}

// Appends without clearing, so both callers clear entries first.
void ListEntries(const Node& folder, std::vector<DirEntry>* entries) {
  for (const auto& [name, child] : folder.children) {
    DirEntry entry;
    entry.name = name;
    entry.type = TypeOf(*child);
    entry.size = child->type == NodeType::kFile ? child->data.size() : 0;
    entries->push_back(std::move(entry));
  }
}

// Moves source to target; with replace, an existing file (or empty folder of
// the same kind) at target is replaced.
bool MoveEntry(const Lookup& source, const Lookup& target, bool replace, FsError* error) {
  // Checks run in a fixed order: missing source, then the root on either side, then an occupied
  // target without replace, then the same entry on both sides.
  if (!source.node) return Fail(error, FsError::kNotFound);
  if (!source.parent || !target.parent) return Fail(error, FsError::kIo);  // "/" cannot move
  if (target.node && !replace) return Fail(error, FsError::kExists);
  // Replace of a name onto itself succeeds without change; MemEnv::Rename of the same path fails
  // earlier with kExists.
  if (target.node == source.node) {  // both name the same entry: nothing to do
    SetError(error, FsError::kOk);
    return true;
  }
  bool sourceIsFolder = source.node->type == NodeType::kDirectory;
  // A folder cannot move into its own subtree, e.g. "/a" to "/a/b".
  if (sourceIsFolder && IsBelow(target.path, source.path)) return Fail(error, FsError::kIo);
  if (target.parent->removed) return Fail(error, FsError::kNotFound);
  if (target.node) {
    bool targetIsFolder = target.node->type == NodeType::kDirectory;
    if (sourceIsFolder && !targetIsFolder) return Fail(error, FsError::kNotDirectory);
    if (!sourceIsFolder && targetIsFolder) return Fail(error, FsError::kIsDirectory);
    if (targetIsFolder && !target.node->children.empty()) return Fail(error, FsError::kNotEmpty);
    // The replaced empty folder is marked removed, so a MemDir still open on it cannot create
    // entries that nobody could reach.
    if (targetIsFolder) target.node->removed = true;
  }
  // The local shared_ptr keeps the node alive between the erase and the insert, even when source
  // and target share a parent.
  std::shared_ptr<Node> moving = source.node;
  source.parent->children.erase(source.name);
  target.parent->children[target.name] = std::move(moving);
  SetError(error, FsError::kOk);
  return true;
}

bool DeleteEntry(const Lookup& at, FsError* error) {
  if (!at.node) return Fail(error, FsError::kNotFound);
  // Folders are refused, and the root, a folder, stops here before its null parent is used; links
  // and special entries are deleted as entries themselves.
  if (at.node->type == NodeType::kDirectory) return Fail(error, FsError::kIsDirectory);
  at.parent->children.erase(at.name);
  SetError(error, FsError::kOk);
  return true;
}

bool CreateDirEntry(const Lookup& at, uint32_t mode, FsError* error) {
  // An existing entry of any kind, a link included, gives kExists; a null parent only occurs for
  // the root, which already exists.
  if (at.node) return Fail(error, FsError::kExists);
  if (!at.parent || at.parent->removed) return Fail(error, FsError::kNotFound);
  at.parent->children[at.name] = MakeNode(NodeType::kDirectory, mode);
  SetError(error, FsError::kOk);
  return true;
}

bool RemoveDirEntry(const Lookup& at, FsError* error) {
  if (!at.node) return Fail(error, FsError::kNotFound);
  if (at.node->type != NodeType::kDirectory) return Fail(error, FsError::kNotDirectory);
  // The root has no parent to take it out of, so it reads as an I/O error.
  if (!at.parent) return Fail(error, FsError::kIo);  // "/" is busy
  if (!at.node->children.empty()) return Fail(error, FsError::kNotEmpty);
  // Marked removed so that MemDirs open on it, whose Node lives on, refuse to create entries.
  at.node->removed = true;
  at.parent->children.erase(at.name);
  SetError(error, FsError::kOk);
  return true;
}

// Folder handle whose operations take single entry names, checked by CheckEntryName and never
// followed as links. It keeps its Node, so it goes on working after the folder is moved or
// removed.
class MemDir : public Dir {
 public:
  MemDir(std::shared_ptr<MemEnv::State> state, std::shared_ptr<Node> node, std::string path)
      : state_(std::move(state)), node_(std::move(node)), path_(std::move(path)) {}
  // Lowers the count that the OpenDir method creating this object raised.
  ~MemDir() override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    --state_->openDirs;
  }

  const std::string& path() const override { return path_; }

  bool List(std::vector<DirEntry>* entries) override {
    // Entries come out in name order, with the types and sizes of the moment of the call.
    entries->clear();
    std::lock_guard<std::mutex> guard(state_->mutex);
    ListEntries(*node_, entries);
    return true;
  }

  // Links are not followed, so a link reports itself as kSymlink with size 0.
  bool Stat(const std::string& name, EntryInfo* info) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    Lookup at;
    if (!Find(name, &at, nullptr) || !at.node) return false;
    FillInfo(*at.node, info);
    return true;
  }

  bool GetAttributes(const std::string& name, uint32_t* attributes) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    Lookup at;
    if (!Find(name, &at, nullptr) || !at.node) return false;
    *attributes = AttributesOf(*at.node, name);
    return true;
  }

  bool SetAttributes(const std::string& name, uint32_t attributes) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    Lookup at;
    if (!Find(name, &at, nullptr) || !at.node) return false;
    ApplyAttributes(*at.node, attributes);
    return true;
  }

  std::unique_ptr<Dir> OpenDir(const std::string& name, FsError* error) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    Lookup at;
    if (!Find(name, &at, error)) return nullptr;
    // Refusal order: missing, then link (kIsLink), then any other non-folder.
    FsError refusal = !at.node                                    ? FsError::kNotFound
                      : at.node->type == NodeType::kSymlink       ? FsError::kIsLink
                      : at.node->type != NodeType::kDirectory     ? FsError::kNotDirectory
                                                                  : FsError::kOk;
    if (refusal != FsError::kOk) return Refuse(error, refusal);
    ++state_->openDirs;
    SetError(error, FsError::kOk);
    return std::make_unique<MemDir>(state_, at.node, at.path);
  }

  std::unique_ptr<File> Open(const std::string& name, const OpenOptions& options, FsError* error) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    Lookup at;
    if (!Find(name, &at, error)) return nullptr;
    // kCreateNew is checked before the link test, so an existing link name gives kExists, not
    // kIsLink.
    if (options.disposition == Disposition::kCreateNew && at.node) return Refuse(error, FsError::kExists);
    // Through a Dir, links are refused whatever options.followLinks says.
    if (at.node && at.node->type == NodeType::kSymlink) return Refuse(error, FsError::kIsLink);
    return OpenEntry(state_, at, options, error);
  }

  bool Rename(const std::string& from, const std::string& to, FsError* error) override {
    return Move(from, to, false, error);
  }

  bool Replace(const std::string& from, const std::string& to, FsError* error) override {
    return Move(from, to, true, error);
  }

  bool DeleteFile(const std::string& name, FsError* error) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    Lookup at;
    return Find(name, &at, error) && DeleteEntry(at, error);
  }

  bool CreateDir(const std::string& name, uint32_t mode, FsError* error) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    Lookup at;
    return Find(name, &at, error) && CreateDirEntry(at, mode, error);
  }

  bool RemoveDir(const std::string& name, FsError* error) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    Lookup at;
    return Find(name, &at, error) && RemoveDirEntry(at, error);
  }

  bool Sync() override { return true; }

 private:
  // Looks name up in this folder; false (with *error) for a name a Dir refuses.
  bool Find(const std::string& name, Lookup* at, FsError* error) const {
    FsError check = CheckEntryName(name);
    if (check != FsError::kOk) return Fail(error, check);
    *at = Child(node_, path_, name);
    return true;
  }

  bool Move(const std::string& from, const std::string& to, bool replace, FsError* error) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    Lookup source, target;
    // Both names are looked up in this folder, so a move through a Dir never leaves it.
    return Find(from, &source, error) && Find(to, &target, error) &&
           MoveEntry(source, target, replace, error);
  }

  std::shared_ptr<MemEnv::State> state_;
  std::shared_ptr<Node> node_;  // kept alive when the folder is removed meanwhile
  std::string path_;
};

}  // namespace

MemEnv::MemEnv() : state_(std::make_shared<State>()) {}

MemEnv::~MemEnv() = default;

bool MemEnv::MakeSymlink(const std::string& path, const std::string& target) {
  // The link text is stored as given and never checked; only empty text is refused, which Resolve
  // relies on.
  if (target.empty()) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  auto node = MakeNode(NodeType::kSymlink, 0777);
  node->target = target;
  return state_->AddEntry(path, std::move(node));
}

bool MemEnv::MakeSpecial(const std::string& path) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->AddEntry(path, MakeNode(NodeType::kSpecial, 0644));
}

// Follows a final link and writes into its target, replacing the whole contents; mode applies only
// to a file it creates. Locks and mode bits are not consulted.
bool MemEnv::WriteFile(const std::string& path, const std::string& data, uint32_t mode) {
  if (!PathFits(path) || data.size() > kMaxFileSize) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, true);
  // A null parent means the path is "/", which cannot hold data.
  if (at.error != FsError::kOk || !at.parent) return false;
  if (!at.node) {
    at.node = MakeNode(NodeType::kFile, mode);
    at.parent->children[at.name] = at.node;
  }
  if (at.node->type != NodeType::kFile) return false;
  at.node->data = data;
  return true;
}

bool MemEnv::ReadFile(const std::string& path, std::string* data) {
  if (!PathFits(path)) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, true);
  if (at.error != FsError::kOk || !at.node || at.node->type != NodeType::kFile) return false;
  *data = at.node->data;
  return true;
}

bool MemEnv::MakeDirs(const std::string& path) {
  // Creates each missing prefix in turn: "/a/b/c" resolves "/a", then "/a/b", then "/a/b/c". Links
  // to folders along the way are followed and count as folders; a file at any prefix fails the
  // call.
  if (!PathFits(path) || path.empty() || path[0] != '/') return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  std::string prefix;
  for (const std::string& part : SplitPath(path)) {
    prefix += "/" + part;
    Lookup at = state_->Resolve(prefix, true);
    if (at.error != FsError::kOk) return false;
    if (!at.node) {
      if (!at.parent) return false;
      at.node = MakeNode(NodeType::kDirectory, 0755);
      at.parent->children[at.name] = at.node;
    }
    if (at.node->type != NodeType::kDirectory) return false;
  }
  return true;
}

size_t MemEnv::OpenFileCount() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->openFiles;
}

size_t MemEnv::OpenDirCount() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->openDirs;
}

std::unique_ptr<File> MemEnv::Open(const std::string& path, const OpenOptions& options,
                                   FsError* error) {
  if (!PathFits(path)) return Refuse(error, FsError::kNameTooLong);
  std::lock_guard<std::mutex> guard(state_->mutex);
  // The first look-up keeps a final link as itself, so kCreateNew and followLinks can act on the
  // link rather than on where it points.
  Lookup at = state_->Resolve(path, false);
  if (at.error != FsError::kOk) return Refuse(error, at.error);
  // Creating a new file never follows a final link: the link itself exists.
  if (options.disposition == Disposition::kCreateNew && at.node) return Refuse(error, FsError::kExists);
  if (at.node && at.node->type == NodeType::kSymlink) {
    if (!options.followLinks) return Refuse(error, FsError::kIsLink);
    // A dangling link resolves to a missing node with a parent, so OpenEntry creates the link's
    // target unless the open only accepts existing files.
    at = state_->Resolve(path, true);
    if (at.error != FsError::kOk) return Refuse(error, at.error);
  }
  return OpenEntry(state_, at, options, error);
}

std::unique_ptr<Dir> MemEnv::OpenDir(const std::string& path, FsError* error) {
  if (!PathFits(path)) return Refuse(error, FsError::kNameTooLong);
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, false);
  if (at.error != FsError::kOk) return Refuse(error, at.error);
  if (!at.node) return Refuse(error, FsError::kNotFound);
  if (at.node->type == NodeType::kSymlink) return Refuse(error, FsError::kIsLink);
  if (at.node->type != NodeType::kDirectory) return Refuse(error, FsError::kNotDirectory);
  ++state_->openDirs;
  SetError(error, FsError::kOk);
  // The handle keeps the path as the caller spelt it, not the canonical form.
  return std::make_unique<MemDir>(state_, at.node, path);
}

bool MemEnv::Stat(const std::string& path, EntryInfo* info) {
  if (!PathFits(path)) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  // A final link is not followed, so Stat, GetAttributes and SetAttributes act on the link itself;
  // ApplyAttributes then leaves a link unchanged.
  Lookup at = state_->Resolve(path, false);
  if (at.error != FsError::kOk || !at.node) return false;
  FillInfo(*at.node, info);
  return true;
}

bool MemEnv::GetAttributes(const std::string& path, uint32_t* attributes) {
  if (!PathFits(path)) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, false);
  if (at.error != FsError::kOk || !at.node) return false;
  *attributes = AttributesOf(*at.node, BaseName(path));
  return true;
}

bool MemEnv::SetAttributes(const std::string& path, uint32_t attributes) {
  if (!PathFits(path)) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, false);
  if (at.error != FsError::kOk || !at.node) return false;
  ApplyAttributes(*at.node, attributes);
  return true;
}

bool MemEnv::ListDir(const std::string& path, std::vector<DirEntry>* entries) {
  entries->clear();
  if (!PathFits(path)) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, false);
  if (at.error != FsError::kOk || !at.node || at.node->type != NodeType::kDirectory) return false;
  ListEntries(*at.node, entries);
  return true;
}

bool MemEnv::Rename(const std::string& from, const std::string& to, FsError* error) {
  if (!PathFits(from) || !PathFits(to)) return Fail(error, FsError::kNameTooLong);
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup source = state_->Resolve(from, false);
  Lookup target = state_->Resolve(to, false);
  // An occupied target is reported before anything else except a failed source look-up: kExists
  // when the source exists, kNotFound when it does not.
  if (target.error == FsError::kOk && target.node) {
    return Fail(error, source.error != FsError::kOk ? source.error
                       : source.node                ? FsError::kExists
                                                    : FsError::kNotFound);
  }
  if (source.error != FsError::kOk) return Fail(error, source.error);
  if (target.error != FsError::kOk) return Fail(error, target.error);
  return MoveEntry(source, target, false, error);
}

bool MemEnv::Replace(const std::string& from, const std::string& to, FsError* error) {
  if (!PathFits(from) || !PathFits(to)) return Fail(error, FsError::kNameTooLong);
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup source = state_->Resolve(from, false);
  if (source.error != FsError::kOk) return Fail(error, source.error);
  // The source is resolved first, so its error wins over the target's.
  Lookup target = state_->Resolve(to, false);
  if (target.error != FsError::kOk) return Fail(error, target.error);
  return MoveEntry(source, target, true, error);
}

bool MemEnv::DeleteFile(const std::string& path, FsError* error) {
  if (!PathFits(path)) return Fail(error, FsError::kNameTooLong);
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, false);
  if (at.error != FsError::kOk) return Fail(error, at.error);
  return DeleteEntry(at, error);
}

bool MemEnv::CreateDir(const std::string& path, uint32_t mode, FsError* error) {
  if (!PathFits(path)) return Fail(error, FsError::kNameTooLong);
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, false);
  // The existence check comes before the look-up error: "/f/" with /f a file reports kExists
  // rather than kNotDirectory.
  if (at.node) return Fail(error, FsError::kExists);
  if (at.error != FsError::kOk) return Fail(error, at.error);
  return CreateDirEntry(at, mode, error);
}

bool MemEnv::RemoveDir(const std::string& path, FsError* error) {
  if (!PathFits(path)) return Fail(error, FsError::kNameTooLong);
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, false);
  if (at.error != FsError::kOk) return Fail(error, at.error);
  return RemoveDirEntry(at, error);
}

bool MemEnv::SyncDir(const std::string& path) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // True only for an existing folder, after following links; nothing is flushed.
  Lookup at = state_->Resolve(path, true);
  return at.error == FsError::kOk && at.node && at.node->type == NodeType::kDirectory;
}

std::string MemEnv::LongForm(const std::string& path) {
  if (path.empty() || !PathFits(path)) return "";
  std::lock_guard<std::mutex> guard(state_->mutex);
  // Gives the canonical path with every link and "." or ".." resolved: "/a/./b/../c" becomes
  // "/a/c" when that exists. Any failure gives "".
  Lookup at = state_->Resolve(path, true);
  if (at.error != FsError::kOk || !at.node) return "";
  return at.path;
}

void MemEnv::SetStorageTraits(const std::string& folder, const StorageTraits& traits) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->storage[folder] = traits;
}

StorageTraits MemEnv::GetStorageTraits(const std::string& path) {
  if (!PathFits(path)) return {};
  std::lock_guard<std::mutex> guard(state_->mutex);
  Lookup at = state_->Resolve(path, false);
  if (at.error != FsError::kOk || !at.node) return {};
  // A link is judged by the folder that holds it, as ParentPath of its canonical path, not by
  // where it points.
  const std::string place = at.node->type == NodeType::kSymlink ? ParentPath(at.path) : at.path;
  const StorageTraits* found = nullptr;
  size_t deepest = 0;
  for (const auto& [folder, traits] : state_->storage) {
    // The deepest registered folder that holds the place wins. With traits at "/" and "/mnt",
    // "/mnt/x" gets those of "/mnt", while "/mntx" only matches "/", because the prefix test
    // includes the slash.
    const bool holds = folder == "/" || place == folder || place.rfind(folder + "/", 0) == 0;
    if (holds && (!found || folder.size() > deepest)) {
      found = &traits;
      deepest = folder.size();
    }
  }
  return found ? *found : StorageTraits{};
}

}  // namespace nv
