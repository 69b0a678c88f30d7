#include "backup/image_reader.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backup/backup_job.h"
#include "backup/image_format.h"
#include "backup/image_records.h"
#include "backup/include_filter.h"
#include "core/chunk_pipeline.h"
#include "core/folder_chain.h"
#include "core/job.h"
#include "core/pending_output.h"
#include "core/temp_files.h"
#include "crypt/cipher.h"
#include "crypt/zlib_codec.h"

namespace nv {
namespace {

// The image does not record permissions: restored folders are private to the
// user, as the image that held them was (restored files are too, being
// created as temporary files).
constexpr uint32_t kRestoredFolderMode = 0700;

// Why a recovery failed, beyond what the error kind says and the walk's
// reasons (image_records.h).
constexpr const char* kReadOnlyInTheWay = "a read-only file has that name";
constexpr const char* kIsTheImage = "it is the image being read";

OpenOptions ImageReadOptions() {
  OpenOptions options;
  options.access = Access::kRead;
  options.disposition = Disposition::kOpenExisting;
  options.share = Share::kShareRead;
  return options;
}

// The target's path for messages and createdFiles: names below the destination.
std::string TargetPath(const std::string& destination, const std::vector<std::string>& names) {
  std::string path = destination;
  for (const std::string& name : names) path = JoinPath(path, name);
  return path;
}

// A stored file as its entry describes it.
struct StoredFile {
  std::vector<std::string> names;
  uint32_t attributes = 0;
};

// One block: the stored bytes read from the image, and the plain bytes a
// pipeline worker makes of them.
struct Block {
  std::vector<uint8_t> stored = std::vector<uint8_t>(kStoredChunkCapacity);
  std::vector<uint8_t> deciphered = std::vector<uint8_t>(kStoredChunkCapacity);
  std::vector<uint8_t> plain = std::vector<uint8_t>(kPlainChunkSize);
  BlockHeader header;
  std::shared_ptr<StoredFile> file;
  bool first = false;  // the file's target is opened before it is written
  bool ends = false;   // the file's final block
  // Filled in by DecodeBlock.
  bool decoded = false;
  size_t length = 0;
};

// A restored file, complete, on its way to its name. A file of one block
// waits with its data in memory and is created and written on the flush
// threads with its batch, which takes the system calls of most files of a
// tree off the thread that reads the image; a larger file was written as its
// blocks came. Either way it is flushed with its batch there, then moved in
// the image's order.
struct FinishedFile {
  std::unique_ptr<PendingOutput> output;
  std::vector<uint8_t> held;  // the data, while output is not created
  bool created = false;
  std::string target;
  uint32_t attributes = 0;
  uint64_t size = 0;
  bool existed = false;
  // Written on a flush thread before the move is looked at.
  bool flushed = false;
  FILE_OPERATION_ERROR failure = FOE_WRITE_FAILED;  // why it was not flushed
  FsError flushError = FsError::kOk;
};
using FlushBatch = std::vector<std::shared_ptr<FinishedFile>>;

// Creates and writes a file that waited in memory; false, with why, when it
// cannot be created or written.
bool WriteHeld(FinishedFile& file) {
  FsError why = FsError::kOk;
  if (!file.output->Create(&why)) {
    file.failure = FOE_CREATE_FAILED;
    file.flushError = why;
    return false;
  }
  File* out = file.output->file();
  size_t written = 0;
  if (!out->Write(file.held.data(), file.held.size(), &written) || written != file.held.size()) {
    file.flushError = out->LastError();
    return false;
  }
  std::vector<uint8_t>().swap(file.held);
  file.created = true;
  return true;
}

// Writes out the batch's waiting files in order and flushes the batch up to
// the first that could not be written: the moves stop at that one, as they
// would had it failed on the reading thread.
void FlushBatchTogether(const FlushBatch& batch) {
  std::vector<PendingOutput*> outputs;
  for (const std::shared_ptr<FinishedFile>& file : batch) {
    if (!file->created && !WriteHeld(*file)) break;
    outputs.push_back(file->output.get());
  }
  if (outputs.empty()) return;
  FsError why = FsError::kOk;
  const bool flushed = FlushTogether(outputs, &why);
  for (size_t i = 0; i < outputs.size(); ++i) {
    batch[i]->flushed = flushed;
    batch[i]->flushError = why;
  }
}

bool IsPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& names) {
  return prefix.size() <= names.size() && std::equal(prefix.begin(), prefix.end(), names.begin());
}

void DecodeBlock(Block& block, uint32_t keyLength, const uint8_t* key) {
  block.decoded = DecodeBlockData(block.stored.data(), block.header.storedSize, keyLength, key,
                                  block.deciphered.data(), block.plain.data(), &block.length);
}

// The reader walks the image's records and hands each block to the
// pipeline to be deciphered and inflated; everything that changes the
// destination (folders, the target of a file, its blocks, committing it),
// the progress and the failures happens in the blocks' completions, in the
// image's order, so the recovery ends exactly as one block at a time would.
// The steps of an entry wait in pending_ until the next block's completion
// (or the end). A failure the walk meets first lets everything before it
// complete, so the failure reported is the last one met in the image.
//
// Complete files are flushed in batches on flush threads while the next
// ones are written, and moved onto their names once flushed, strictly in the
// image's order, so a file whose flush or move fails stops the recovery
// before any later file replaced an older copy. A file waiting for its move
// holds its folder open, so the chain may move on; a later entry of the same
// name waits until the waiting files are moved.
class ImageReader {
 public:
  ImageReader(BackupJob& job, Env* env, unsigned workers)
      : job_(job),
        env_(env),
        filter_(job.includePatterns),
        // Two threads: one batch is written out while the one before it
        // waits for the medium.
        flusher_(2, kFlushesInFlight),
        pipeline_(workers, 0, kBlocksPerHandOver) {}

