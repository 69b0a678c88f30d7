// Env on the POSIX system calls of Linux. Path operations resolve paths as
// the kernel does; Dir operations work relative to an open folder
// descriptor (the *at calls) and never follow a link in the name given.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/env.h"
#include "platform/storage.h"

namespace nv {
namespace {

FsError FromErrno(int err) {
  switch (err) {
    case ENOENT: return FsError::kNotFound;
    case EEXIST: return FsError::kExists;
    case EACCES:
    case EPERM:
    case EROFS: return FsError::kAccessDenied;
    case EWOULDBLOCK: return FsError::kBusy;
    case ENOSPC:
    case EDQUOT: return FsError::kNoSpace;
    case ENAMETOOLONG: return FsError::kNameTooLong;
    case ENOTEMPTY: return FsError::kNotEmpty;
    case EISDIR: return FsError::kIsDirectory;
    case ENOTDIR: return FsError::kNotDirectory;
    case ELOOP: return FsError::kIsLink;
    default: return FsError::kIo;
  }
}

void SetError(FsError* out, FsError value) {
  if (out) *out = value;
}

bool Fail(FsError* out) {
  SetError(out, FromErrno(errno));
  return false;
}

bool Succeed(FsError* out) {
  SetError(out, FsError::kOk);
  return true;
}

EntryType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::kFile;
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISLNK(mode)) return EntryType::kSymlink;
  return EntryType::kOther;
}

void FillInfo(const struct stat& st, EntryInfo* info) {
  info->type = TypeOf(st.st_mode);
  info->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

uint32_t AttributesOf(const struct stat& st, const std::string& name) {
  uint32_t bits = 0;
  if (!name.empty() && name[0] == '.') bits |= kAttrHidden;
  if (S_ISDIR(st.st_mode)) {
    bits |= kAttrDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    bits |= kAttrReparsePoint;
  } else {
    if (!(st.st_mode & S_IWUSR)) bits |= kAttrReadOnly;
    if (bits == 0) bits = kAttrArchive;
  }
  return bits;
}

mode_t ModeWithAttributes(mode_t mode, uint32_t attributes) {
  mode &= 07777;
  return (attributes & kAttrReadOnly) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
}

class PosixFile : public File {
 public:
  // fileSystem: FileSystemId's answer when the opener knows it (0: ask).
  PosixFile(int fd, uint64_t fileSystem) : fd_(fd), fileSystem_(fileSystem) {}
  ~PosixFile() override { Close(); }

  bool Read(void* buf, size_t n, size_t* got) override {
    *got = 0;
    auto* out = static_cast<char*>(buf);
    while (*got < n) {
      ssize_t r = ::read(fd_, out + *got, n - *got);
      if (r < 0) {
        if (errno == EINTR) continue;
        return Failed();
      }
      if (r == 0) break;
      *got += static_cast<size_t>(r);
    }
    return true;
  }

  bool Write(const void* buf, size_t n, size_t* written) override {
    *written = 0;
    const auto* in = static_cast<const char*>(buf);
    while (*written < n) {
      ssize_t w = ::write(fd_, in + *written, n - *written);
      if (w < 0) {
        if (errno == EINTR) continue;
        return Failed();
      }
      if (w == 0) {
        lastError_ = FsError::kNoSpace;
        return false;
      }
      *written += static_cast<size_t>(w);
    }
    return true;
  }

  bool Seek(uint64_t offset) override {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 || Failed();
  }

  bool Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Failed();
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  bool Sync() override { return ::fsync(fd_) == 0 || Failed(); }

  uint64_t FileSystemId() override {
    struct stat st;
    if (fileSystem_ == 0 && ::fstat(fd_, &st) == 0) fileSystem_ = static_cast<uint64_t>(st.st_dev) + 1;
    return fileSystem_;
  }

  // syncfs reports write-back errors met since the descriptor was opened
  // from Linux 5.8 on; where it is missing each file is flushed alone.
  bool SyncFileSystem() override {
    if (::syncfs(fd_) == 0) return true;
    if (errno == ENOSYS) return Sync();
    return Failed();
  }

  bool Close() override {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);  // also drops the advisory lock
    fd_ = -1;
    return rc == 0 || Failed();
  }

  FsError LastError() const override { return lastError_; }

 private:
  bool Failed() {
    lastError_ = FromErrno(errno);
    return false;
  }

  int fd_;
  uint64_t fileSystem_;
  FsError lastError_ = FsError::kOk;
};

