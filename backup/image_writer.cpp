#include "backup/image_writer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup_job.h"
#include "backup/image_format.h"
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


// What went wrong with one item: its kind and, when known, why.
struct ItemFailure {
  FILE_OPERATION_ERROR kind = FOE_NONE;
  std::string reason;

  void Set(FILE_OPERATION_ERROR newKind, FsError why) {
    kind = newKind;
    reason = why == FsError::kOk ? std::string() : std::string(FsErrorText(why));
  }
};

class ImageWriter {
 public:
  ImageWriter(BackupJob& job, Env* env)
      : job_(job),
        env_(env),
        plain_(kPlainChunkSize),
        next_(kPlainChunkSize),
        compressed_(kStoredChunkCapacity),
        enciphered_(kStoredChunkCapacity) {}

  void Run() {
    if (!Begin()) return;
    for (const std::string& item : job_.items) {
      if (broken_ || Aborted()) break;
      StoreTopLevelItem(item);
    }
    if (broken_) {
      FailImage(FOE_WRITE_FAILED, writeError_);
    } else if (Aborted()) {
      output_.reset();
    } else {
      Finish();
    }
  }

 private:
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

  // Compresses, enciphers and writes one block. When compression fails the
  // file is ended with an empty final block instead, so the framing holds.
  FILE_OPERATION_ERROR PutBlock(const uint8_t* data, size_t length, bool last) {
    FILE_OPERATION_ERROR result = FOE_NONE;
    int level = CompressionLevel(job_.compressionSetting);
    size_t storedLength = 0;
    if (!CompressChunk(data, length, level, compressed_.data(), compressed_.size(), &storedLength)) {
      result = FOE_COMPRESS_FAILED;
      length = 0;
      last = true;
      if (!CompressChunk(data, 0, level, compressed_.data(), compressed_.size(), &storedLength)) {
        broken_ = true;
        return result;
      }
    }
    EncryptBuffer(job_.passwordLength, job_.password.data(), compressed_.data(), storedLength,
                  enciphered_.data());
    BlockHeader header;
    header.rawSize = static_cast<uint32_t>(length);
    header.storedSize = static_cast<uint32_t>(storedLength);
    header.last = last ? 1 : 0;
    uint8_t bytes[kBlockHeaderSize];
    EncodeBlockHeader(header, bytes);
    if (!Put(bytes, sizeof bytes) || !Put(enciphered_.data(), storedLength)) return FOE_WRITE_FAILED;
    return result;
  }

  void SetProgress(uint64_t done) {
    job_.doneBytes = done;
    job_.totalPercent = BackupPercent(done, job_.totalBytes);
  }

  // Moves the progress past an item that is not stored.
  void SkipProgress(const std::string& path, uint64_t start) {
    std::vector<std::string> files;
    uint64_t size = 0;
    Enumerate(env_, path, &files, nullptr, true, &size, false);
    if (size) SetProgress(start + size);
  }

  void StoreTopLevelItem(const std::string& path) {
    if (!IsAllowedItem(env_, job_.folders, path)) {
      SetCurrentFile(job_, path);
      uint64_t start = job_.doneBytes;
      QueueError(job_.errors, path, FOE_READ_FAILED, msg::kReasonProtected);
      SkipProgress(path, start);
      return;
    }
    FsError why = FsError::kOk;
    std::unique_ptr<Dir> parent = OpenChosenFolder(env_, ParentPath(path), &why);
    if (!parent) {
      SetCurrentFile(job_, path);
      QueueError(job_.errors, path, FOE_NOT_FOUND, why);
      return;
    }
    StoreItem(*parent, BaseName(path), path, u"");
  }

