#include "backup/image_writer.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup_job.h"
#include "backup/image_format.h"
#include "core/chunk_pipeline.h"
#include "core/file_utils.h"
#include "core/folder_chain.h"
#include "core/job.h"
#include "core/messages.h"
#include "core/pending_output.h"
#include "core/temp_files.h"
#include "crypt/cipher.h"
#include "crypt/zlib_codec.h"
#include "platform/clock.h"

namespace nv {
namespace {

std::string Reason(FsError why) { return why == FsError::kOk ? std::string() : std::string(FsErrorText(why)); }

// What went wrong with one item: its kind and, when known, why.
struct ItemFailure {
  FILE_OPERATION_ERROR kind = FOE_NONE;
  std::string reason;

  void Set(FILE_OPERATION_ERROR newKind, FsError why) {
    kind = newKind;
    reason = Reason(why);
  }
};

// A file whose blocks are on their way to the image. The walk fills it in;
// the completions of its blocks write its entry, count its progress and
// report its failure, all on the job's worker thread.
struct StoredFile {
  std::string path;
  ImageEntry entry;
  uint64_t size = 0;   // when it was opened
  uint64_t start = 0;  // the progress when its first block came out
  ItemFailure failure;
  bool ended = false;     // its final block is written, or it was given up
  bool reported = false;  // its progress and failure are accounted for
};

// One block: the plain bytes read from the file, and the record (header and
// stored bytes) a pipeline worker makes of them.
struct Block {
  std::vector<uint8_t> plain = std::vector<uint8_t>(kPlainChunkSize);
  std::vector<uint8_t> compressed = std::vector<uint8_t>(kStoredChunkCapacity);
  std::vector<uint8_t> record = std::vector<uint8_t>(kBlockHeaderSize + kStoredChunkCapacity);
  size_t length = 0;  // plain bytes
  bool first = false;
  bool last = false;
  // Filled in by the transform.
  size_t recordLength = 0;
  bool compressFailed = false;  // stored as an empty final block instead
  bool unusable = false;        // not even the empty block could be made
};

// Compresses and enciphers one block into its record. When compression
// fails the record is an empty final block, so the image's framing holds.
void EncodeBlock(Block& block, int level, uint32_t keyLength, const uint8_t* key) {
  size_t storedLength = 0;
  size_t length = block.length;
  bool last = block.last;
  block.compressFailed = !CompressChunk(block.plain.data(), length, level, block.compressed.data(),
                                        block.compressed.size(), &storedLength);
  if (block.compressFailed) {
    length = 0;
    last = true;
    if (!CompressChunk(block.plain.data(), 0, level, block.compressed.data(), block.compressed.size(),
                       &storedLength)) {
      block.unusable = true;
      return;
    }
  }
  EncryptBuffer(keyLength, key, block.compressed.data(), storedLength, block.record.data() + kBlockHeaderSize);
  BlockHeader header;
  header.rawSize = static_cast<uint32_t>(length);
  header.storedSize = static_cast<uint32_t>(storedLength);
  header.last = last ? 1 : 0;
  EncodeBlockHeader(header, block.record.data());
  block.recordLength = kBlockHeaderSize + storedLength;
}

// The walk reads files and hands their blocks to the pipeline; everything
// that goes into the image, the progress and the queued failures happen in
// the blocks' completions, in the image's order, so reading and compressing
// run ahead across file boundaries while the image stays byte for byte what
// one block at a time would write. Steps that belong between two blocks (a
// folder's entry, a failure of an item that has no block) wait in deferred_
// and run before the next block's completion, or at the end.
class ImageWriter {
 public:
  ImageWriter(BackupJob& job, Env* env, unsigned workers)
      : job_(job), env_(env), level_(CompressionLevel(job.compressionSetting)), pipeline_(workers) {}

