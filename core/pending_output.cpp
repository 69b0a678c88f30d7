/*
 * Writes a new file under a random temporary name in its folder and moves it onto the final name
 * only once it is flushed. The caller runs Create, writes through file(), flushes with Flush or
 * FlushTogether, then calls Commit. Discard, which the destructor also runs, deletes anything not
 * committed.
 */
#include "core/pending_output.h"

#include <algorithm>

namespace nv {
namespace {

// Enough tries to get past leftovers of earlier runs; clashes of random
// 64-bit names are otherwise unheard of.
constexpr int kNameTries = 8;

void SetError(FsError* out, FsError value) {
  if (out) *out = value;
}

}  // namespace

PendingOutput::PendingOutput(Dir& folder, std::string finalName, TempContent content)
    : folder_(folder), finalName_(std::move(finalName)), content_(content) {}

// heldFolder_ is declared before folder_, so it is set first and folder_ can bind to the object it
// holds.
PendingOutput::PendingOutput(std::shared_ptr<Dir> folder, std::string finalName, TempContent content)
    : heldFolder_(std::move(folder)), folder_(*heldFolder_), finalName_(std::move(finalName)), content_(content) {}

PendingOutput::~PendingOutput() { Discard(); }

bool PendingOutput::Create(FsError* error) {
  OpenOptions options;
  options.access = Access::kReadWrite;
  options.disposition = Disposition::kCreateNew;
  options.share = Share::kExclusive;  // marks it as being written (temp_files.h)
  options.createMode = 0600;
  FsError why = FsError::kOk;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string candidate = NewTempName(content_);
    file_ = folder_.Open(candidate, options, &why);
    if (file_) {
      tempName_ = candidate;
      return true;
    }
    // Only a name clash earns another try; any other error ends the loop.
    if (why != FsError::kExists) break;
  }
  SetError(error, why);
  return false;
}

bool PendingOutput::Flush() {
  flushed_ = file_ && file_->Sync();
  return flushed_;
}

FILE_OPERATION_ERROR PendingOutput::Commit(uint32_t attributes, bool replace, FsError* error) {
  if (!file_) {
    SetError(error, FsError::kIo);
    return FOE_WRITE_FAILED;
  }
  if (!flushed_ && !file_->Sync()) {
    SetError(error, file_->LastError());
    Discard();
    return FOE_WRITE_FAILED;
  }
  // The attributes go on the temporary name before the move, so the file appears under its final
  // name already carrying them.
  folder_.SetAttributes(tempName_, attributes);
  FsError why = FsError::kOk;
  bool moved = replace ? folder_.Replace(tempName_, finalName_, &why) : folder_.Rename(tempName_, finalName_, &why);
  if (!moved) {
    SetError(error, why);
    Discard();
    return FOE_CREATE_FAILED;
  }
  // Clearing the name before the reset makes the destructor's Discard do nothing for a committed
  // file.
  tempName_.clear();
  // The data reached the medium with the flush, so what close says changes nothing.
  file_.reset();
  SetError(error, FsError::kOk);
  return FOE_NONE;
}

bool FlushTogether(const std::vector<PendingOutput*>& outputs, FsError* error) {
  std::vector<uint64_t> flushedSystems;
  bool ok = true;
  SetError(error, FsError::kOk);
  for (PendingOutput* output : outputs) {
    File* file = output->file_.get();
    if (!file) {
      SetError(error, FsError::kIo);
      ok = false;
      break;
    }
    const uint64_t system = file->FileSystemId();
    // A file system id of 0 means it could not be told, so that file is synced alone; a repeated
    // id needs no second flush.
    if (system == 0) {
      ok = file->Sync();
    } else if (std::find(flushedSystems.begin(), flushedSystems.end(), system) == flushedSystems.end()) {
      flushedSystems.push_back(system);
      ok = file->SyncFileSystem();
    }
    if (!ok) {
      SetError(error, file->LastError());
      break;
    }
  }
  // All outputs take the same outcome, so after a failure none counts as flushed, even those whose
  // flush succeeded before it.
  for (PendingOutput* output : outputs) output->flushed_ = ok;
  return ok;
}

void PendingOutput::Discard() {
  if (tempName_.empty()) return;
  if (file_) file_->Close();
  file_.reset();
  // A read-only temporary file can still be deleted: removal needs only the folder.
  folder_.DeleteFile(tempName_, nullptr);
  tempName_.clear();
}

}  // namespace nv