  // Stores the entry `name` of parent (whose full path is path) and, for a
  // folder, everything inside it.
  void StoreItem(Dir& parent, const std::string& name, const std::string& path,
                 const std::u16string& parentRelative) {
    SetCurrentFile(job_, path);
    uint64_t start = job_.doneBytes;
    ItemFailure failure;
    ImageEntry entry;
    if (!parent.GetAttributes(name, &entry.attributes)) {
      failure.kind = FOE_NOT_FOUND;
    } else if (!AppendImageName(parentRelative, name, &entry.relativePath)) {
      failure.kind = FOE_BAD_FORMAT;
      SkipProgress(path, start);
    } else if (entry.attributes & kAttrDirectory) {
      entry.kind = kEntryFolder;
      StoreFolder(parent, name, path, entry, &failure);
    } else {
      entry.kind = kEntryFile;
      uint64_t size = 0;
      StoreFile(parent, name, entry, &size, &failure);
      if (size) SetProgress(start + size);
    }
    if (failure.kind != FOE_NONE) QueueError(job_.errors, path, failure.kind, failure.reason);
  }

  // The folder is opened before its entry is written, so one swapped for a
  // link leaves no entry behind.
  void StoreFolder(Dir& parent, const std::string& name, const std::string& path, const ImageEntry& entry,
                   ItemFailure* failure) {
    FsError why = FsError::kOk;
    std::unique_ptr<Dir> folder = parent.OpenDir(name, &why);
    if (!folder) {
      failure->Set(FOE_READ_FAILED, why);
      return;
    }
    if (!PutEntry(entry)) {
      failure->Set(FOE_WRITE_FAILED, writeError_);
      return;
    }
    std::vector<DirEntry> children;
    if (!folder->List(&children)) {
      failure->Set(FOE_READ_FAILED, FsError::kIo);
      return;
    }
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

  // Stores the entry and the blocks of a file. Each block is read ahead of
  // the one being written, so the final block is the one followed by the end
  // of the file, whatever the size was when the file was opened.
  void StoreFile(Dir& parent, const std::string& name, const ImageEntry& entry, uint64_t* size,
                 ItemFailure* failure) {
    OpenOptions options;
    options.share = Share::kShareRead;
    FsError why = FsError::kOk;
    std::unique_ptr<File> source = parent.Open(name, options, &why);
    if (!source) {
      EntryInfo info;
      if (parent.Stat(name, &info)) *size = info.size;
      failure->Set(FOE_READ_FAILED, why);
      return;
    }
    source->Size(size);
    if (!PutEntry(entry)) {
      failure->Set(FOE_WRITE_FAILED, writeError_);
      return;
    }
    size_t got = 0;
    bool more = source->Read(plain_.data(), kPlainChunkSize, &got);
    if (!more) {
      failure->Set(FOE_READ_FAILED, source->LastError());
      got = 0;
    }
    more = more && got == kPlainChunkSize;
    for (;;) {
      size_t nextGot = 0;
      if (more && !source->Read(next_.data(), kPlainChunkSize, &nextGot)) {
        failure->Set(FOE_READ_FAILED, source->LastError());
        nextGot = 0;
      }
      bool last = nextGot == 0;
      FILE_OPERATION_ERROR blockError = PutBlock(plain_.data(), got, last);
      if (blockError == FOE_WRITE_FAILED) {
        failure->Set(blockError, writeError_);
        return;
      }
      if (blockError != FOE_NONE) {
        failure->Set(blockError, FsError::kOk);
        return;
      }
      if (got) SetProgress(job_.doneBytes + got);
      PauseCheckPoint(job_);
      if (last || Aborted()) return;
      std::swap(plain_, next_);
      got = nextGot;
      more = got == kPlainChunkSize;
    }
  }

  BackupJob& job_;
  Env* env_;
  std::unique_ptr<Dir> imageFolder_;
  std::unique_ptr<PendingOutput> output_;
  File* image_ = nullptr;  // output_'s file
  bool broken_ = false;    // a write of the image failed: nothing after it can be trusted
  FsError writeError_ = FsError::kOk;
  std::vector<uint8_t> plain_;
  std::vector<uint8_t> next_;
  std::vector<uint8_t> compressed_;
  std::vector<uint8_t> enciphered_;
};

}  // namespace

void WriteImage(BackupJob& job, Env* env) { ImageWriter(job, env).Run(); }

}  // namespace nv
