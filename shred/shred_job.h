// The shred job: measures the items, prepares the passes and runs a worker
// that walks every item depth-first, shreds each file, removes each emptied
// folder and queues per-file failures with their reasons.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/core_manager.h"
#include "core/job.h"
#include "core/jobs.h"
#include "platform/env.h"
#include "platform/known_folders.h"

namespace nv {

// Starts a run over the given top-level items with the given method (0 to 7).
// Refuses (false, nothing changed) while a run is active (*why kBusy), for no
// paths or a method above 7 (kNothingToDo), when the protected-path guard
// refuses every item (kProtected); false too, leaving the job stopped, when
// the pass buffers cannot be allocated or the worker cannot be created
// (kNoThread). errors and why may be null; folders must outlive the run.
//
// The worker, for each item in order:
// - an item the guard refuses now, whatever list it came from, is queued as
//   FOE_READ_FAILED (msg::kReasonProtected) and not touched;
// - the item is reached by name in its folder, opened once; every folder
//   below is entered by name from its parent without following links, and
//   every change is made by name in the folder that holds the entry, so a
//   folder swapped for a symbolic link at any moment never leads the job
//   outside the tree;
// - a file is shredded (ShredOneFile);
// - a folder is walked depth-first and removed once empty, followed by a churn
//   of folder names that creates only names not yet taken and removes only
//   those it created;
// - a symbolic link or a special entry (FIFO, socket, device) is removed
//   itself: what a link points to is never opened, a special entry never
//   opened at all; so is a folder found replaced by a link when it is to be
//   entered. A folder replaced by a link after it was entered is left and
//   reported when it is to be removed;
// - a missing item is skipped silently; a path over the system's limits, a
//   folder that cannot be opened, listed or removed for another reason than
//   holding what is left, or an entry that cannot be removed, is queued as
//   FOE_READ_FAILED with why.
// An abort leaves the rest of the current item untouched and ends the run
// before the next item; a file it left after some passes is named in
// job.partialFile.
bool StartShredJob(ShredJob& job, Env* env, const SpecialFolders& folders, const std::vector<std::string>& paths,
                   uint32_t method, std::shared_ptr<ErrorQueue> errors, StartRefusal* why = nullptr);

// What a run over the given items would destroy: the regular files, their
// total size, and the folders, the items themselves included. Walks like the
// worker: by name below each item's folder, never through a link; links and
// special entries are not counted, and missing items or folders that cannot
// be listed count only as far as they could be read.
struct ShredTargets {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t bytes = 0;
};
ShredTargets CountShredTargets(Env* env, const std::vector<std::string>& paths);

// The manager's operation: refuses while the shred job is not stopped,
// otherwise starts it on the paths of the given list ids, guarded by the
// manager's folders.
bool StartShred(CCoreManager& manager, const std::vector<uint32_t>& ids, uint32_t method,
                std::shared_ptr<ErrorQueue> errors, StartRefusal* why = nullptr);

}  // namespace nv
