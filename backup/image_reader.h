// Reading a backup image back into a destination folder: the recovery branch
// of the worker.
#pragma once

#include <string>

#include "core/jobs.h"
#include "platform/env.h"

namespace nv {

// True when path ends in ".dfi" (exactly, case-sensitive) and names a file
// whose first 4 bytes are DFI_MAGIC.
bool IsBackupImage(Env* env, const std::string& path);

// Restores job.imagePath below job.destinationFolder.
//
// The destination is opened once (OpenChosenFolder) and every folder below it
// is reached by name from its parent, never through a symbolic link. A stored
// folder is created in its parent; an existing real folder, the destination
// itself included, is used as it is. Every file is written under a temporary
// name in its folder and moved onto its name only once it is complete (all
// its blocks read up to the one marked last, each decompressing to its
// rawSize) and flushed, so no name ever shows a file cut short, and whatever
// held the name (a file, a hard or symbolic link) is replaced as an entry,
// never written through. An existing file is not replaced when it is
// read-only or in use (the image being read among them). Stale temporary
// files of killed runs are cleared from every folder the recovery enters.
//
// At most one error is queued, the last one met, always for the image path,
// with the reason when there is one:
// - nothing restored: FOE_NOT_FOUND (image missing), FOE_BAD_FORMAT (not an
//   image, header damaged), FOE_READ_FAILED (cannot be opened or read),
//   FOE_BAD_PASSWORD, FOE_CREATE_FAILED (the destination cannot be opened);
// - the recovery stops, keeping the files it completed: FOE_BAD_FORMAT for a
//   short or damaged entry, a relative path that could leave the
//   destination, a stored folder that cannot be created or is not a real
//   folder, block framing that cannot be trusted (short, wrong magic,
//   storedSize over its limit) or an image that ends inside a file;
//   FOE_READ_FAILED when the image cannot be read further; FOE_CREATE_FAILED
//   when a file cannot be created or replaced, or one of its folders is
//   missing or a link; FOE_WRITE_FAILED (or FOE_CREATE_FAILED for the final
//   move) at the first failure to write, flush or move a restored file, so a
//   full disk stops the recovery with every older copy intact;
// - the file is left out and the recovery goes on with the next entry:
//   FOE_BAD_FORMAT when a block does not decompress or its size does not
//   match its rawSize.
// With include patterns (job.includePatterns), only the items they include
// are restored, with the stored folders that lead to them; the blocks of the
// other files are passed over without being deciphered, and
// job.includeMatched tells which patterns included anything.
// createdFiles lists the restored files whose names did not exist before.
// An abort stops at the next block, discarding the file in progress.
//
// Blocks are deciphered and inflated on `workers` threads (0: one per core)
// while reading runs ahead of writing, across file boundaries, with a
// bounded number of blocks in flight; the destination changes in the
// image's order, one block at a time, so the outcome (files, failures,
// progress) does not depend on the number. Complete files are flushed in
// batches (FlushTogether) on threads of their own, which also create and
// write the files of one block, and moved onto their names in the image's
// order, each only after every earlier one. A file that cannot be created
// or written there stops the recovery at that file, a failed flush at the
// first file of its batch.
void ReadImage(BackupJob& job, Env* env, unsigned workers = 0);

// Deletes the files in createdFiles (clearing read-only first), reaching each
// from the destination through its folders by name, so a folder swapped for a
// link meanwhile leads nowhere; then empties createdFiles.
void DeleteRestoredFiles(BackupJob& job, Env* env);

}  // namespace nv
