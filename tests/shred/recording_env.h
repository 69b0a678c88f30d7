// An Env that passes every call to another Env and records what the shredder
// did: opens, positions, the bytes written, flushes and the changes of names.
// A test may hook in before any recorded call, for example to pause the job
// in the middle of a pass. Thread-safe: the job's worker records while the
// test thread waits.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/env_wrapper.h"

namespace nv::testing {

// One recorded call; which fields matter depends on kind, and ok is filled in only after the
// wrapped call has returned.
struct FsEvent {
  enum Kind { kOpen, kSeek, kWrite, kSync, kRename, kDelete, kCreateDir, kRemoveDir };
  Kind kind = kOpen;
  std::string path;  // for kRename the source; the target is in `to`
  std::string to;
  uint64_t offset = 0;  // kSeek
  std::string data;     // kWrite: the bytes handed over
  bool ok = false;      // what the wrapped Env answered
};

// Leaves ok false and offset and data empty; callers fill those in for the kinds that need them.
inline FsEvent MakeEvent(FsEvent::Kind kind, const std::string& path, const std::string& to = "") {
  FsEvent event;
  event.kind = kind;
  event.path = path;
  event.to = to;
  return event;
}

// Each call is passed on to the wrapped Env and its answer returned unchanged; files and folders
// it opens are wrapped in turn so their calls are recorded too.
class RecordingEnv : public EnvWrapper {
 public:
  explicit RecordingEnv(Env* base) : EnvWrapper(base) {}

  // Called before each recorded call is passed on, on the calling thread.
  std::function<void(const FsEvent&)> before;

  // Returns a copy taken under the lock, so the test thread can read while the worker keeps
  // appending.
  std::vector<FsEvent> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  // Keeps the matching events in call order.
  std::vector<FsEvent> EventsOf(FsEvent::Kind kind) {
    std::vector<FsEvent> out;
    for (const FsEvent& event : Events())
      if (event.kind == kind) out.push_back(event);
    return out;
  }

  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options, FsError* error) override {
    return RecordOpen(path, [&] { return target()->Open(path, options, error); });
  }
  // Opening a folder is not itself recorded; only the calls made through the returned folder are.
  std::unique_ptr<Dir> OpenDir(const std::string& path, FsError* error) override {
    std::unique_ptr<Dir> dir = target()->OpenDir(path, error);
    if (!dir) return nullptr;
    return std::make_unique<RecordingDir>(this, std::move(dir));
  }
  bool Rename(const std::string& from, const std::string& to, FsError* error) override {
    return Call(MakeEvent(FsEvent::kRename, from, to), [&] { return target()->Rename(from, to, error); });
  }
  bool DeleteFile(const std::string& path, FsError* error) override {
    return Call(MakeEvent(FsEvent::kDelete, path), [&] { return target()->DeleteFile(path, error); });
  }
  bool CreateDir(const std::string& path, uint32_t mode, FsError* error) override {
    return Call(MakeEvent(FsEvent::kCreateDir, path), [&] { return target()->CreateDir(path, mode, error); });
  }
  bool RemoveDir(const std::string& path, FsError* error) override {
    return Call(MakeEvent(FsEvent::kRemoveDir, path), [&] { return target()->RemoveDir(path, error); });
  }

 private:
  // Records writes, seeks and flushes under the path the file was opened by; calls it does not
  // override pass through unrecorded. It keeps a raw pointer to the env, which must outlive it.
  class RecordingFile : public FileWrapper {
   public:
    RecordingFile(RecordingEnv* env, std::string path, std::unique_ptr<File> file)
        : FileWrapper(std::move(file)), env_(env), path_(std::move(path)) {}
    bool Write(const void* buf, size_t n, size_t* written) override {
      FsEvent event = MakeEvent(FsEvent::kWrite, path_);
      // Copies the n bytes before the call is made, so the record is exactly what was handed over.
      event.data.assign(static_cast<const char*>(buf), n);
      return env_->Call(event, [&] { return target().Write(buf, n, written); });
    }
    bool Seek(uint64_t offset) override {
      FsEvent event = MakeEvent(FsEvent::kSeek, path_);
      event.offset = offset;
      return env_->Call(event, [&] { return target().Seek(offset); });
    }
    bool Sync() override {
      return env_->Call(MakeEvent(FsEvent::kSync, path_), [&] { return target().Sync(); });
    }

   private:
    RecordingEnv* env_;
    std::string path_;
  };

  // Records the calls of a Dir under the full paths of their entries.
  class RecordingDir : public DirWrapper {
   public:
    RecordingDir(RecordingEnv* env, std::unique_ptr<Dir> dir) : DirWrapper(std::move(dir)), env_(env) {}
    // Subfolders are wrapped again, so calls deep in a tree are recorded as well.
    std::unique_ptr<Dir> OpenDir(const std::string& name, FsError* error) override {
      std::unique_ptr<Dir> dir = target().OpenDir(name, error);
      if (!dir) return nullptr;
      return std::make_unique<RecordingDir>(env_, std::move(dir));
    }
    std::unique_ptr<File> Open(const std::string& name, const OpenOptions& options, FsError* error) override {
      return env_->RecordOpen(Full(name), [&] { return target().Open(name, options, error); });
    }
    bool Rename(const std::string& from, const std::string& to, FsError* error) override {
      return env_->Call(MakeEvent(FsEvent::kRename, Full(from), Full(to)),
                        [&] { return target().Rename(from, to, error); });
    }
    bool DeleteFile(const std::string& name, FsError* error) override {
      return env_->Call(MakeEvent(FsEvent::kDelete, Full(name)), [&] { return target().DeleteFile(name, error); });
    }
    bool CreateDir(const std::string& name, uint32_t mode, FsError* error) override {
      return env_->Call(MakeEvent(FsEvent::kCreateDir, Full(name)),
                        [&] { return target().CreateDir(name, mode, error); });
    }
    bool RemoveDir(const std::string& name, FsError* error) override {
      return env_->Call(MakeEvent(FsEvent::kRemoveDir, Full(name)), [&] { return target().RemoveDir(name, error); });
    }

   private:
    RecordingEnv* env_;
  };

  // Recorded after the open returns, so ok tells whether a File came back; a failed open is still
  // recorded but nothing is wrapped.
  template <typename OpenFn>
  std::unique_ptr<File> RecordOpen(const std::string& path, OpenFn open) {
    FsEvent event = MakeEvent(FsEvent::kOpen, path);
    Hook(event);
    std::unique_ptr<File> file = open();
    event.ok = file != nullptr;
    Record(event);
    if (!file) return nullptr;
    return std::make_unique<RecordingFile>(this, path, std::move(file));
  }
  // Runs outside the lock and before the call, so the hook may block, as a pausing test does,
  // without holding up readers of Events.
  void Hook(const FsEvent& event) {
    if (before) before(event);
  }
  void Record(const FsEvent& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
  }
  template <typename Fn>
  bool Call(FsEvent event, Fn fn) {
    Hook(event);
    event.ok = fn();
    Record(event);
    return event.ok;
  }

  // Guards events_ only; before is read without it, so it has to be set before the worker starts.
  std::mutex mutex_;
  std::vector<FsEvent> events_;
};

}  // namespace nv::testing
