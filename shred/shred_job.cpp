#include "shred/shred_job.h"

#include <memory>
#include <utility>

#include "core/file_utils.h"
#include "core/folder_chain.h"
#include "core/messages.h"
#include "shred/name_slots.h"
#include "shred/shred_file.h"
#include "shred/shred_passes.h"

namespace nv {
namespace {

bool Aborted(const ShredJob& job) { return job.command == JOB_STOPPED; }

// Removes an entry of folder that is neither a regular file nor a folder,
// without opening it or following it.
void RemoveEntry(ShredJob& job, Dir& folder, const std::string& name, const std::string& path) {
  FsError error = FsError::kOk;
  if (!folder.DeleteFile(name, &error) && error != FsError::kNotFound)
    QueueError(job.errors, path, FOE_READ_FAILED, error);
}

// Creates folder churn names until one cannot be created (taken or refused),
// then removes exactly the ones it created; one that cannot be removed is
// reported, being the program's own folder.
void ChurnFolderNames(ShredJob& job, Dir& parent, const std::string& parentPath) {
  std::vector<std::string> names = ChurnNames();
  size_t created = 0;
  while (created < names.size() && parent.CreateDir(names[created], 0700, nullptr)) ++created;
  for (size_t i = 0; i < created; ++i) {
    FsError why = FsError::kOk;
    if (!parent.RemoveDir(names[i], &why))
      QueueError(job.errors, JoinPath(parentPath, names[i]), FOE_READ_FAILED, why);
  }
}

void RemoveFolder(ShredJob& job, Dir& parent, const std::string& name, const std::string& path) {
  uint32_t attributes = 0;
  if (parent.GetAttributes(name, &attributes) && (attributes & kAttrReadOnly))
    parent.SetAttributes(name, attributes & ~kAttrReadOnly);
  FsError error = FsError::kOk;
  if (!parent.RemoveDir(name, &error)) {
    // A folder still holding a file that failed was reported through that file.
    if (error == FsError::kNotEmpty || error == FsError::kNotFound) return;
    EntryInfo info;
    if (error == FsError::kNotDirectory && parent.Stat(name, &info) && info.type == EntryType::kSymlink)
      error = FsError::kIsLink;  // swapped in while the folder was emptied: left alone
    QueueError(job.errors, path, FOE_READ_FAILED, error);
    return;
  }
  NoteFolderDone(job, path);
  if (WorkingNameFits(path)) ChurnFolderNames(job, parent, ParentPath(path));
}

void ShredEntry(ShredJob& job, Dir& folder, const std::string& name, const std::string& path);

void ShredFolder(ShredJob& job, Dir& parent, const std::string& name, const std::string& path) {
  FsError error = FsError::kOk;
  std::unique_ptr<Dir> folder = parent.OpenDir(name, &error);
  if (!folder) {
    // Replaced by a link since it was looked at: removed as any link in the tree.
    if (error == FsError::kIsLink)
      RemoveEntry(job, parent, name, path);
    else if (error != FsError::kNotFound)
      QueueError(job.errors, path, FOE_READ_FAILED, error);
    return;
  }
  std::vector<DirEntry> entries;
  if (!folder->List(&entries)) {
    QueueError(job.errors, path, FOE_READ_FAILED, "the folder cannot be listed");
    return;
  }
  for (const DirEntry& entry : entries) {
    if (Aborted(job)) return;
    ShredEntry(job, *folder, entry.name, JoinPath(path, entry.name));
  }
  folder.reset();
  if (!Aborted(job)) RemoveFolder(job, parent, name, path);
}

void ShredEntry(ShredJob& job, Dir& folder, const std::string& name, const std::string& path) {
  if (!PathFits(path)) {
    QueueError(job.errors, path, FOE_READ_FAILED, FsError::kNameTooLong);
    return;
  }
  EntryInfo info;
  if (!folder.Stat(name, &info)) return;  // gone before its turn
  switch (info.type) {
    case EntryType::kFile: ShredOneFile(job, folder, name, path); break;
    case EntryType::kDirectory: ShredFolder(job, folder, name, path); break;
    case EntryType::kSymlink:
    case EntryType::kOther: RemoveEntry(job, folder, name, path); break;
  }
}

void ShredItem(ShredJob& job, Env* env, const SpecialFolders& folders, const std::string& path) {
  if (!PathFits(path)) {
    QueueError(job.errors, path, FOE_READ_FAILED, FsError::kNameTooLong);
    return;
  }
  if (!IsAllowedItem(env, folders, path)) {
    QueueError(job.errors, path, FOE_READ_FAILED, msg::kReasonProtected);
    return;
  }
  FsError error = FsError::kOk;
  // The folder that holds the item is resolved as the user gave it, where
  // the guard judged the item; nothing below the item is followed.
  std::unique_ptr<Dir> folder = OpenChosenFolder(env, ParentPath(path), &error);
  if (!folder) {
    // No folder to hold it: the item is gone.
    if (error != FsError::kNotFound && error != FsError::kNotDirectory)
      QueueError(job.errors, path, FOE_READ_FAILED, error);
    return;
  }
  ShredEntry(job, *folder, BaseName(path), path);
}

void RunShred(ShredJob& job, Env* env, const SpecialFolders& folders) {
  for (const std::string& path : job.paths) {
    ShredItem(job, env, folders, path);
    if (Aborted(job)) break;
  }
  FreePasses(job);
}

void CountEntry(Dir& folder, const std::string& name, EntryType type, uint64_t size, ShredTargets* counts) {
  if (type == EntryType::kFile) {
    ++counts->files;
    counts->bytes += size;
    return;
  }
  if (type != EntryType::kDirectory) return;
  ++counts->folders;
  std::unique_ptr<Dir> below = folder.OpenDir(name, nullptr);
  std::vector<DirEntry> entries;
  if (!below || !below->List(&entries)) return;
  for (const DirEntry& entry : entries) CountEntry(*below, entry.name, entry.type, entry.size, counts);
}

}  // namespace

ShredTargets CountShredTargets(Env* env, const std::vector<std::string>& paths) {
  ShredTargets counts;
  for (const std::string& path : paths) {
    if (!PathFits(path)) continue;
    std::unique_ptr<Dir> folder = OpenChosenFolder(env, ParentPath(path), nullptr);
    EntryInfo info;
    if (folder && folder->Stat(BaseName(path), &info)) CountEntry(*folder, BaseName(path), info.type, info.size, &counts);
  }
  return counts;
}

bool StartShredJob(ShredJob& job, Env* env, const SpecialFolders& folders, const std::vector<std::string>& paths,
                   uint32_t method, std::shared_ptr<ErrorQueue> errors, StartRefusal* why) {
  StartRefusal unused = StartRefusal::kNone;
  StartRefusal& refusal = why ? *why : unused;
  refusal = StartRefusal::kNone;
  if (job.state != JOB_STOPPED) {
    refusal = StartRefusal::kBusy;
    return false;
  }
  if (paths.empty() || method >= kShredMethodCount) {
    refusal = StartRefusal::kNothingToDo;
    return false;
  }
  // The worker asks the guard again for each item when its turn comes; here
  // it decides whether there is anything to start and what to measure.
  std::vector<std::string> allowed;
  for (const std::string& path : paths)
    if (IsAllowedItem(env, folders, path)) allowed.push_back(path);
  if (allowed.empty()) {
    refusal = StartRefusal::kProtected;
    return false;
  }
  JoinWorker(job);  // the last run has stopped; its thread may still be leaving
  job.paths = paths;
  job.totalPercent = 0.0;
  job.filePercent = 0.0;
  job.errors = std::move(errors);
  job.method = static_cast<ShredMethod>(method);
  SetCurrentFile(job, "");
  job.totalBytes = 0;
  job.doneBytes = 0;
  job.partialFile.clear();
  job.partialPasses = 0;
  for (const std::string& path : allowed) {
    std::vector<std::string> files;
    uint64_t size = 0;
    if (Enumerate(env, path, &files, nullptr, true, &size, false)) job.totalBytes += size;
  }
  if (!PreparePasses(job) || !LaunchWorker(job, [&job, env, &folders] { RunShred(job, env, folders); })) {
    FreePasses(job);
    job.errors.reset();
    refusal = StartRefusal::kNoThread;
    return false;
  }
  return true;
}

bool StartShred(CCoreManager& manager, const std::vector<uint32_t>& ids, uint32_t method,
                std::shared_ptr<ErrorQueue> errors, StartRefusal* why) {
  if (manager.shredJob.state != JOB_STOPPED) {
    if (why) *why = StartRefusal::kBusy;
    return false;
  }
  return StartShredJob(manager.shredJob, manager.env(), manager.folders(), manager.GetShredPaths(ids), method,
                       std::move(errors), why);
}

}  // namespace nv
