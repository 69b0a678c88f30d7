#include "backup/image_reader.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_job.h"
#include "backup/image_format.h"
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

// Why a recovery failed, beyond what the error kind says.
constexpr const char* kNotAnImage = "not a backup image";
constexpr const char* kEndsInsideFile = "the image ends inside a file";
constexpr const char* kEndsInsideRecord = "the image ends inside a record";
constexpr const char* kDamagedEntry = "damaged entry";
constexpr const char* kUnsafePath = "a stored path leads outside the destination";
constexpr const char* kDamagedBlockHeader = "damaged block header";
constexpr const char* kBlockDoesNotDecode = "a block does not decompress";
constexpr const char* kBlockSizeMismatch = "a block's size does not match its contents";
constexpr const char* kReadOnlyInTheWay = "a read-only file has that name";
constexpr const char* kIsTheImage = "it is the image being read";

enum class ReadResult { kFull, kEnd, kShort, kFailed };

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

// A restored file, complete, on its way to its name: flushed on a flush
// thread, then moved in the image's order.
struct FinishedFile {
  std::unique_ptr<PendingOutput> output;
  std::vector<std::string> folder;  // names below the destination
  std::string target;
  uint32_t attributes = 0;
  uint64_t size = 0;
  bool existed = false;
  bool flushed = false;  // written by the flush thread before the move is looked at
};

bool IsPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& names) {
  return prefix.size() <= names.size() && std::equal(prefix.begin(), prefix.end(), names.begin());
}

