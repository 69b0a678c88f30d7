// A new file that appears under its name only once it is complete.
//
// The data goes to a temporary file (core/temp_files.h) in the same folder,
// held under an exclusive lock while it is written. Commit flushes it to the
// medium and moves it onto the final name while still holding it, so a crash
// never leaves a file cut short under the final name: the name shows either
// what it held before or the whole new file. Whatever the final name holds
// (a file, a hard link, a symbolic link) is replaced as an entry and never
// written through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/temp_files.h"
#include "platform/env.h"

namespace nv {

// Jobs that complete many files flush them in batches of up to this many
// files or bytes before their moves, with one flush of each file system a batch lies on
// (FlushTogether): flushing each file alone costs a wait for the medium per
// file. Batches are flushed one at a time while the next one is written,
// and the files of a batch stay open until moved, so this also bounds the
// job's open files.
constexpr size_t kFilesPerFlush = 64;
constexpr uint64_t kBytesPerFlush = 8ull << 20;
constexpr size_t kFlushesInFlight = 2;

// Whether a batch of `files` files holding `bytes` bytes is to be flushed now.
inline bool FlushBatchFull(size_t files, uint64_t bytes) {
  return files >= kFilesPerFlush || bytes >= kBytesPerFlush;
}

class PendingOutput {
 public:
  // folder must outlive this object.
  PendingOutput(Dir& folder, std::string finalName, TempContent content);
  // Keeps folder open for as long as the output lives, for outputs that
  // outlast the walk that reached their folder.
  PendingOutput(std::shared_ptr<Dir> folder, std::string finalName, TempContent content);
  // Deletes the temporary file unless it was committed.
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Creates the temporary file (mode 0600). False, with *error, when none
  // can be created.
  bool Create(FsError* error);
  File* file() const { return file_.get(); }
  const std::string& finalName() const { return finalName_; }

  // Flushes the file now, for callers that flush on another thread before
  // the commit; nothing may be written after it. Once it succeeded, Commit
  // does not flush again. A failure stands: the caller discards the output,
  // since a second flush may report success for data already lost.
  bool Flush();

  // Flushes the file (unless Flush did), gives it the attributes and moves
  // it to the final name.
  // Without replace, an entry already under the final name makes the move
  // fail (kExists) and is left as it is. FOE_WRITE_FAILED when the flush
  // fails, FOE_CREATE_FAILED when the move does; the temporary file is then
  // deleted and *error tells why.
  FILE_OPERATION_ERROR Commit(uint32_t attributes, bool replace, FsError* error);

  // Closes and deletes the temporary file.
  void Discard();

 private:
  friend bool FlushTogether(const std::vector<PendingOutput*>& outputs, FsError* error);

  std::shared_ptr<Dir> heldFolder_;  // null when the caller keeps the folder open
  Dir& folder_;
  std::string finalName_;
  TempContent content_;
  std::string tempName_;
  std::unique_ptr<File> file_;
  bool flushed_ = false;
};

// Flushes complete outputs together, as Flush on each would, with one
// flush of each file system they lie on, made through the output created
// first there (outputs are given in the order they were created), so a
// write-back failure of any of them is seen. An output whose file system
// cannot be told is flushed alone. False, with *error, when any flush
// failed: none of the outputs counts as flushed then, and as with Flush the
// caller discards them. Nothing may be written to them afterwards.
bool FlushTogether(const std::vector<PendingOutput*>& outputs, FsError* error);

}  // namespace nv