  void Run() {
    if (!Begin()) return;
    for (const std::string& item : job_.items) {
      if (broken_ || Aborted()) break;
      StoreTopLevelItem(item);
    }
    if (!broken_ && !Aborted()) {
      pipeline_.Drain();
      RunDeferred(std::move(deferred_));
    }
    pipeline_.Cancel();
    if (broken_) {
      FailImage(FOE_WRITE_FAILED, writeError_);
    } else if (Aborted()) {
      output_.reset();
    } else {
      Finish();
    }
  }

 private:
  using Step = std::function<void()>;

  bool Aborted() const { return job_.command == JOB_STOPPED; }

  // Drops the unfinished image and queues the failure for it.
  void FailImage(FILE_OPERATION_ERROR kind, FsError why) {
    output_.reset();
    QueueError(job_.errors, job_.imagePath, kind, why);
  }

  // Creates the temporary image in the image's folder and writes the header.
  bool Begin() {
    const std::string name = BaseName(job_.imagePath);
    FsError why = FsError::kOk;
    imageFolder_ = OpenChosenFolder(env_, ParentPath(job_.imagePath), &why);
    if (!imageFolder_) {
      FailImage(FOE_CREATE_FAILED, why);
      return false;
    }
    SweepStaleTemps(*imageFolder_);
    EntryInfo info;
    if (imageFolder_->Stat(name, &info) && info.type == EntryType::kDirectory) {
      FailImage(FOE_CREATE_FAILED, FsError::kIsDirectory);
      return false;
    }
    output_ = std::make_unique<PendingOutput>(*imageFolder_, name, TempContent::kCipher);
    if (!output_->Create(&why)) {
      FailImage(FOE_CREATE_FAILED, why);
      return false;
    }
    image_ = output_->file();
    if (!PutHeader()) {
      FailImage(FOE_CREATE_FAILED, writeError_);
      return false;
    }
    return true;
  }

  // Flushes the image and moves it over the chosen name.
  void Finish() {
    FsError why = FsError::kOk;
    FILE_OPERATION_ERROR result = output_->Commit(kAttrArchive, true, &why);
    output_.reset();
    if (result != FOE_NONE) {
      QueueError(job_.errors, job_.imagePath, result, why);
      return;
    }
    imageFolder_->Sync();
    job_.createdFiles = {job_.imagePath};
  }

  bool Put(const void* data, size_t length) {
    size_t written = 0;
    if (!broken_ && (!image_->Write(data, length, &written) || written != length)) {
      broken_ = true;
      writeError_ = image_->LastError();
    }
    return !broken_;
  }

  bool PutHeader() {
    std::string password(reinterpret_cast<const char*>(job_.password.data()), job_.passwordLength);
    ImageHeader header = MakeImageHeader(password, job_.reserved, job_.compressionSetting, NowOleDate());
    uint8_t bytes[kImageHeaderSize];
    EncodeImageHeader(header, bytes);
    return Put(bytes, sizeof bytes);
  }

  bool PutEntry(const ImageEntry& entry) {
    uint8_t bytes[kImageEntrySize];
    return EncodeImageEntry(entry, bytes) && Put(bytes, sizeof bytes);
  }

  void SetProgress(uint64_t done) {
    job_.doneBytes = done;
    job_.totalPercent = BackupPercent(done, job_.totalBytes);
  }

  // The bytes of the files under an item that is not stored, so the
  // progress can move past it.
  uint64_t SizeBelow(const std::string& path) {
    std::vector<std::string> files;
    uint64_t size = 0;
    Enumerate(env_, path, &files, nullptr, true, &size, false);
    return size;
  }

  void Defer(Step step) { deferred_.push_back(std::move(step)); }

  void RunDeferred(std::vector<Step> steps) {
    for (Step& step : steps) {
      if (broken_) return;
      step();
    }
  }

  // Defers what an item that is not stored leaves: its failure, and the
  // progress past its files.
  void DeferFailure(const std::string& path, FILE_OPERATION_ERROR kind, std::string reason, uint64_t size) {
    Defer([this, path, kind, reason = std::move(reason), size] {
      QueueError(job_.errors, path, kind, reason);
      if (size) SetProgress(job_.doneBytes + size);
    });
  }

