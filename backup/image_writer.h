// Writing a backup image: the backup branch of the worker.
#pragma once

#include "core/jobs.h"
#include "platform/env.h"

namespace nv {

// Stores job.items into a new image at job.imagePath. The image is written
// under a temporary name in its folder (core/pending_output.h), held locked
// while it is written, and moved over imagePath only when the run ends
// without an abort, flushed; so an earlier image of that name survives until
// the new one is complete, no truncated image ever carries the name, and an
// abort or a failure leaves nothing behind. Stale temporary files in the
// image's folder are cleared first. createdFiles holds imagePath once the
// image is in place.
//
// Items are walked through folder handles: a top-level item by name in its
// folder (OpenChosenFolder), each sub-folder opened by name from its parent,
// each file opened by name, none of them through a symbolic link, so a
// folder swapped for a link while the job runs is never followed.
// Symbolic links and special entries inside folders are skipped; the
// program's temporary files are never stored (a stale one is removed).
//
// Per-item failures are queued for the item, with the reason when known, and
// the run goes on: the protected-path guard refuses the item
// (FOE_READ_FAILED), FOE_NOT_FOUND (missing), FOE_READ_FAILED (cannot be
// opened or read, a link, or a folder that cannot be listed),
// FOE_COMPRESS_FAILED, FOE_BAD_FORMAT (a name that cannot be stored
// faithfully: holding a backslash, not UTF-8, or a relative path over 259
// UTF-16 units). A file is stored only once it is open, and one that fails
// part way still ends with a final block, so the image stays readable.
//
// Failures of the image itself end the run without an image: its folder
// cannot be opened, it cannot be created or its header written
// (FOE_CREATE_FAILED), a write fails part way (FOE_WRITE_FAILED for the item
// and for the image: a short write leaves the stream unreadable past that
// point), or it cannot be flushed or moved into place (FOE_WRITE_FAILED /
// FOE_CREATE_FAILED for the image).
//
// Blocks are compressed and enciphered on `workers` threads (0: one per
// core), reading running ahead of writing across file boundaries with a
// bounded number of blocks in flight; the image is the same byte for byte
// whatever the number. Progress and the pause check move per block as it is
// written. An abort stops at the next block and leaves no image.
void WriteImage(BackupJob& job, Env* env, unsigned workers = 0);

}  // namespace nv
