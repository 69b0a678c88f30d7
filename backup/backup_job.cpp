/*
 * Starts backup and recovery runs on the manager's single BackupJob. Each start is refused while
 * the job is not stopped; PrepareBackupJob then checks the input and resets the job's fields, and
 * Launch runs BackupThread on a worker. BackupThread writes an image for a backup or reads one for
 * a recovery, deleting restored files when that run was stopped. Callers learn why a start failed
 * through the optional why pointer, which is set to kNone on success.
 */
#include "backup/backup_job.h"

#include <algorithm>
#include <utility>

#include "backup/image_format.h"
#include "backup/image_reader.h"
#include "backup/image_writer.h"
#include "core/file_utils.h"

namespace nv {
namespace {

// why may be null; the result is always false, so callers can return it directly.
bool Refuse(StartRefusal* why, StartRefusal reason) {
  if (why) *why = reason;
  return false;
}

bool Launch(BackupJob& job, Env* env, StartRefusal* why) {
  if (!LaunchWorker(job, [&job, env] { BackupThread(job, env); })) {
    // The job lets go of the error queue when no worker could start.
    job.errors.reset();
    return Refuse(why, StartRefusal::kNoThread);
  }
  if (why) *why = StartRefusal::kNone;
  return true;
}

}  // namespace

bool StartBackup(CCoreManager& manager, const std::vector<uint32_t>& ids, const std::string& imagePath,
                 const std::string& password, std::shared_ptr<ErrorQueue> errors, StartRefusal* why) {
  BackupJob& job = manager.backupJob;
  if (job.state != JOB_STOPPED) return Refuse(why, StartRefusal::kBusy);
  // The manager turns ids into paths; an empty list is refused as kNothingToDo.
  std::vector<std::string> paths = manager.GetBackupPaths(ids);
  // A backup has no destination folder. The password goes through ToAnsi, so its byte count, not
  // its character count, is checked against kImagePasswordSize.
  if (!PrepareBackupJob(job, manager.env(), manager.folders(), true, paths, imagePath, "", ToAnsi(password),
                        std::move(errors), why))
    return false;
  return Launch(job, manager.env(), why);
}

bool StartRecovery(CCoreManager& manager, const std::string& imagePath,
                   const std::string& destinationFolder, const std::string& password,
                   std::shared_ptr<ErrorQueue> errors, StartRefusal* why) {
  // Forwards an empty pattern list.
  return StartRecovery(manager, imagePath, destinationFolder, password, {}, std::move(errors), why);
}

bool StartRecovery(CCoreManager& manager, const std::string& imagePath,
                   const std::string& destinationFolder, const std::string& password,
                   const std::vector<std::string>& includePatterns, std::shared_ptr<ErrorQueue> errors,
                   StartRefusal* why) {
  BackupJob& job = manager.backupJob;
  if (job.state != JOB_STOPPED) return Refuse(why, StartRefusal::kBusy);
  if (!PrepareBackupJob(job, manager.env(), manager.folders(), false, {}, imagePath, destinationFolder,
                        ToAnsi(password), std::move(errors), why))
    return false;
  // Set after preparing, because PrepareBackupJob clears includePatterns.
  job.includePatterns = includePatterns;
  return Launch(job, manager.env(), why);
}

bool PrepareBackupJob(BackupJob& job, Env* env, const SpecialFolders& folders, bool isBackup,
                      const std::vector<std::string>& items, const std::string& imagePath,
                      const std::string& destinationFolder, const std::string& passwordBytes,
                      std::shared_ptr<ErrorQueue> errors, StartRefusal* why) {
  if (job.state != JOB_STOPPED) return Refuse(why, StartRefusal::kBusy);
  if (imagePath.empty() || (isBackup ? items.empty() : destinationFolder.empty()))
    return Refuse(why, StartRefusal::kNothingToDo);
  // Example: exactly kImagePasswordSize bytes are accepted; one byte more is refused.
  if (passwordBytes.size() > kImagePasswordSize) return Refuse(why, StartRefusal::kPasswordRefused);
  bool allowed = isBackup ? IsAllowedOutputPlace(env, folders, ParentPath(imagePath), OutputPlace::kImageFolder)
                          : IsAllowedOutputPlace(env, folders, destinationFolder, OutputPlace::kRecoveryDestination);
  if (!allowed) return Refuse(why, StartRefusal::kProtected);
  JoinWorker(job);  // the last run has already set JOB_STOPPED as its final act
  job.isBackup = isBackup;
  job.items = isBackup ? items : std::vector<std::string>{};
  job.destinationFolder = isBackup ? "" : destinationFolder;
  job.imagePath = imagePath;
  job.errors = std::move(errors);
  job.folders = folders;
  job.reserved = 0;
  job.compressionSetting = 0;
  // Zeroed first, so the bytes past passwordLength hold nothing from an earlier password.
  job.password.fill(0);
  std::copy(passwordBytes.begin(), passwordBytes.end(), job.password.begin());
  job.passwordLength = static_cast<uint32_t>(passwordBytes.size());
  job.totalPercent = 0.0;
  uint64_t total = 0;
  if (isBackup) {
    std::vector<std::string> files;
    for (const std::string& item : items) {
      // Enumerate adds each item's sizes into total; the file names are discarded and only the
      // byte count is kept.
      Enumerate(env, item, &files, nullptr, true, &total, false);
      files.clear();
    }
  } else {
    EntryInfo info;
    std::string resolved = env->LongForm(imagePath);  // the image may be reached through a link
    // Recovery progress is measured against the image's size; an image that cannot be resolved or
    // read leaves the total at 0.
    if (!resolved.empty() && env->Stat(resolved, &info)) total = info.size;
  }
  job.totalBytes = total;
  job.doneBytes = 0;
  SetCurrentFile(job, "");
  job.createdFiles.clear();
  job.includePatterns.clear();
  job.includeMatched.clear();
  if (why) *why = StartRefusal::kNone;
  return true;
}

void BackupThread(BackupJob& job, Env* env, unsigned workers) {
  if (job.isBackup) {
    WriteImage(job, env, workers);
    return;
  }
  ReadImage(job, env, workers);
  // A command of JOB_STOPPED after reading marks a stopped recovery, whose restored files are then
  // removed.
  if (job.command == JOB_STOPPED) DeleteRestoredFiles(job, env);
}

double BackupPercent(uint64_t doneBytes, uint64_t totalBytes) {
  if (totalBytes == 0) return 0.0;
  // Example: 3 of 4 bytes gives 75.0; done bytes beyond the total are capped at 100, and a zero
  // total gives 0 instead of dividing by zero.
  return std::min(100.0, static_cast<double>(doneBytes) / static_cast<double>(totalBytes) * 100.0);
}

}  // namespace nv