  void Run() {
    uint64_t start = job_.doneBytes;
    uint64_t imageSize = 0;
    job_.includeMatched.assign(job_.includePatterns.size(), false);
    Restore(&imageSize);
    if (Aborted()) pipeline_.Cancel();
    Settle();  // the files completed before an abort are moved in place, as they were then
    flusher_.Cancel();
    output_.reset();  // a file left unfinished is discarded
    chain_.reset();
    image_.reset();
    if (imageSize) SetProgress(start + imageSize);
    if (error_ != FOE_NONE) QueueError(job_.errors, job_.imagePath, error_, reason_);
  }

 private:
  using Step = std::function<bool()>;

  bool Aborted() const { return job_.command == JOB_STOPPED; }

  // Records the failure (the last one wins) and returns false.
  bool Fail(FILE_OPERATION_ERROR kind, const std::string& reason = "") {
    error_ = kind;
    reason_ = reason;
    return false;
  }
  bool Fail(FILE_OPERATION_ERROR kind, FsError why) {
    return Fail(kind, why == FsError::kOk ? std::string() : std::string(FsErrorText(why)));
  }

  // Completes everything handed out so far, in order, and moves the
  // complete files onto their names.
  void Settle() {
    pipeline_.Drain();
    std::vector<Step> steps = std::move(pending_);
    pending_.clear();
    RunSteps(steps);
    DrainFlushes();
  }

  // Hands the files completed since the last batch to the flush threads.
  void SubmitFlushBatch() {
    if (batch_.empty()) return;
    auto batch = std::make_shared<FlushBatch>(std::move(batch_));
    batch_.clear();
    batchBytes_ = 0;
    flusher_.Submit([batch] { FlushBatchTogether(*batch); },
                    [this, batch] {
                      for (const std::shared_ptr<FinishedFile>& file : *batch)
                        if (!MoveInPlace(*file)) return;
                    });
  }

  // Flushes every completed file and moves it onto its name.
  void DrainFlushes() {
    SubmitFlushBatch();
    flusher_.Drain();
  }

  void RunSteps(std::vector<Step>& steps) {
    for (Step& step : steps) {
      if (stopped_) return;
      if (!step()) Halt();
    }
  }

  // Ends the recovery from a completion: nothing after it is written.
  void Halt() {
    stopped_ = true;
    pipeline_.Cancel();
  }

