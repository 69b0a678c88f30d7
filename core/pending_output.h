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

#include "core/records.h"
#include "core/temp_files.h"
#include "platform/env.h"

namespace nv {

// Jobs that complete many files flush them side by side before their moves:
// a flush mostly waits for the medium, and the waits overlap. So many flushes
// run at once, and so many complete files may wait for theirs.
constexpr unsigned kParallelFlushes = 16;
constexpr size_t kFilesAwaitingFlush = 64;
// Where flushes cost next to nothing (a RAM-backed file system) waking a
// flush thread per file would cost more than the flush: files go to the
// flush threads this many at a time.
constexpr size_t kFilesPerFlushHandOver = 4;

class PendingOutput {
 public:
  // folder must outlive this object.
  PendingOutput(Dir& folder, std::string finalName, TempContent content);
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
  Dir& folder_;
  std::string finalName_;
  TempContent content_;
  std::string tempName_;
  std::unique_ptr<File> file_;
  bool flushed_ = false;
};

}  // namespace nv
