// The encrypted file ".dfc" and the two transforms that write and read it.
//
// Layout (little-endian): an 80-byte header, then chunks.
//   header: magic, version 1, reserved, compression setting (4 bytes each),
//           encryption time (OLE date, 8), password check (16: the zero-padded
//           password under EncryptFixedBlock), password length (4), 36 zeros.
//   chunk:  magic, plain size (1..65536), stored size n (<= 78655), then n
//           bytes: the zlib stream of the plain bytes under EncryptBuffer keyed
//           with the password, one cipher call per chunk.
//
// Both transforms run on the crypto job's worker through a chunk pipeline
// (core/chunk_pipeline.h): the worker reads the chunks and other threads
// compress and encipher them (or decipher and inflate them); the worker
// writes them out in order. They keep the job's progress fields and run the
// pause check after every chunk written. An abort seen there drops what is in
// flight: no output of an unfinished file is left. A failure is queued as
// (path given, kind, reason) in the job's error queue. Neither touches its
// source. They work by name in a folder opened beforehand, so no symbolic
// link is followed. The output is written under a temporary name in the same
// folder, flushed to the medium and moved to its own name only when complete.
// A new output is readable by its owner only (mode 0600): it holds either the
// private plain data or its cipher text.
//
// When a file already has the output's name, the transform looks at what it
// holds: a run that was killed after its output was in place but before the
// source was deleted leaves the same file in both forms. When the encrypted
// form decodes with the job's password to exactly the plain form's bytes,
// the source counts as done (it goes to doneSources, and nothing goes to
// doneOutputs, since the output is not this run's); otherwise the transform
// fails with FOE_CREATE_FAILED ("already exists") and changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/chunk_pipeline.h"
#include "core/jobs.h"
#include "platform/env.h"

namespace nv {

constexpr uint32_t DFC_MAGIC = 0xD659495F;
constexpr uint32_t kDfcVersion = 1;
constexpr size_t kDfcHeaderSize = 80;
constexpr size_t kDfcChunkHeaderSize = 12;
constexpr const char* kDfcExtension = ".dfc";

// True when path ends in ".dfc" (exactly, case-sensitive) and the file starts
// with DFC_MAGIC.
bool IsEncryptedFile(Env* env, const std::string& path);

// Writes `name` + ".dfc" in folder under the job's password; path is the
// file's full path, for the job's lists and messages. A file that is
// encrypted already is skipped without a report. On success the output takes
// the source's attributes and (path, path + ".dfc") are appended to the
// job's doneSources and doneOutputs.
void EncryptFile(Dir& folder, const std::string& name, const std::string& path, CryptoJob& job);

// Writes `name` less its ".dfc" in folder when the header's password matches
// the job's. A file whose name does not end in ".dfc" is skipped without a
// report.
void DecryptFile(Dir& folder, const std::string& name, const std::string& path, CryptoJob& job);

// The same for a path: its folder is opened first (a failure is queued as
// FOE_NOT_FOUND).
void EncryptFile(Env* env, const std::string& source, CryptoJob& job);
void DecryptFile(Env* env, const std::string& path, CryptoJob& job);

// Encrypts or decrypts file after file, as EncryptFile and
// DecryptFile do one, with the chunks of several files in flight at once: the
// workers never wait for one file to end before the next begins. Each file's
// output stays open until its last chunk is written, then it is committed;
// failures and commits happen in the order the files were added. Complete
// outputs are flushed in batches on a flush thread (FlushTogether) before
// their commits.
// Memory is bounded by the pipeline's capacity, whatever the files' sizes.
class DfcTransformer {
 public:
  // Encrypts when `encrypt`, else decrypts, keyed and counted in job, on
  // `workers` threads (0: DefaultPipelineWorkers()). The job must outlive
  // this object.
  DfcTransformer(CryptoJob& job, bool encrypt, unsigned workers = 0);
  // Drops what is in flight: the outputs not yet committed are deleted.
  ~DfcTransformer();
  DfcTransformer(const DfcTransformer&) = delete;
  DfcTransformer& operator=(const DfcTransformer&) = delete;

  // Reads `name` in folder (held open until the file is done) and queues its
  // chunks; path is its full path for the job's lists and messages. Does
  // nothing once aborted().
  void Add(std::shared_ptr<Dir> folder, const std::string& name, const std::string& path);
  // Queues a failure of path found before its transform could start (its
  // folder could not be reached), reported in its turn.
  void AddFailure(const std::string& path, FILE_OPERATION_ERROR kind, FsError why);
  // Writes and commits every file in flight.
  void Finish();
  // True once a pause check point saw the abort; what was in flight then was
  // dropped.
  bool aborted() const { return aborted_; }

  // One file in flight and one chunk's buffers (defined with the code).
  struct Run;
  struct Slot;

 private:
  std::shared_ptr<Slot> TakeSlot();
  void SubmitChunks(const std::shared_ptr<Run>& run, const std::shared_ptr<Slot>& slot);
  void SubmitEnd(const std::shared_ptr<Run>& run);
  void ReadChunks(const std::shared_ptr<Run>& run);
  // Hands the files ended since the last batch to the flush thread.
  void SubmitFlushBatch();
  // Flushes and commits every ended file.
  void DrainFlushes();
  void Abort();

  CryptoJob& job_;
  bool encrypt_;
  int level_;
  // Ended files, flushed in batches, then committed (or failed) in order.
  ChunkPipeline flusher_;
  std::vector<std::shared_ptr<Run>> batch_;  // ended, not yet handed to flusher_
  uint64_t batchBytes_ = 0;                   // read from the files of batch_
  ChunkPipeline pipeline_;
  std::vector<std::shared_ptr<Slot>> freeSlots_;  // buffers of finished chunks, reused
  bool aborted_ = false;
};

}  // namespace nv
