// Envs, Dirs and Files that pass every call on to another one: the bases of
// wrappers that change only a few calls (injecting faults, recording what a
// job did, timing it), which override just those.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace nv {

// Owns the target File, so destroying the wrapper destroys the target, which closes it as File's
// destructor does.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}
  // Valid only while the wrapper lives, since the wrapper owns the target.
  File& target() const { return *target_; }

  bool Read(void* buf, size_t n, size_t* got) override { return target_->Read(buf, n, got); }
  bool Write(const void* buf, size_t n, size_t* written) override { return target_->Write(buf, n, written); }
  bool Seek(uint64_t offset) override { return target_->Seek(offset); }
  bool Size(uint64_t* size) override { return target_->Size(size); }
  bool Sync() override { return target_->Sync(); }
  uint64_t FileSystemId() override { return target_->FileSystemId(); }
  bool SyncFileSystem() override { return target_->SyncFileSystem(); }
  bool Close() override { return target_->Close(); }
  // Reports the target's last failure, so a call that a subclass fails by itself without reaching
  // the target leaves this unchanged unless LastError is overridden as well.
  FsError LastError() const override { return target_->LastError(); }

 private:
  std::unique_ptr<File> target_;
};

// Owns its target Dir just as FileWrapper owns its File.
class DirWrapper : public Dir {
 public:
  explicit DirWrapper(std::unique_ptr<Dir> target) : target_(std::move(target)) {}
  Dir& target() const { return *target_; }

  // path() is virtual, so overriding it also changes Full, which joins it with the entry name: "/"
  // and "a" give "/a".
  const std::string& path() const override { return target_->path(); }
  bool List(std::vector<DirEntry>* entries) override { return target_->List(entries); }
  bool Stat(const std::string& name, EntryInfo* info) override { return target_->Stat(name, info); }
  bool GetAttributes(const std::string& name, uint32_t* attributes) override {
    return target_->GetAttributes(name, attributes);
  }
  bool SetAttributes(const std::string& name, uint32_t attributes) override {
    return target_->SetAttributes(name, attributes);
  }
  // Returns the target's own sub-folder, not a wrapped one, so calls made on it reach no override
  // of this wrapper unless a subclass wraps the result here.
  std::unique_ptr<Dir> OpenDir(const std::string& name, FsError* error) override {
    return target_->OpenDir(name, error);
  }
  // Likewise the File comes back unwrapped, straight from the target.
  std::unique_ptr<File> Open(const std::string& name, const OpenOptions& options, FsError* error) override {
    return target_->Open(name, options, error);
  }
  bool Rename(const std::string& from, const std::string& to, FsError* error) override {
    return target_->Rename(from, to, error);
  }
  bool Replace(const std::string& from, const std::string& to, FsError* error) override {
    return target_->Replace(from, to, error);
  }
  bool DeleteFile(const std::string& name, FsError* error) override { return target_->DeleteFile(name, error); }
  bool CreateDir(const std::string& name, uint32_t mode, FsError* error) override {
    return target_->CreateDir(name, mode, error);
  }
  bool RemoveDir(const std::string& name, FsError* error) override { return target_->RemoveDir(name, error); }
  bool Sync() override { return target_->Sync(); }

  // The full path of an entry of this folder, for messages and matching.
  std::string Full(const std::string& name) const { return JoinPath(path(), name); }

 private:
  std::unique_ptr<Dir> target_;
};

// Holds a borrowed Env; Env::Default is static, so wrapping never changes what it returns.
class EnvWrapper : public Env {
 public:
  // target is not owned and must outlive this object and what it opened.
  explicit EnvWrapper(Env* target) : target_(target) {}
  // Exposes the borrowed pointer; ownership stays with whoever built the wrapper.
  Env* target() const { return target_; }

  // As in DirWrapper, Files and Dirs opened through here are the target's own, unwrapped objects.
  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options, FsError* error) override {
    return target_->Open(path, options, error);
  }
  std::unique_ptr<Dir> OpenDir(const std::string& path, FsError* error) override {
    return target_->OpenDir(path, error);
  }
  bool Stat(const std::string& path, EntryInfo* info) override { return target_->Stat(path, info); }
  bool GetAttributes(const std::string& path, uint32_t* attributes) override {
    return target_->GetAttributes(path, attributes);
  }
  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    return target_->SetAttributes(path, attributes);
  }
  bool ListDir(const std::string& path, std::vector<DirEntry>* entries) override {
    return target_->ListDir(path, entries);
  }
  bool Rename(const std::string& from, const std::string& to, FsError* error) override {
    return target_->Rename(from, to, error);
  }
  bool Replace(const std::string& from, const std::string& to, FsError* error) override {
    return target_->Replace(from, to, error);
  }
  bool DeleteFile(const std::string& path, FsError* error) override { return target_->DeleteFile(path, error); }
  bool CreateDir(const std::string& path, uint32_t mode, FsError* error) override {
    return target_->CreateDir(path, mode, error);
  }
  bool RemoveDir(const std::string& path, FsError* error) override { return target_->RemoveDir(path, error); }
  bool SyncDir(const std::string& path) override { return target_->SyncDir(path); }
  std::string LongForm(const std::string& path) override { return target_->LongForm(path); }
  // The target's StorageTraits come back by value, so the caller holds its own copy to inspect or
  // compare with ==.
  StorageTraits GetStorageTraits(const std::string& path) override { return target_->GetStorageTraits(path); }

 private:
  // Dereferenced by every forwarding call without a check, so it must not be null.
  Env* target_;
};

}  // namespace nv
