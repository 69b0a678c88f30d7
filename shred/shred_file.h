// Destroys one regular file: overwrites it in place with every pass of the
// job, flushing each pass to the medium, then moves it to a working name,
// deletes it and churns the folder's name slots.
#pragma once

#include <string>

#include "core/jobs.h"
#include "platform/env.h"

namespace nv {

// Shreds the entry `name` of folder, working only by name in that folder, so
// a symbolic link under that name is never followed; path is the file's full
// path, used for the current file and in failures. Runs on the job's worker
// with the job's passes prepared. The outcome shows as the file's
// disappearance, the progress fields (doneBytes, filePercent, totalPercent,
// currentFile) and at most one queued error, with why it failed:
// - the file cannot be opened exclusively (locked, missing permission, a
//   symbolic link or not a regular file): FOE_READ_FAILED, it is untouched;
// - a write or flush fails: FOE_READ_FAILED, the file stays where it is;
// - the job is aborted at the check point before a pass: the file stays,
//   overwritten by the passes done so far, and nothing is queued; when at
//   least one pass was written, job.partialFile and job.partialPasses say so;
// - the overwritten file cannot be deleted: FOE_READ_FAILED with the path it
//   is left under.
// A read-only attribute is cleared first and put back when the file stays.
// Entries that the shredder did not create or rename are never deleted.
void ShredOneFile(ShredJob& job, Dir& folder, const std::string& name, const std::string& path);

}  // namespace nv