  // Ends the recovery on a failure the walk met, once what came before it
  // in the image is done; an earlier failure that stopped it stays.
  bool Stop(FILE_OPERATION_ERROR kind, const std::string& reason) {
    Settle();
    if (!stopped_) Fail(kind, reason);
    stopped_ = true;
    return false;
  }
  bool Stop(FILE_OPERATION_ERROR kind, FsError why) {
    return Stop(kind, why == FsError::kOk ? std::string() : std::string(FsErrorText(why)));
  }

  void SetProgress(uint64_t done) {
    job_.doneBytes = done;
    job_.totalPercent = BackupPercent(done, job_.totalBytes);
  }

  // False when the recovery ended on a failure.
  bool Restore(uint64_t* imageSize) {
    ImageFault fault;
    image_ = OpenImage(env_, job_.imagePath, &fault);
    if (!image_) return Fail(fault.kind, fault.reason);
    if (!image_->Size(imageSize)) *imageSize = 0;
    records_ = std::make_unique<ImageRecordReader>(*image_, *imageSize);
    if (!CheckHeader() || !OpenDestination()) return false;
    while (!stopped_ && !Aborted()) {
      if (!ReadEntry()) return error_ == FOE_NONE;
    }
    return true;
  }

  bool CheckHeader() {
    ImageHeader header;
    if (!records_->ReadHeader(&header)) return Fail(records_->fault().kind, records_->fault().reason);
    std::string password(reinterpret_cast<const char*>(job_.password.data()), job_.passwordLength);
    if (!ImagePasswordMatches(header, password)) return Fail(FOE_BAD_PASSWORD);
    return true;
  }

  // Opened only once the image proved readable, so a wrong password or a
  // damaged header changes nothing in the destination.
  bool OpenDestination() {
    FsError why = FsError::kOk;
    std::unique_ptr<Dir> root = OpenChosenFolder(env_, job_.destinationFolder, &why);
    if (!root) return Fail(FOE_CREATE_FAILED, why);
    SweepStaleTemps(*root);
    swept_.insert(root->path());
    chain_ = std::make_unique<FolderChain>(std::move(root));
    // Once per folder: what a killed run left is gone after the first visit,
    // and the flush threads may be creating files in a folder entered again.
    chain_->onOpen = [this](Dir& folder) {
      if (swept_.insert(folder.path()).second) SweepStaleTemps(folder);
    };
    imageLongForm_ = env_->LongForm(job_.imagePath);
    return true;
  }

  // Reads one entry and, for a file, its blocks; false when the image ends
  // or the recovery stops.
  bool ReadEntry() {
    ImageEntry entry;
    std::vector<std::string> names;
    switch (records_->ReadEntry(&entry, &names)) {
      case RecordRead::kRead: break;
      case RecordRead::kEnd: return false;
      case RecordRead::kFailed: return Stop(records_->fault().kind, records_->fault().reason);
    }
    if (!Included(names, entry)) return entry.kind == kEntryFolder || SkipBlocks();
    if (entry.kind == kEntryFolder) {
      pending_.push_back([this, names, attributes = entry.attributes] { return RestoreFolder(names, attributes); });
      return true;
    }
    auto file = std::make_shared<StoredFile>();
    file->names = std::move(names);
    file->attributes = entry.attributes;
    return ReadBlocks(file);
  }

  // Whether the entry is restored. Stored folders passed over wait in
  // passedFolders_ while the walk is inside them; the first item restored
  // below them has them created first, in the image's order.
  bool Included(const std::vector<std::string>& names, const ImageEntry& entry) {
    if (filter_.IncludesEverything()) return true;
    while (!passedFolders_.empty() && !IsBelow(names, passedFolders_.back().first)) passedFolders_.pop_back();
    if (!filter_.Includes(names, &job_.includeMatched)) {
      if (entry.kind == kEntryFolder) passedFolders_.emplace_back(names, entry.attributes);
      return false;
    }
    for (const auto& passed : passedFolders_)
      pending_.push_back([this, folder = passed.first, attributes = passed.second] {
        return RestoreFolder(folder, attributes);
      });
    passedFolders_.clear();
    return true;
  }