  std::shared_ptr<Block> TakeBlock() {
    if (spare_.empty()) return std::make_shared<Block>();
    std::shared_ptr<Block> block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }

  // Hands a block to the pipeline; the steps deferred so far complete first.
  void SubmitBlock(const std::shared_ptr<StoredFile>& file, std::shared_ptr<Block> block) {
    uint32_t keyLength = job_.passwordLength;
    const uint8_t* key = job_.password.data();
    int level = level_;
    pipeline_.Submit([block, level, keyLength, key] { EncodeBlock(*block, level, keyLength, key); },
                     [this, file, block, steps = std::move(deferred_)]() mutable {
                       RunDeferred(std::move(steps));
                       if (!broken_) CompleteBlock(*file, *block);
                       if (broken_) pipeline_.Cancel();
                       spare_.push_back(std::move(block));
                     });
    deferred_.clear();
  }

  // Puts one block (after its file's entry, for the first) into the image.
  void CompleteBlock(StoredFile& file, const Block& block) {
    if (block.first) {
      file.start = job_.doneBytes;
      if (!PutEntry(file.entry)) {
        file.failure.Set(FOE_WRITE_FAILED, writeError_);
        EndFile(file);
        return;
      }
    }
    if (file.ended) return;  // given up after an earlier block
    if (block.unusable) {
      broken_ = true;
      file.failure.Set(FOE_COMPRESS_FAILED, FsError::kOk);
      EndFile(file);
      return;
    }
    if (!Put(block.record.data(), block.recordLength)) {
      file.failure.Set(FOE_WRITE_FAILED, writeError_);
      EndFile(file);
      return;
    }
    if (block.compressFailed) {
      file.failure.Set(FOE_COMPRESS_FAILED, FsError::kOk);
      EndFile(file);
      return;
    }
    if (block.length) SetProgress(job_.doneBytes + block.length);
    PauseCheckPoint(job_);
    if (block.last) EndFile(file);
  }

  // A failed file still counts in full.
  void EndFile(StoredFile& file) {
    file.ended = true;
    if (file.reported) return;
    file.reported = true;
    if (file.size) SetProgress(file.start + file.size);
    if (file.failure.kind != FOE_NONE)
      QueueError(job_.errors, file.path, file.failure.kind, file.failure.reason);
    else
      NoteFileDone(job_, file.path, file.size);
  }

  void StoreTopLevelItem(const std::string& path) {
    SetCurrentFile(job_, path);
    if (!IsAllowedItem(env_, job_.folders, path)) {
      DeferFailure(path, FOE_READ_FAILED, msg::kReasonProtected, SizeBelow(path));
      return;
    }
    FsError why = FsError::kOk;
    std::unique_ptr<Dir> parent = OpenChosenFolder(env_, ParentPath(path), &why);
    if (!parent) {
      DeferFailure(path, FOE_NOT_FOUND, Reason(why), 0);
      return;
    }
    StoreItem(*parent, BaseName(path), path, u"");
  }

  // Stores the entry `name` of parent (whose full path is path) and, for a
  // folder, everything inside it.
  void StoreItem(Dir& parent, const std::string& name, const std::string& path,
                 const std::u16string& parentRelative) {
    SetCurrentFile(job_, path);
    ImageEntry entry;
    if (!parent.GetAttributes(name, &entry.attributes)) {
      DeferFailure(path, FOE_NOT_FOUND, "", 0);
    } else if (!AppendImageName(parentRelative, name, &entry.relativePath)) {
      DeferFailure(path, FOE_BAD_FORMAT, "", SizeBelow(path));
    } else if (entry.attributes & kAttrDirectory) {
      entry.kind = kEntryFolder;
      StoreFolder(parent, name, path, entry);
    } else {
      entry.kind = kEntryFile;
      StoreFile(parent, name, path, entry);
    }
  }

