// Starting backups and recoveries: the core manager's operations, the
// preparation both share and the worker procedure that runs either.
//
// One BackupJob (the manager's backupJob) serves both, so at most one backup
// or recovery runs at a time. Its worker is joined before the next run and
// when the manager goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/core_manager.h"
#include "core/job.h"
#include "core/jobs.h"
#include "core/records.h"
#include "platform/env.h"
#include "platform/known_folders.h"

namespace nv {

// Backs up the backup-list items with the given ids, in that order, into a new
// image at imagePath, keyed with password (typed text; its stored form must
// not exceed 16 bytes). False, with nothing started or written and *why set
// when given, when a backup or recovery is running (kBusy), no id is listed
// or the image path is empty (kNothingToDo), the password is too long
// (kPasswordRefused), the image's folder is protected (kProtected) or no
// thread can be created (kNoThread).
bool StartBackup(CCoreManager& manager, const std::vector<uint32_t>& ids, const std::string& imagePath,
                 const std::string& password, std::shared_ptr<ErrorQueue> errors, StartRefusal* why = nullptr);

// Restores the image into destinationFolder. False, with nothing started and
// *why set when given, when a job is running, a path is empty, the password
// is too long, the destination is protected or no thread can be created.
bool StartRecovery(CCoreManager& manager, const std::string& imagePath,
                   const std::string& destinationFolder, const std::string& password,
                   std::shared_ptr<ErrorQueue> errors, StartRefusal* why = nullptr);
// As above, restoring only the items the patterns include (IncludeFilter,
// backup/include_filter.h; none: everything). Once the job has stopped,
// backupJob.includeMatched tells which patterns included any item.
bool StartRecovery(CCoreManager& manager, const std::string& imagePath,
                   const std::string& destinationFolder, const std::string& password,
                   const std::vector<std::string>& includePatterns, std::shared_ptr<ErrorQueue> errors,
                   StartRefusal* why = nullptr);

// Fills the job for a run. items (backup) are the top-level paths;
// destinationFolder is for a recovery only; passwordBytes is the stored form;
// folders are kept for the protected-path guard, which the worker asks again
// for every item. Sets totalBytes to the sizes of every file under the items
// (backup) or to the image's size (recovery), and clears the progress, the
// current file, the created files and the include patterns. False, changing nothing, with *why set
// when given, when the job is not stopped (kBusy), the paths it needs are
// empty (kNothingToDo), the password exceeds 16 bytes (kPasswordRefused), or
// the image's folder or the destination is an output place the guard refuses
// (kProtected).
bool PrepareBackupJob(BackupJob& job, Env* env, const SpecialFolders& folders, bool isBackup,
                      const std::vector<std::string>& items, const std::string& imagePath,
                      const std::string& destinationFolder, const std::string& passwordBytes,
                      std::shared_ptr<ErrorQueue> errors, StartRefusal* why = nullptr);

// The worker: writes or reads the image. After an aborted recovery it
// deletes the restored files that did not exist before (createdFiles),
// reaching them through the destination's folders without following links.
// An aborted backup leaves nothing to delete: its image never reached its
// name, and an image that did is complete and stays. Setting the job stopped
// is left to LaunchWorker. workers: the threads that transform blocks (0: one
// per core).
void BackupThread(BackupJob& job, Env* env, unsigned workers = 0);

// The job's progress for doneBytes of totalBytes, 0 to 100.
double BackupPercent(uint64_t doneBytes, uint64_t totalBytes);

}  // namespace nv
