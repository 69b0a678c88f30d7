#include "shred/shred_file.h"

#include <algorithm>
#include <vector>

#include "core/job.h"
#include "shred/name_slots.h"

namespace nv {
namespace {

enum class Outcome { kOverwritten, kAborted, kFailed };

void AddProgress(ShredJob& job, uint64_t bytes, uint64_t fileWritten, uint64_t fileTotal) {
  uint64_t done = job.doneBytes.fetch_add(bytes) + bytes;
  job.filePercent = static_cast<double>(fileWritten) / static_cast<double>(fileTotal) * 100.0;
  uint64_t total = job.totalBytes;
  // A job that found nothing to measure shows 0 rather than dividing by zero.
  job.totalPercent = total ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
}

// Writes the buffer over the whole file from offset 0: whole buffers, then the tail.
bool WritePass(ShredJob& job, File& file, const std::vector<uint8_t>& buffer, uint64_t size,
               uint64_t fileTotal, uint64_t* fileWritten) {
  if (!file.Seek(0)) return false;
  for (uint64_t left = size; left > 0;) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    size_t written = 0;
    if (!file.Write(buffer.data(), chunk, &written) || written != chunk) return false;
    left -= chunk;
    *fileWritten += chunk;
    AddProgress(job, chunk, *fileWritten, fileTotal);
  }
  return true;
}

// Why the last call on file failed; a write that fell short without an
// error from the system still counts as an input/output error.
FsError WhyFailed(const File& file) {
  FsError why = file.LastError();
  return why == FsError::kOk ? FsError::kIo : why;
}

// What became of the overwriting, and why it failed when it did.
struct Overwriting {
  Outcome outcome = Outcome::kOverwritten;
  FsError why = FsError::kOk;
  uint64_t size = 0;
};

Overwriting Overwrite(ShredJob& job, Dir& folder, const std::string& name, const std::string& path) {
  OpenOptions options;
  options.access = Access::kReadWrite;
  options.disposition = Disposition::kOpenExisting;
  options.share = Share::kExclusive;
  Overwriting result;
  std::unique_ptr<File> file = folder.Open(name, options, &result.why);
  if (!file) return {Outcome::kFailed, result.why};
  job.filePercent = 0.0;
  SetCurrentFile(job, path);
  uint64_t size = 0;
  if (!file->Size(&size)) result = {Outcome::kFailed, WhyFailed(*file)};
  result.size = size;
  const uint64_t fileTotal = size * job.passes.size();
  uint64_t fileWritten = 0;
  uint32_t passesDone = 0;
  for (const std::vector<uint8_t>& buffer : job.passes) {
    if (result.outcome != Outcome::kOverwritten) break;
    if (!PauseCheckPoint(job) || job.command == JOB_STOPPED) {
      result.outcome = Outcome::kAborted;
      break;
    }
    // Each pass must reach the medium before the next one replaces it in the
    // cache; otherwise only the last pass would ever be written.
    if (!WritePass(job, *file, buffer, size, fileTotal, &fileWritten) || !file->Sync())
      result = {Outcome::kFailed, WhyFailed(*file)};
    else
      ++passesDone;
  }
  if (!file->Close() && result.outcome == Outcome::kOverwritten) result = {Outcome::kFailed, WhyFailed(*file)};
  if (result.outcome == Outcome::kAborted && size > 0 && passesDone > 0) {
    job.partialFile = path;
    job.partialPasses = passesDone;
  }
  return result;
}

// Creates each churn name that does not exist yet, then removes exactly those.
// One that cannot be removed is reported: it is the program's own file, left
// behind in the user's folder.
void ChurnFileNames(ShredJob& job, Dir& folder, const std::string& folderPath) {
  std::vector<std::string> names = ChurnNames();
  std::vector<bool> created(names.size(), false);
  OpenOptions options;
  options.access = Access::kReadWrite;
  options.disposition = Disposition::kCreateNew;
  options.share = Share::kShareAll;
  options.createMode = 0600;
  for (size_t i = 0; i < names.size(); ++i) created[i] = folder.Open(names[i], options, nullptr) != nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    FsError why = FsError::kOk;
    if (created[i] && !folder.DeleteFile(names[i], &why))
      QueueError(job.errors, JoinPath(folderPath, names[i]), FOE_READ_FAILED, why);
  }
}

// True when the file is gone.
bool RemoveOverwritten(ShredJob& job, Dir& folder, const std::string& name, const std::string& path) {
  const bool fits = WorkingNameFits(path);
  std::string moved = fits ? MoveToWorkingName(folder, name) : "";
  std::string current = moved.empty() ? name : moved;
  FsError why = FsError::kOk;
  if (!folder.DeleteFile(current, &why)) {
    // Leave the remains under the name the user knows, and say so.
    if (!moved.empty() && folder.Rename(moved, name, nullptr)) current = name;
    QueueError(job.errors, JoinPath(ParentPath(path), current), FOE_READ_FAILED, why);
    return false;
  }
  if (fits) ChurnFileNames(job, folder, ParentPath(path));
  return true;
}

}  // namespace

void ShredOneFile(ShredJob& job, Dir& folder, const std::string& name, const std::string& path) {
  uint32_t attributes = 0;
  bool readOnly = folder.GetAttributes(name, &attributes) && (attributes & kAttrReadOnly);
  if (readOnly) folder.SetAttributes(name, attributes & ~kAttrReadOnly);
  Overwriting result = Overwrite(job, folder, name, path);
  if (result.outcome == Outcome::kOverwritten) {
    if (RemoveOverwritten(job, folder, name, path)) NoteFileDone(job, path, result.size);
    return;
  }
  if (readOnly) folder.SetAttributes(name, attributes);
  if (result.outcome == Outcome::kFailed) QueueError(job.errors, path, FOE_READ_FAILED, result.why);
}

}  // namespace nv