  static bool IsBelow(const std::vector<std::string>& names, const std::vector<std::string>& folder) {
    return folder.size() < names.size() && IsPrefix(folder, names);
  }

  // Passes over the blocks of a file that is not restored, without
  // deciphering them: its end is where a sound image would have it.
  bool SkipBlocks() {
    for (;;) {
      BlockHeader header;
      if (!records_->SkipBlock(&header)) return Stop(records_->fault().kind, records_->fault().reason);
      if (EndsFile(header, true)) return true;
      if (Aborted()) return false;
    }
  }

  // Moves the files waiting for their moves when one of them has the name
  // target. False when a move failed: the recovery stops.
  bool BeforeReach(const std::string& target) {
    if (waitingTargets_.count(target)) DrainFlushes();
    return !stopped_;
  }

  bool RestoreFolder(const std::vector<std::string>& names, uint32_t attributes) {
    if (names.empty()) return true;  // the destination itself, which exists
    std::vector<std::string> parentNames(names.begin(), names.end() - 1);
    if (!BeforeReach(TargetPath(job_.destinationFolder, names))) return false;
    FsError why = FsError::kOk;
    Dir* parent = chain_->Reach(parentNames, &why);
    if (!parent) return Fail(FOE_BAD_FORMAT, why);
    if (!parent->CreateDir(names.back(), kRestoredFolderMode, &why) && why != FsError::kExists)
      return Fail(FOE_BAD_FORMAT, why);
    // Opening it proves that an existing entry is a real folder, not a link.
    if (!chain_->Reach(names, &why)) return Fail(FOE_BAD_FORMAT, why);
    // Read-only on a folder does not stop files being added where images come
    // from; here it would refuse the folder's own contents.
    parent->SetAttributes(names.back(), attributes & ~uint32_t{kAttrReadOnly});
    NoteFolderDone(job_, TargetPath(job_.destinationFolder, names));
    return true;
  }

  // Whether the file may go under name in folder, and whether anything held
  // that name before. What is not a file or folder (a link, a special entry)
  // is replaced as an entry.
  bool MayReplace(Dir& folder, const std::string& name, const std::string& target, bool* existed) {
    EntryInfo info;
    *existed = folder.Stat(name, &info);
    if (!*existed) return true;
    if (info.type == EntryType::kDirectory) return Fail(FOE_CREATE_FAILED, FsError::kIsDirectory);
    if (info.type != EntryType::kFile) return true;
    uint32_t attributes = 0;
    if (folder.GetAttributes(name, &attributes) && (attributes & kAttrReadOnly))
      return Fail(FOE_CREATE_FAILED, kReadOnlyInTheWay);
    // A file another holder keeps locked is not replaced, as sharing would
    // refuse it; the image being read is held so, wherever it lies.
    OpenOptions probe;
    probe.access = Access::kRead;
    probe.disposition = Disposition::kOpenExisting;
    probe.share = Share::kExclusive;
    FsError why = FsError::kOk;
    if (!folder.Open(name, probe, &why) && why == FsError::kBusy) {
      if (!imageLongForm_.empty() && env_->LongForm(target) == imageLongForm_)
        return Fail(FOE_CREATE_FAILED, kIsTheImage);
      return Fail(FOE_CREATE_FAILED, why);
    }
    return true;
  }

  // Prepares the target of file: the temporary file its blocks go to, or,
  // for a file of one block (whole), its place in memory.
  bool OpenTarget(const StoredFile& file, bool whole) {
    std::vector<std::string> folderNames(file.names.begin(), file.names.end() - 1);
    const std::string& name = file.names.back();
    target_ = TargetPath(job_.destinationFolder, file.names);
    attributes_ = file.attributes;
    if (!BeforeReach(target_)) return false;
    FsError why = FsError::kOk;
    std::shared_ptr<Dir> folder = chain_->ReachShared(folderNames, &why);
    if (!folder) return Fail(FOE_CREATE_FAILED, why);
    if (!MayReplace(*folder, name, target_, &existed_)) return false;
    output_ = std::make_unique<PendingOutput>(std::move(folder), name, TempContent::kPlain);
    damaged_ = false;
    written_ = 0;
    holding_ = whole;
    held_.clear();
    if (!holding_ && !output_->Create(&why)) return Fail(FOE_CREATE_FAILED, why);
    return true;
  }

