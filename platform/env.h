// The operating-system services the engine uses for files and folders.
//
// Everything above this layer reaches the file system only through an Env, so
// tests can hand in an in-memory fake or a wrapper that injects faults (both
// in tests/support), and a Windows build can supply its own implementation.
// Paths are native UTF-8 strings with '/' as separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nv {

// Attribute bits in the classic attribute-word layout. On POSIX: a folder has
// kAttrDirectory; a file whose owner-write bit is clear has kAttrReadOnly; a
// name starting with '.' has kAttrHidden; any other regular file has kAttrArchive.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
  kAttrReparsePoint = 0x400,  // a symbolic link
};

// System limits for names and paths; longer ones fail, they are never truncated.
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxPathBytes = 4095;

enum class FsError {
  kOk,
  kNotFound,
  kExists,
  kAccessDenied,
  kBusy,  // another holder's lock refuses the requested sharing
  kNoSpace,
  kNameTooLong,
  kNotEmpty,
  kIsDirectory,
  kNotDirectory,
  kIsLink,  // a symbolic link stands where a file or folder was expected
  kIo,
};

// What a directory entry is, seen without following symbolic links.
enum class EntryType { kFile, kDirectory, kSymlink, kOther };

struct EntryInfo {
  EntryType type = EntryType::kOther;
  uint64_t size = 0;  // regular files only
};

struct DirEntry {
  std::string name;
  EntryType type = EntryType::kOther;
  uint64_t size = 0;
};

// The medium under a file system, as its block device reports it.
enum class StorageMedium { kUnknown, kRotational, kSolidState };

// How a file system stores changed data.
enum class FileSystemKind {
  kUnknown,
  kInPlace,        // over the blocks that held it (ext4, XFS, FAT, ...)
  kCopyOnWrite,    // in new blocks; the old ones stay for snapshots (btrfs, ZFS, bcachefs)
  kLogStructured,  // appended to a log that is cleaned later (F2FS, NILFS2)
  kOverlay,        // in an upper layer; the lower layers are never written
};

// What holds an entry's data, as far as the system tells.
struct StorageTraits {
  StorageMedium medium = StorageMedium::kUnknown;
  FileSystemKind kind = FileSystemKind::kUnknown;
  std::string fileSystem;  // the type's name ("ext4", "btrfs"); "" when unknown

  bool operator==(const StorageTraits&) const = default;
};

enum class Access { kRead, kWrite, kReadWrite };

enum class Disposition {
  kOpenExisting,  // fail when missing
  kCreateNew,     // fail when present
  kCreateAlways,  // create or truncate
  kOpenAlways,    // open or create, never truncate
};

// Sharing is advisory: kExclusive takes an exclusive lock without waiting and
// fails with kBusy when anyone else holds one; kShareRead takes a shared lock;
// kShareAll takes none. Programs that take no lock are not detected.
enum class Share { kExclusive, kShareRead, kShareAll };

struct OpenOptions {
  Access access = Access::kRead;
  Disposition disposition = Disposition::kOpenExisting;
  Share share = Share::kShareRead;
  uint32_t createMode = 0644;  // permission bits of a newly created file
  bool followLinks = true;     // false: a final symbolic link fails to open (kIsLink)
};

// An open regular file with one current position. Not thread-safe. Open()
// refuses folders, FIFOs, sockets and devices, so a job never blocks on them.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at the current position; *got is 0 at the end.
  virtual bool Read(void* buf, size_t n, size_t* got) = 0;
  // Writes n bytes at the current position; *written < n means a short write.
  virtual bool Write(const void* buf, size_t n, size_t* written) = 0;
  virtual bool Seek(uint64_t offset) = 0;
  virtual bool Size(uint64_t* size) = 0;
  // Forces written data to the medium.
  virtual bool Sync() = 0;
  // Identifies the file system the file lies on: one SyncFileSystem of a
  // file flushes every file with the same id. 0 when it cannot be told.
  virtual uint64_t FileSystemId() = 0;
  // Forces everything written to the file's file system to the medium, this
  // file's data and every other file's, as Sync on each would. Fails when
  // any of it could not be written back since this file was opened (so
  // flushing files together through the one opened first covers them all),
  // possibly for another program's data: a caller treats every file it
  // covers as unflushed then.
  virtual bool SyncFileSystem() = 0;
  // Releases the file; a later call does nothing. The destructor closes too.
  virtual bool Close() = 0;
  // Why the last call that failed did (kNoSpace for a full disk, ...).
  virtual FsError LastError() const = 0;
};