// Opens path relative to dirfd (AT_FDCWD for a plain path) as Env::Open
// describes: regular files only, the lock taken before anything is truncated.
// dirSystem is the file system of dirfd's folder (0: unknown).
std::unique_ptr<File> OpenAt(int dirfd, const std::string& path, const OpenOptions& options,
                             bool followLinks, uint64_t dirSystem, FsError* error) {
  // A name created here with O_EXCL (which refuses links too) is a new
  // regular file in dirfd's folder: it needs neither the FIFO guard nor the
  // checks below, which a job creating thousands of files would pay for each.
  const bool created = options.disposition == Disposition::kCreateNew;
  int flags = O_CLOEXEC | (created ? 0 : O_NONBLOCK);
  switch (options.access) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
  }
  switch (options.disposition) {
    case Disposition::kOpenExisting: break;
    case Disposition::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case Disposition::kCreateAlways: flags |= O_CREAT; break;
    case Disposition::kOpenAlways: flags |= O_CREAT; break;
  }
  if (!followLinks) flags |= O_NOFOLLOW;
  int fd = ::openat(dirfd, path.c_str(), flags, options.createMode);
  if (fd < 0) {
    Fail(error);
    return nullptr;
  }
  auto file = std::make_unique<PosixFile>(fd, created ? dirSystem : 0);
  struct stat st {};
  if (!created) {
    if (::fstat(fd, &st) != 0) {
      Fail(error);
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      SetError(error, S_ISDIR(st.st_mode) ? FsError::kIsDirectory : FsError::kAccessDenied);
      return nullptr;
    }
    // O_NONBLOCK only guarded the open against FIFOs; regular-file I/O ignores it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (options.share != Share::kShareAll) {
    int op = (options.share == Share::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(fd, op) != 0) {
      Fail(error);
      return nullptr;
    }
  }
  // Truncate only once the lock is ours, so a refused open changes nothing.
  if (options.disposition == Disposition::kCreateAlways && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    Fail(error);
    return nullptr;
  }
  SetError(error, FsError::kOk);
  return file;
}

bool RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to, FsError* error) {
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return Succeed(error);
  if (errno != EINVAL && errno != ENOSYS) return Fail(error);
  // File systems without no-replace renames: check, then rename.
  struct stat st;
  if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    SetError(error, FsError::kExists);
    return false;
  }
  return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? Succeed(error) : Fail(error);
}

// Lists the folder open as fd through a descriptor of its own, so listings
// never share a position.
bool ListAt(int fd, std::vector<DirEntry>* entries) {
  entries->clear();
  int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return false;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return false;
  }
  while (struct dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    struct stat st;
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      EntryInfo info;
      FillInfo(st, &info);
      entry.type = info.type;
      entry.size = info.size;
    }
    entries->push_back(std::move(entry));
  }
  ::closedir(dir);
  return true;
}