void DecodeBlock(Block& block, uint32_t keyLength, const uint8_t* key) {
  DecryptBuffer(keyLength, key, block.stored.data(), block.header.storedSize, block.deciphered.data());
  block.decoded = DecompressChunk(block.deciphered.data(), block.header.storedSize, block.plain.data(),
                                  block.plain.size(), &block.length);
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
// A complete file is flushed on a flush thread while the next ones are
// written, and moved onto its name once flushed, strictly in the image's
// order, so a file whose flush or move fails stops the recovery before any
// later file replaced an older copy. A file waiting for its move keeps its
// folder open in the chain: the chain leaves that folder, and a later entry
// takes the same name, only once the waiting files are moved.
class ImageReader {
 public:
  ImageReader(BackupJob& job, Env* env, unsigned workers)
      : job_(job), env_(env), flusher_(kParallelFlushes, kFilesAwaitingFlush), pipeline_(workers) {}

  void Run() {
    uint64_t start = job_.doneBytes;
    uint64_t imageSize = 0;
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

  ReadResult ReadRecord(void* buffer, size_t length) {
    size_t got = 0;
    if (!image_->Read(buffer, length, &got)) return ReadResult::kFailed;
    if (got == length) return ReadResult::kFull;
    return got == 0 ? ReadResult::kEnd : ReadResult::kShort;
  }

  // False when the recovery ended on a failure.
  bool Restore(uint64_t* imageSize) {
    uint32_t attributes = 0;
    if (!env_->GetAttributes(job_.imagePath, &attributes)) return Fail(FOE_NOT_FOUND);
    if (!IsBackupImage(env_, job_.imagePath)) return Fail(FOE_BAD_FORMAT, kNotAnImage);
    FsError why = FsError::kOk;
    image_ = env_->Open(job_.imagePath, ImageReadOptions(), &why);
    if (!image_) return Fail(FOE_READ_FAILED, why);
    if (!image_->Size(imageSize)) *imageSize = 0;
    if (!CheckHeader() || !OpenDestination()) return false;
    while (!stopped_ && !Aborted()) {
      if (!ReadEntry()) return error_ == FOE_NONE;
    }
    return true;
  }

  bool CheckHeader() {
    uint8_t bytes[kImageHeaderSize];
    switch (ReadRecord(bytes, sizeof bytes)) {
      case ReadResult::kFull: break;
      case ReadResult::kFailed: return Fail(FOE_READ_FAILED, image_->LastError());
      default: return Fail(FOE_BAD_FORMAT, kEndsInsideRecord);
    }
    ImageHeader header;
    if (!DecodeImageHeader(bytes, &header)) return Fail(FOE_BAD_FORMAT, kNotAnImage);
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
    chain_ = std::make_unique<FolderChain>(std::move(root));
    chain_->onOpen = [](Dir& folder) { SweepStaleTemps(folder); };
    imageLongForm_ = env_->LongForm(job_.imagePath);
    return true;
  }

  // Reads one entry and, for a file, its blocks; false when the image ends
  // or the recovery stops.
  bool ReadEntry() {
    uint8_t bytes[kImageEntrySize];
    switch (ReadRecord(bytes, sizeof bytes)) {
      case ReadResult::kFull: break;
      case ReadResult::kEnd: return false;
      case ReadResult::kShort: return Stop(FOE_BAD_FORMAT, kEndsInsideRecord);
      case ReadResult::kFailed: return Stop(FOE_READ_FAILED, image_->LastError());
    }
    ImageEntry entry;
    std::vector<std::string> names;
    if (!DecodeImageEntry(bytes, &entry)) return Stop(FOE_BAD_FORMAT, kDamagedEntry);
    if (!ResolveRelativePath(entry.relativePath, &names)) return Stop(FOE_BAD_FORMAT, kUnsafePath);
    if (entry.kind == kEntryFolder) {
      pending_.push_back([this, names, attributes = entry.attributes] { return RestoreFolder(names, attributes); });
      return true;
    }
    if (names.empty()) return Stop(FOE_BAD_FORMAT, kUnsafePath);
    auto file = std::make_shared<StoredFile>();
    file->names = std::move(names);
    file->attributes = entry.attributes;
    return ReadBlocks(file);
  }

  // Moves the files waiting for it when the chain is about to leave one of
  // their folders for names, or one of them has the target's name. False
  // when a move failed: the recovery stops.
  bool BeforeReach(const std::vector<std::string>& names, const std::string& target) {
    for (const std::shared_ptr<FinishedFile>& file : flushing_) {
      if (!IsPrefix(file->folder, names) || file->target == target) {
        flusher_.Drain();
        break;
      }
    }
    return !stopped_;
  }

  bool RestoreFolder(const std::vector<std::string>& names, uint32_t attributes) {
    if (names.empty()) return true;  // the destination itself, which exists
    std::vector<std::string> parentNames(names.begin(), names.end() - 1);
    if (!BeforeReach(parentNames, TargetPath(job_.destinationFolder, names))) return false;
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

  // Creates the temporary file the blocks of file go to.
  bool OpenTarget(const StoredFile& file) {
    std::vector<std::string> folderNames(file.names.begin(), file.names.end() - 1);
    const std::string& name = file.names.back();
    target_ = TargetPath(job_.destinationFolder, file.names);
    if (!BeforeReach(folderNames, target_)) return false;
    FsError why = FsError::kOk;
    Dir* folder = chain_->Reach(folderNames, &why);
    if (!folder) return Fail(FOE_CREATE_FAILED, why);
    if (!MayReplace(*folder, name, target_, &existed_)) return false;
    output_ = std::make_unique<PendingOutput>(*folder, name, TempContent::kPlain);
    damaged_ = false;
    written_ = 0;
    if (!output_->Create(&why)) return Fail(FOE_CREATE_FAILED, why);
    return true;
  }

  // Hands the finished file to be flushed and moved onto its name, or drops
  // it when a block did not decode. False when a move failed meanwhile.
  bool CloseTarget(const StoredFile& file) {
    std::unique_ptr<PendingOutput> output = std::move(output_);
    if (damaged_) return true;  // left out; the next entry follows
    auto finished = std::make_shared<FinishedFile>();
    finished->output = std::move(output);
    finished->folder.assign(file.names.begin(), file.names.end() - 1);
    finished->target = target_;
    finished->attributes = file.attributes;
    finished->existed = existed_;
    finished->size = written_;
    flushing_.push_back(finished);
    flusher_.Submit([finished] { finished->flushed = finished->output->Flush(); },
                    [this, finished] { MoveInPlace(*finished); });
    return !stopped_;
  }

  // Runs in the image's order once the file is flushed.
  void MoveInPlace(FinishedFile& file) {
    flushing_.pop_front();
    FsError why = FsError::kOk;
    FILE_OPERATION_ERROR committed = FOE_WRITE_FAILED;
    if (file.flushed) {
      committed = file.output->Commit(file.attributes, file.existed, &why);
    } else {
      why = file.output->file()->LastError();
      file.output->Discard();  // a failed flush is not retried: its data may be lost
    }
    if (committed == FOE_NONE) {
      if (!file.existed) job_.createdFiles.push_back(file.target);
      NoteFileDone(job_, file.target, file.size);
      return;
    }
    Fail(committed, why);
    stopped_ = true;
    flushing_.clear();
    flusher_.Cancel();
    pipeline_.Cancel();
  }

  // Writes one block to its file's target. After a block that does not
  // decode, the file's remaining blocks are passed over.
  bool CompleteBlock(const Block& block) {
    if (block.first && !OpenTarget(*block.file)) return false;
    if (!damaged_) {
      size_t written = 0;
      if (!block.decoded) {
        Fail(FOE_BAD_FORMAT, kBlockDoesNotDecode);
        damaged_ = true;
      } else if (block.length != block.header.rawSize) {
        Fail(FOE_BAD_FORMAT, kBlockSizeMismatch);
        damaged_ = true;
      } else if (!output_->file()->Write(block.plain.data(), block.length, &written) || written != block.length) {
        return Fail(FOE_WRITE_FAILED, output_->file()->LastError());
      }
      written_ += written;
    }
    SetProgress(job_.doneBytes + block.header.storedSize);
    if (!PauseCheckPoint(job_)) return false;  // aborted: the file is discarded
    return !block.ends || CloseTarget(*block.file);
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
      uint8_t bytes[kBlockHeaderSize];
      switch (ReadRecord(bytes, sizeof bytes)) {
        case ReadResult::kFull: break;
        case ReadResult::kEnd: return Stop(FOE_BAD_FORMAT, kEndsInsideFile);
        case ReadResult::kShort: return Stop(FOE_BAD_FORMAT, kEndsInsideRecord);
        case ReadResult::kFailed: return Stop(FOE_READ_FAILED, image_->LastError());
      }
      std::shared_ptr<Block> block = TakeBlock();
      if (!DecodeBlockHeader(bytes, &block->header)) return Stop(FOE_BAD_FORMAT, kDamagedBlockHeader);
      switch (ReadRecord(block->stored.data(), block->header.storedSize)) {
        case ReadResult::kFull: break;
        case ReadResult::kFailed: return Stop(FOE_READ_FAILED, image_->LastError());
        default: return Stop(FOE_BAD_FORMAT, kEndsInsideRecord);
      }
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
        block->ends = block->decoded && block->length == 0 && (first || !damaged_);
      }
      Submit(block, decoded);
      if (stopped_ || Aborted()) return false;
      if (block->ends) return true;
    }
  }

  BackupJob& job_;
  Env* env_;
  std::unique_ptr<File> image_;
  std::string imageLongForm_;
  std::unique_ptr<FolderChain> chain_;
  FILE_OPERATION_ERROR error_ = FOE_NONE;
  std::string reason_;
  bool stopped_ = false;  // a failure or an abort ended the recovery
  std::vector<Step> pending_;
  std::vector<std::shared_ptr<Block>> spare_;  // blocks whose completion ran, for reuse
  std::deque<std::shared_ptr<FinishedFile>> flushing_;  // handed to flusher_, in order
  ChunkPipeline flusher_;
  // The file being written, in the completions.
  std::unique_ptr<PendingOutput> output_;
  std::string target_;
  uint64_t written_ = 0;
  bool existed_ = false;
  bool damaged_ = false;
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