  // The folder is opened before its entry is written, so one swapped for a
  // link leaves no entry behind.
  void StoreFolder(Dir& parent, const std::string& name, const std::string& path, const ImageEntry& entry) {
    FsError why = FsError::kOk;
    std::unique_ptr<Dir> folder = parent.OpenDir(name, &why);
    if (!folder) {
      DeferFailure(path, FOE_READ_FAILED, Reason(why), 0);
      return;
    }
    std::vector<DirEntry> children;
    bool listed = folder->List(&children);
    Defer([this, path, entry, listed] {
      if (!PutEntry(entry)) {
        QueueError(job_.errors, path, FOE_WRITE_FAILED, writeError_);
      } else if (!listed) {
        QueueError(job_.errors, path, FOE_READ_FAILED, FsError::kIo);
      } else {
        NoteFolderDone(job_, path);
      }
    });
    if (!listed) return;
    for (const DirEntry& child : children) {
      if (broken_ || Aborted()) return;
      // Links and special entries are never followed or stored.
      if (child.type != EntryType::kFile && child.type != EntryType::kDirectory) continue;
      if (IsTempName(child.name)) {
        RemoveStaleTemp(*folder, child.name);
        continue;
      }
      StoreItem(*folder, child.name, JoinPath(path, child.name), entry.relativePath);
    }
  }

  // Reads a file block by block into the pipeline. Each block is read ahead
  // of the one submitted, so the final block is the one followed by the end
  // of the file, whatever the size was when the file was opened.
  void StoreFile(Dir& parent, const std::string& name, const std::string& path, const ImageEntry& entry) {
    OpenOptions options;
    options.share = Share::kShareRead;
    FsError why = FsError::kOk;
    std::unique_ptr<File> source = parent.Open(name, options, &why);
    if (!source) {
      EntryInfo info;
      uint64_t size = parent.Stat(name, &info) ? info.size : 0;
      DeferFailure(path, FOE_READ_FAILED, Reason(why), size);
      return;
    }
    auto file = std::make_shared<StoredFile>();
    file->path = path;
    file->entry = entry;
    source->Size(&file->size);

    std::shared_ptr<Block> block = TakeBlock();
    size_t got = 0;
    bool more = source->Read(block->plain.data(), kPlainChunkSize, &got);
    if (!more) {
      file->failure.Set(FOE_READ_FAILED, source->LastError());
      got = 0;
    }
    more = more && got == kPlainChunkSize;
    for (bool first = true;; first = false) {
      std::shared_ptr<Block> next;
      size_t nextGot = 0;
      if (more) {
        next = TakeBlock();
        if (!source->Read(next->plain.data(), kPlainChunkSize, &nextGot)) {
          file->failure.Set(FOE_READ_FAILED, source->LastError());
          nextGot = 0;
        }
      }
      block->length = got;
      block->first = first;
      block->last = nextGot == 0;
      SubmitBlock(file, std::move(block));
      if (nextGot == 0 || file->ended || broken_ || Aborted()) {
        if (next) spare_.push_back(std::move(next));
        return;
      }
      block = std::move(next);
      got = nextGot;
      more = got == kPlainChunkSize;
    }
  }

  BackupJob& job_;
  Env* env_;
  const int level_;
  std::unique_ptr<Dir> imageFolder_;
  std::unique_ptr<PendingOutput> output_;
  File* image_ = nullptr;  // output_'s file
  bool broken_ = false;    // a write of the image failed: nothing after it can be trusted
  FsError writeError_ = FsError::kOk;
  std::vector<Step> deferred_;
  std::vector<std::shared_ptr<Block>> spare_;  // blocks whose completion ran, for reuse
  // Last, so its transforms stop before anything they use goes.
  ChunkPipeline pipeline_;
};

}  // namespace

void WriteImage(BackupJob& job, Env* env, unsigned workers) { ImageWriter(job, env, workers).Run(); }

}  // namespace nv