// After a refused open of a folder, tells a link apart from other entries.
FsError FolderOpenError(int dirfd, const std::string& path) {
  int err = errno;
  struct stat st;
  if ((err == ENOTDIR || err == ELOOP) && ::fstatat(dirfd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return FsError::kIsLink;
  return FromErrno(err);
}

class PosixDir : public Dir {
 public:
  PosixDir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixDir() override { ::close(fd_); }

  const std::string& path() const override { return path_; }

  bool List(std::vector<DirEntry>* entries) override { return ListAt(fd_, entries); }

  bool Stat(const std::string& name, EntryInfo* info) override {
    struct stat st;
    if (!Valid(name, nullptr) || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    FillInfo(st, info);
    return true;
  }

  bool GetAttributes(const std::string& name, uint32_t* attributes) override {
    struct stat st;
    if (!Valid(name, nullptr) || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *attributes = AttributesOf(st, name);
    return true;
  }

  bool SetAttributes(const std::string& name, uint32_t attributes) override {
    struct stat st;
    if (!Valid(name, nullptr) || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;  // a link has no permissions of its own
    mode_t mode = ModeWithAttributes(st.st_mode, attributes);
    if (mode == (st.st_mode & 07777)) return true;
    // Through a descriptor opened without following links, so a link swapped
    // in meanwhile cannot pass the change on; chmod by name (which follows
    // links) only for entries we may not open, right after checking them.
    int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      bool ok = ::fchmod(fd, mode) == 0;
      ::close(fd);
      return ok;
    }
    if (errno == ELOOP) return true;
    return ::fchmodat(fd_, name.c_str(), mode, 0) == 0;
  }

  std::unique_ptr<Dir> OpenDir(const std::string& name, FsError* error) override {
    if (!Valid(name, error)) return nullptr;
    int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      SetError(error, FolderOpenError(fd_, name));
      return nullptr;
    }
    SetError(error, FsError::kOk);
    return std::make_unique<PosixDir>(fd, JoinPath(path_, name));
  }

  std::unique_ptr<File> Open(const std::string& name, const OpenOptions& options, FsError* error) override {
    if (!Valid(name, error)) return nullptr;
    return OpenAt(fd_, name, options, false, FileSystemOfFolder(), error);
  }

  bool Rename(const std::string& from, const std::string& to, FsError* error) override {
    return Valid(from, error) && Valid(to, error) && RenameAt(fd_, from, fd_, to, error);
  }

  bool Replace(const std::string& from, const std::string& to, FsError* error) override {
    if (!Valid(from, error) || !Valid(to, error)) return false;
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? Succeed(error) : Fail(error);
  }

  bool DeleteFile(const std::string& name, FsError* error) override {
    if (!Valid(name, error)) return false;
    return ::unlinkat(fd_, name.c_str(), 0) == 0 ? Succeed(error) : Fail(error);
  }

  bool CreateDir(const std::string& name, uint32_t mode, FsError* error) override {
    if (!Valid(name, error)) return false;
    return ::mkdirat(fd_, name.c_str(), mode) == 0 ? Succeed(error) : Fail(error);
  }

  bool RemoveDir(const std::string& name, FsError* error) override {
    if (!Valid(name, error)) return false;
    return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0 ? Succeed(error) : Fail(error);
  }

  bool Sync() override { return ::fsync(fd_) == 0; }

 private:
  static bool Valid(const std::string& name, FsError* error) {
    FsError check = CheckEntryName(name);
    if (check == FsError::kOk) return true;
    SetError(error, check);
    return false;
  }

  // The file system the folder lies on, as File::FileSystemId gives it,
  // asked once; files created in the folder lie on it too.
  uint64_t FileSystemOfFolder() {
    uint64_t known = fileSystem_.load(std::memory_order_relaxed);
    struct stat st;
    if (known == 0 && ::fstat(fd_, &st) == 0) {
      known = static_cast<uint64_t>(st.st_dev) + 1;
      fileSystem_.store(known, std::memory_order_relaxed);
    }
    return known;
  }

  int fd_;
  std::string path_;
  std::atomic<uint64_t> fileSystem_{0};  // 0 until asked
};

class PosixEnv : public Env {
 public:
  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options,
                             FsError* error) override {
    if (!PathFits(path)) {
      SetError(error, FsError::kNameTooLong);
      return nullptr;
    }
    return OpenAt(AT_FDCWD, path, options, options.followLinks, 0, error);
  }

  std::unique_ptr<Dir> OpenDir(const std::string& path, FsError* error) override {
    if (!PathFits(path)) {
      SetError(error, FsError::kNameTooLong);
      return nullptr;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      SetError(error, FolderOpenError(AT_FDCWD, path));
      return nullptr;
    }
    SetError(error, FsError::kOk);
    return std::make_unique<PosixDir>(fd, path);
  }

  bool Stat(const std::string& path, EntryInfo* info) override {
    struct stat st;
    if (!PathFits(path) || ::lstat(path.c_str(), &st) != 0) return false;
    FillInfo(st, info);
    return true;
  }

  bool GetAttributes(const std::string& path, uint32_t* attributes) override {
    struct stat st;
    if (!PathFits(path) || ::lstat(path.c_str(), &st) != 0) return false;
    *attributes = AttributesOf(st, BaseName(path));
    return true;
  }

  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    struct stat st;
    if (!PathFits(path) || ::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;  // a link has no permissions of its own
    mode_t mode = ModeWithAttributes(st.st_mode, attributes);
    return mode == (st.st_mode & 07777) || ::chmod(path.c_str(), mode) == 0;
  }

  bool ListDir(const std::string& path, std::vector<DirEntry>* entries) override {
    entries->clear();
    if (!PathFits(path)) return false;
    int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dfd < 0) return false;
    bool ok = ListAt(dfd, entries);
    ::close(dfd);
    return ok;
  }

  bool Rename(const std::string& from, const std::string& to, FsError* error) override {
    if (!PathFits(from) || !PathFits(to)) {
      SetError(error, FsError::kNameTooLong);
      return false;
    }
    return RenameAt(AT_FDCWD, from, AT_FDCWD, to, error);
  }

  bool Replace(const std::string& from, const std::string& to, FsError* error) override {
    if (!PathFits(from) || !PathFits(to)) {
      SetError(error, FsError::kNameTooLong);
      return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? Succeed(error) : Fail(error);
  }

  bool DeleteFile(const std::string& path, FsError* error) override {
    if (!PathFits(path)) {
      SetError(error, FsError::kNameTooLong);
      return false;
    }
    return ::unlink(path.c_str()) == 0 ? Succeed(error) : Fail(error);
  }

  bool CreateDir(const std::string& path, uint32_t mode, FsError* error) override {
    if (!PathFits(path)) {
      SetError(error, FsError::kNameTooLong);
      return false;
    }
    return ::mkdir(path.c_str(), mode) == 0 ? Succeed(error) : Fail(error);
  }

  bool RemoveDir(const std::string& path, FsError* error) override {
    if (!PathFits(path)) {
      SetError(error, FsError::kNameTooLong);
      return false;
    }
    return ::rmdir(path.c_str()) == 0 ? Succeed(error) : Fail(error);
  }

  bool SyncDir(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
  }

  std::string LongForm(const std::string& path) override {
    if (path.empty() || !PathFits(path)) return "";
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return "";
    std::string result = resolved;
    std::free(resolved);
    return result;
  }

  StorageTraits GetStorageTraits(const std::string& path) override { return QueryStorageTraits(path); }
};

}  // namespace

Env* Env::Default() {
  static PosixEnv* env = new PosixEnv;  // never destroyed: workers may outlive statics
  return env;
}

}  // namespace nv