  // Hands the finished file to be flushed and moved onto its name, or drops
  // it when a block did not decode. False when a move failed meanwhile.
  bool CloseTarget() {
    std::unique_ptr<PendingOutput> output = std::move(output_);
    if (damaged_) return true;  // left out; the next entry follows
    auto finished = std::make_shared<FinishedFile>();
    finished->output = std::move(output);
    finished->held = std::move(held_);
    held_.clear();
    finished->created = !holding_;
    finished->target = target_;
    finished->attributes = attributes_;
    finished->existed = existed_;
    finished->size = written_;
    waitingTargets_.insert(target_);
    batch_.push_back(finished);
    batchBytes_ += finished->size;
    if (FlushBatchFull(batch_.size(), batchBytes_)) SubmitFlushBatch();
    flusher_.Poll();  // files flushed meanwhile reach their names now, not a batch later
    return !stopped_;
  }

  // Runs in the image's order once the file is flushed. False when the file
  // could not be flushed or moved: the recovery stops there.
  bool MoveInPlace(FinishedFile& file) {
    waitingTargets_.erase(file.target);
    FsError why = FsError::kOk;
    FILE_OPERATION_ERROR committed = file.failure;
    if (file.flushed) {
      committed = file.output->Commit(file.attributes, file.existed, &why);
    } else {
      why = file.flushError;
      file.output->Discard();  // a failed flush is not retried: its data may be lost
    }
    if (committed == FOE_NONE) {
      if (!file.existed) job_.createdFiles.push_back(file.target);
      NoteFileDone(job_, file.target, file.size);
      return true;
    }
    Fail(committed, why);
    stopped_ = true;
    waitingTargets_.clear();
    batch_.clear();
    batchBytes_ = 0;
    flusher_.Cancel();
    pipeline_.Cancel();
    return false;
  }

  // Writes one block to its file's target. After a block that does not
  // decode, the file's remaining blocks are passed over.
  bool CompleteBlock(const Block& block) {
    if (block.first && !OpenTarget(*block.file, block.ends)) return false;
    if (!damaged_) {
      size_t written = 0;
      if (const char* damage = BlockDamage(block.header, block.decoded, block.length)) {
        Fail(FOE_BAD_FORMAT, damage);
        damaged_ = true;
      } else if (holding_) {
        held_.assign(block.plain.data(), block.plain.data() + block.length);
        written = block.length;
      } else if (!output_->file()->Write(block.plain.data(), block.length, &written) || written != block.length) {
        return Fail(FOE_WRITE_FAILED, output_->file()->LastError());
      }
      written_ += written;
    }
    SetProgress(job_.doneBytes + block.header.storedSize);
    if (!PauseCheckPoint(job_)) return false;  // aborted: the file is discarded
    return !block.ends || CloseTarget();
  }

  std::shared_ptr<Block> TakeBlock() {
    if (spare_.empty()) return std::make_shared<Block>();
    std::shared_ptr<Block> block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }

  // Hands a block to the pipeline (already decoded when `decoded`); the
  // steps pending so far complete first.
  void Submit(std::shared_ptr<Block> block, bool decoded) {
    ChunkPipeline::Transform transform = [] {};
    if (!decoded) {
      uint32_t keyLength = job_.passwordLength;
      const uint8_t* key = job_.password.data();
      transform = [block, keyLength, key] { DecodeBlock(*block, keyLength, key); };
    }
    pipeline_.Submit(std::move(transform), [this, block, steps = std::move(pending_)]() mutable {
      RunSteps(steps);
      if (!stopped_ && !CompleteBlock(*block)) Halt();
      block->file.reset();
      spare_.push_back(std::move(block));
    });
    pending_.clear();
  }

