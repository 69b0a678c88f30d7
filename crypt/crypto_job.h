// The encrypt and decrypt job: one monitored item, its files transformed on
// the manager's cryptoJob worker, ending as a unit.
//
// The worker reads the files one after another, and the chunks of several of
// them are compressed and enciphered (or the reverse) on every core at once
// (crypt/dfc_file.h, DfcTransformer). It opens the item's root folder once
// and reaches every file's folder from it by name, never through a symbolic
// link (core/folder_chain.h), so a folder swapped for a link while the job
// runs is never entered. When every file has been processed, the outputs are
// made durable and the sources of the successful transforms are deleted.
// When the job is aborted (command set to JOB_STOPPED), the files in flight
// are dropped at the next chunk, then every output the job wrote is deleted
// and all sources stay. Either way a file is deleted only while its other
// form lies beside it in the same folder, so no file is ever lost without
// its copy; what is kept for that reason goes to keptFiles and is reported.
// The worker is joined by the next start and by the manager's destructor
// (core/job.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/core_manager.h"
#include "core/job.h"

namespace nv {

// Starts the job for item id. To encrypt, the item's stored password keys the
// files and `password` is ignored; to decrypt, the typed `password` is used
// and a file item's path + ".dfc" is processed. False, with nothing started
// and *why (when given) telling the reason: kBusy while a job runs,
// kNothingToDo when no item has the id or there is no file to process,
// kPasswordRefused when the password's stored form exceeds 16 bytes,
// kProtected when the protected-path guard refuses the item (checked before
// anything is listed, whatever the archive says), kNoThread.
bool StartCryptoJob(CCoreManager& manager, uint32_t id, bool encrypt, const std::string& password,
                    std::shared_ptr<ErrorQueue> errors, StartRefusal* why = nullptr);

// The worker's body: transforms job.files, which lie below job.root, through
// one DfcTransformer on `workers` threads (0: one per core), then completes
// or rolls back. Stale temporary files of killed runs are cleared from every
// folder it opens. StartCryptoJob runs it on the job's thread; tests and
// benchmarks may call it directly.
void RunCryptoJob(Env* env, CryptoJob& job, unsigned workers = 0);

}  // namespace nv