// A folder opened once and then used by entry name, so that a job working in
// it cannot be led elsewhere: it stays the same folder when its path is
// renamed or replaced by a symbolic link meanwhile, and no operation follows
// a link in the name it is given. A name is one entry: "" , ".", ".." and
// names holding '/' fail with kNotFound, names over kMaxNameBytes with
// kNameTooLong. In a folder that was removed, nothing can be created.
// Not thread-safe; several Dirs may be used at once.
class Dir {
 public:
  virtual ~Dir() = default;

  // The path the folder was opened with, for messages; it may be out of date.
  virtual const std::string& path() const = 0;

  // Entries other than "." and "..", in the order the system lists them.
  virtual bool List(std::vector<DirEntry>* entries) = 0;
  virtual bool Stat(const std::string& name, EntryInfo* info) = 0;
  virtual bool GetAttributes(const std::string& name, uint32_t* attributes) = 0;
  // As Env::SetAttributes; a link is left as it is (and true is returned).
  virtual bool SetAttributes(const std::string& name, uint32_t attributes) = 0;

  // A sub-folder; fails with kIsLink for a symbolic link, kNotDirectory for
  // any other entry that is not a folder.
  virtual std::unique_ptr<Dir> OpenDir(const std::string& name, FsError* error) = 0;
  // As Env::Open, except that a symbolic link under name always fails with
  // kIsLink (options.followLinks is not looked at).
  virtual std::unique_ptr<File> Open(const std::string& name, const OpenOptions& options,
                                     FsError* error) = 0;

  // Within this folder; as the Env operations of the same names.
  virtual bool Rename(const std::string& from, const std::string& to, FsError* error) = 0;
  virtual bool Replace(const std::string& from, const std::string& to, FsError* error) = 0;
  virtual bool DeleteFile(const std::string& name, FsError* error) = 0;
  virtual bool CreateDir(const std::string& name, uint32_t mode, FsError* error) = 0;
  virtual bool RemoveDir(const std::string& name, FsError* error) = 0;
  // Forces the folder's entries (new names, renames) to the medium.
  virtual bool Sync() = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The real file system of this machine; never null, never deleted.
  static Env* Default();

  virtual std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options,
                                     FsError* error) = 0;
  // Opens the folder at path for work by entry name. A final symbolic link
  // fails with kIsLink; links earlier in the path are followed, as given.
  virtual std::unique_ptr<Dir> OpenDir(const std::string& path, FsError* error) = 0;

  // Looks the entry itself up, without following a final symbolic link.
  virtual bool Stat(const std::string& path, EntryInfo* info) = 0;
  virtual bool GetAttributes(const std::string& path, uint32_t* attributes) = 0;
  // Only kAttrReadOnly is applied: clearing it restores the owner's write
  // permission, setting it removes every write permission.
  virtual bool SetAttributes(const std::string& path, uint32_t attributes) = 0;

  // Entries other than "." and "..", in the order the system lists them.
  virtual bool ListDir(const std::string& path, std::vector<DirEntry>* entries) = 0;

  // Moves an entry; fails with kExists rather than replace an existing target.
  virtual bool Rename(const std::string& from, const std::string& to, FsError* error) = 0;
  // Moves an entry over an existing file (atomic replace).
  virtual bool Replace(const std::string& from, const std::string& to, FsError* error) = 0;
  // Removes a file, a symbolic link or a special entry (never a folder).
  virtual bool DeleteFile(const std::string& path, FsError* error) = 0;
  virtual bool CreateDir(const std::string& path, uint32_t mode, FsError* error) = 0;
  virtual bool RemoveDir(const std::string& path, FsError* error) = 0;
  // Forces a folder's entries (new names, renames) to the medium.
  virtual bool SyncDir(const std::string& path) = 0;

  // The canonical absolute path with links resolved, or "" when it does not exist.
  virtual std::string LongForm(const std::string& path) = 0;

  // The storage that holds the entry at path: for a symbolic link, that of
  // the folder holding the link, since only the link itself is ever changed.
  // All unknown when the path does not exist or the system does not say.
  virtual StorageTraits GetStorageTraits(const std::string& path) = 0;
};

// Text of an FsError, for messages.
const char* FsErrorText(FsError error);

// Folder part of a path ("/a/b" -> "/a", "/a" -> "/", "a" -> "").
std::string ParentPath(const std::string& path);
// Text after the last '/'.
std::string BaseName(const std::string& path);
// a + "/" + b, without doubling a trailing '/' of a.
std::string JoinPath(const std::string& a, const std::string& b);
// True when every component fits kMaxNameBytes and the whole fits kMaxPathBytes.
bool PathFits(const std::string& path);
// kOk when name is one entry name a Dir accepts, else the error it fails with.
FsError CheckEntryName(const std::string& name);

}  // namespace nv