  // Reads the blocks of one file up to the one marked last.
  bool ReadBlocks(const std::shared_ptr<StoredFile>& file) {
    for (bool first = true;; first = false) {
      std::shared_ptr<Block> block = TakeBlock();
      if (!records_->ReadBlock(&block->header, block->stored.data()))
        return Stop(records_->fault().kind, records_->fault().reason);
      block->file = file;
      block->first = first;
      block->ends = block->header.last != 0;
      bool decoded = false;
      if (block->header.rawSize == 0 && !block->ends) {
        // A block that decodes to nothing ends its file, unless an earlier
        // block of the file was damaged: that is known once they are done.
        if (!first) {
          Settle();
          if (stopped_) return false;
        }
        DecodeBlock(*block, job_.passwordLength, job_.password.data());
        decoded = true;
        bool sound = !BlockDamage(block->header, block->decoded, block->length) && (first || !damaged_);
        block->ends = EndsFile(block->header, sound);
      }
      Submit(block, decoded);
      if (stopped_ || Aborted()) return false;
      if (block->ends) return true;
    }
  }

  BackupJob& job_;
  Env* env_;
  std::unique_ptr<File> image_;
  std::unique_ptr<ImageRecordReader> records_;  // reads image_
  IncludeFilter filter_;
  std::vector<std::pair<std::vector<std::string>, uint32_t>> passedFolders_;  // names, attributes
  std::string imageLongForm_;
  std::unique_ptr<FolderChain> chain_;
  FILE_OPERATION_ERROR error_ = FOE_NONE;
  std::string reason_;
  bool stopped_ = false;  // a failure or an abort ended the recovery
  std::vector<Step> pending_;
  std::vector<std::shared_ptr<Block>> spare_;  // blocks whose completion ran, for reuse
  std::unordered_set<std::string> waitingTargets_;  // of the complete files not yet moved
  std::unordered_set<std::string> swept_;           // folders cleared of stale temporary files
  FlushBatch batch_;  // complete files not yet handed to flusher_
  uint64_t batchBytes_ = 0;
  ChunkPipeline flusher_;
  // The file being written, in the completions.
  std::unique_ptr<PendingOutput> output_;
  std::string target_;
  uint32_t attributes_ = 0;
  uint64_t written_ = 0;
  bool existed_ = false;
  bool damaged_ = false;
  bool holding_ = false;       // a file of one block: its data waits in held_
  std::vector<uint8_t> held_;
  // Last, so its transforms stop before anything they use goes.
  ChunkPipeline pipeline_;
};

}  // namespace

bool IsBackupImage(Env* env, const std::string& path) {
  const std::string extension = kImageExtension;
  if (path.size() < extension.size() ||
      path.compare(path.size() - extension.size(), extension.size(), extension) != 0)
    return false;
  std::unique_ptr<File> file = env->Open(path, ImageReadOptions(), nullptr);
  if (!file) return false;
  uint8_t magic[4];
  size_t got = 0;
  return file->Read(magic, sizeof magic, &got) && got == sizeof magic && IsImageMagic(magic);
}

void ReadImage(BackupJob& job, Env* env, unsigned workers) { ImageReader(job, env, workers).Run(); }

void DeleteRestoredFiles(BackupJob& job, Env* env) {
  FsError why = FsError::kOk;
  std::unique_ptr<Dir> root = OpenChosenFolder(env, job.destinationFolder, &why);
  if (root) {
    FolderChain chain(std::move(root));
    for (const std::string& path : job.createdFiles) {
      std::vector<std::string> folders;
      std::string name;
      if (!SplitBelow(job.destinationFolder, path, &folders, &name)) continue;
      Dir* folder = chain.Reach(folders, &why);
      if (!folder) continue;
      uint32_t attributes = 0;
      if (folder->GetAttributes(name, &attributes) && (attributes & kAttrReadOnly))
        folder->SetAttributes(name, attributes & ~uint32_t{kAttrReadOnly});
      folder->DeleteFile(name, nullptr);
    }
  }
  job.createdFiles.clear();
}

}  // namespace nv
