#include "backup/image_reader.h"

#include <memory>
#include <string>
#include <vector>

#include "backup/backup_job.h"
#include "backup/image_format.h"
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

// How the blocks of one file ended.
enum class BlocksResult {
  kComplete,  // every block read up to the last, each as long as it says
  kDamaged,   // a block did not decode; the file's remaining blocks were read past
  kStop,      // the recovery cannot go on (framing, read or write failure, abort)
};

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

class ImageReader {
 public:
  ImageReader(BackupJob& job, Env* env)
      : job_(job),
        env_(env),
        stored_(kStoredChunkCapacity),
        deciphered_(kStoredChunkCapacity),
        plain_(kPlainChunkSize) {}

  void Run() {
    uint64_t start = job_.doneBytes;
    uint64_t imageSize = 0;
    Restore(&imageSize);
    chain_.reset();
    image_.reset();
    if (imageSize) SetProgress(start + imageSize);
    if (error_ != FOE_NONE) QueueError(job_.errors, job_.imagePath, error_, reason_);
  }

 private:
  // Records the failure (the last one wins) and returns false.
  bool Fail(FILE_OPERATION_ERROR kind, const std::string& reason = "") {
    error_ = kind;
    reason_ = reason;
    return false;
  }
  bool Fail(FILE_OPERATION_ERROR kind, FsError why) {
    return Fail(kind, why == FsError::kOk ? std::string() : std::string(FsErrorText(why)));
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
    while (job_.command != JOB_STOPPED) {
      if (!RestoreEntry()) return error_ == FOE_NONE;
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

  // Restores one entry; false when the recovery ends.
  bool RestoreEntry() {
    uint8_t bytes[kImageEntrySize];
    switch (ReadRecord(bytes, sizeof bytes)) {
      case ReadResult::kFull: break;
      case ReadResult::kEnd: return false;
      case ReadResult::kShort: return Fail(FOE_BAD_FORMAT, kEndsInsideRecord);
      case ReadResult::kFailed: return Fail(FOE_READ_FAILED, image_->LastError());
    }
    ImageEntry entry;
    std::vector<std::string> names;
    if (!DecodeImageEntry(bytes, &entry)) return Fail(FOE_BAD_FORMAT, kDamagedEntry);
    if (!ResolveRelativePath(entry.relativePath, &names)) return Fail(FOE_BAD_FORMAT, kUnsafePath);
    if (entry.kind == kEntryFolder) return RestoreFolder(names, entry.attributes);
    return RestoreFile(names, entry.attributes);
  }

  bool RestoreFolder(const std::vector<std::string>& names, uint32_t attributes) {
    if (names.empty()) return true;  // the destination itself, which exists
    std::vector<std::string> parentNames(names.begin(), names.end() - 1);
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

  bool RestoreFile(const std::vector<std::string>& names, uint32_t attributes) {
    if (names.empty()) return Fail(FOE_BAD_FORMAT, kUnsafePath);
    std::vector<std::string> folderNames(names.begin(), names.end() - 1);
    const std::string& name = names.back();
    FsError why = FsError::kOk;
    Dir* folder = chain_->Reach(folderNames, &why);
    if (!folder) return Fail(FOE_CREATE_FAILED, why);
    std::string target = TargetPath(job_.destinationFolder, names);
    bool existed = false;
    if (!MayReplace(*folder, name, target, &existed)) return false;
    PendingOutput output(*folder, name, TempContent::kPlain);
    if (!output.Create(&why)) return Fail(FOE_CREATE_FAILED, why);
    switch (RestoreBlocks(*output.file())) {
      case BlocksResult::kStop: return false;
      case BlocksResult::kDamaged: return true;  // left out; the next entry follows
      case BlocksResult::kComplete: break;
    }
    FILE_OPERATION_ERROR committed = output.Commit(attributes, existed, &why);
    if (committed != FOE_NONE) return Fail(committed, why);
    if (!existed) job_.createdFiles.push_back(target);
    return true;
  }

  // Writes the blocks of one file. After a block that does not decode, the
  // file's remaining blocks are read past unused.
  BlocksResult RestoreBlocks(File& target) {
    bool damaged = false;
    for (;;) {
      uint8_t bytes[kBlockHeaderSize];
      switch (ReadRecord(bytes, sizeof bytes)) {
        case ReadResult::kFull: break;
        case ReadResult::kEnd: Fail(FOE_BAD_FORMAT, kEndsInsideFile); return BlocksResult::kStop;
        case ReadResult::kShort: Fail(FOE_BAD_FORMAT, kEndsInsideRecord); return BlocksResult::kStop;
        case ReadResult::kFailed: Fail(FOE_READ_FAILED, image_->LastError()); return BlocksResult::kStop;
      }
      BlockHeader header;
      if (!DecodeBlockHeader(bytes, &header)) {
        Fail(FOE_BAD_FORMAT, kDamagedBlockHeader);
        return BlocksResult::kStop;
      }
      switch (ReadRecord(stored_.data(), header.storedSize)) {
        case ReadResult::kFull: break;
        case ReadResult::kFailed: Fail(FOE_READ_FAILED, image_->LastError()); return BlocksResult::kStop;
        default: Fail(FOE_BAD_FORMAT, kEndsInsideRecord); return BlocksResult::kStop;
      }
      bool ended = header.last != 0;
      if (!damaged) {
        size_t length = 0;
        size_t written = 0;
        DecryptBuffer(job_.passwordLength, job_.password.data(), stored_.data(), header.storedSize,
                      deciphered_.data());
        if (!DecompressChunk(deciphered_.data(), header.storedSize, plain_.data(), plain_.size(), &length)) {
          Fail(FOE_BAD_FORMAT, kBlockDoesNotDecode);
          damaged = true;
        } else if (length != header.rawSize) {
          Fail(FOE_BAD_FORMAT, kBlockSizeMismatch);
          damaged = true;
        } else if (!target.Write(plain_.data(), length, &written) || written != length) {
          Fail(FOE_WRITE_FAILED, target.LastError());
          return BlocksResult::kStop;
        } else if (length == 0) {
          ended = true;  // an empty block is the end of its file
        }
      }
      SetProgress(job_.doneBytes + header.storedSize);
      if (!PauseCheckPoint(job_)) return BlocksResult::kStop;  // aborted: the file is discarded
      if (ended) return damaged ? BlocksResult::kDamaged : BlocksResult::kComplete;
    }
  }

  BackupJob& job_;
  Env* env_;
  std::unique_ptr<File> image_;
  std::string imageLongForm_;
  std::unique_ptr<FolderChain> chain_;
  FILE_OPERATION_ERROR error_ = FOE_NONE;
  std::string reason_;
  std::vector<uint8_t> stored_;
  std::vector<uint8_t> deciphered_;
  std::vector<uint8_t> plain_;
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

void ReadImage(BackupJob& job, Env* env) { ImageReader(job, env).Run(); }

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
