#include "backup/image_records.h"

#include "backup/image_reader.h"
#include "core/job.h"
#include "crypt/cipher.h"
#include "crypt/zlib_codec.h"

namespace nv {

std::string ImageFaultText(const ImageFault& fault) {
  std::string text = FailureReason(FileFailure{"", fault.kind, fault.reason});
  if (fault.located) text += " at byte offset " + std::to_string(fault.offset);
  return text;
}

std::unique_ptr<File> OpenImage(Env* env, const std::string& path, ImageFault* fault) {
  *fault = ImageFault();
  uint32_t attributes = 0;
  if (!env->GetAttributes(path, &attributes)) {
    fault->kind = FOE_NOT_FOUND;
    return nullptr;
  }
  if (!IsBackupImage(env, path)) {
    fault->kind = FOE_BAD_FORMAT;
    fault->reason = kNotAnImage;
    return nullptr;
  }
  OpenOptions options;
  options.access = Access::kRead;
  options.disposition = Disposition::kOpenExisting;
  options.share = Share::kShareRead;
  FsError why = FsError::kOk;
  std::unique_ptr<File> image = env->Open(path, options, &why);
  if (!image) {
    fault->kind = FOE_READ_FAILED;
    if (why != FsError::kOk) fault->reason = FsErrorText(why);
  }
  return image;
}

ImageRecordReader::Got ImageRecordReader::ReadRecord(void* buffer, size_t length) {
  size_t got = 0;
  if (!image_.Read(buffer, length, &got)) return Got::kFailed;
  offset_ += got;
  if (got == length) return Got::kFull;
  return got == 0 ? Got::kEnd : Got::kShort;
}

bool ImageRecordReader::Fail(FILE_OPERATION_ERROR kind, const std::string& reason, uint64_t offset) {
  fault_.kind = kind;
  fault_.reason = reason;
  fault_.offset = offset;
  fault_.located = true;
  return false;
}

bool ImageRecordReader::FailRead(uint64_t offset) {
  FsError why = image_.LastError();
  return Fail(FOE_READ_FAILED, why == FsError::kOk ? std::string() : std::string(FsErrorText(why)), offset);
}

bool ImageRecordReader::ReadHeader(ImageHeader* header) {
  uint8_t bytes[kImageHeaderSize];
  switch (ReadRecord(bytes, sizeof bytes)) {
    case Got::kFull: break;
    case Got::kFailed: return FailRead(0);
    default: return Fail(FOE_BAD_FORMAT, kEndsInsideRecord, 0);
  }
  if (DecodeImageHeader(bytes, header)) return true;
  Fail(FOE_BAD_FORMAT, kNotAnImage, 0);
  fault_.located = false;
  return false;
}

RecordRead ImageRecordReader::ReadEntry(ImageEntry* entry, std::vector<std::string>* names) {
  uint64_t start = offset_;
  uint8_t bytes[kImageEntrySize];
  switch (ReadRecord(bytes, sizeof bytes)) {
    case Got::kFull: break;
    case Got::kEnd: return RecordRead::kEnd;
    case Got::kShort: Fail(FOE_BAD_FORMAT, kEndsInsideRecord, start); return RecordRead::kFailed;
    case Got::kFailed: FailRead(start); return RecordRead::kFailed;
  }
  if (!DecodeImageEntry(bytes, entry)) {
    Fail(FOE_BAD_FORMAT, kDamagedEntry, start);
    return RecordRead::kFailed;
  }
  // A file needs a name; only a folder may stand for the destination.
  if (!ResolveRelativePath(entry->relativePath, names) || (entry->kind != kEntryFolder && names->empty())) {
    Fail(FOE_BAD_FORMAT, kUnsafePath, start);
    return RecordRead::kFailed;
  }
  return RecordRead::kRead;
}

bool ImageRecordReader::ReadBlockHeader(BlockHeader* header) {
  blockOffset_ = offset_;
  uint8_t bytes[kBlockHeaderSize];
  switch (ReadRecord(bytes, sizeof bytes)) {
    case Got::kFull: break;
    case Got::kEnd: return Fail(FOE_BAD_FORMAT, kEndsInsideFile, blockOffset_);
    case Got::kShort: return Fail(FOE_BAD_FORMAT, kEndsInsideRecord, blockOffset_);
    case Got::kFailed: return FailRead(blockOffset_);
  }
  if (!DecodeBlockHeader(bytes, header)) return Fail(FOE_BAD_FORMAT, kDamagedBlockHeader, blockOffset_);
  return true;
}

bool ImageRecordReader::ReadStored(uint8_t* stored, uint32_t storedSize) {
  switch (ReadRecord(stored, storedSize)) {
    case Got::kFull: return true;
    case Got::kFailed: return FailRead(blockOffset_);
    default: return Fail(FOE_BAD_FORMAT, kEndsInsideRecord, blockOffset_);
  }
}

bool ImageRecordReader::ReadBlock(BlockHeader* header, uint8_t* stored) {
  return ReadBlockHeader(header) && ReadStored(stored, header->storedSize);
}

bool ImageRecordReader::SkipBlock(BlockHeader* header) {
  if (!ReadBlockHeader(header)) return false;
  if (size_ == 0) {
    std::vector<uint8_t> stored(header->storedSize);
    return ReadStored(stored.data(), header->storedSize);
  }
  if (offset_ > size_ || header->storedSize > size_ - offset_)
    return Fail(FOE_BAD_FORMAT, kEndsInsideRecord, blockOffset_);
  if (!image_.Seek(offset_ + header->storedSize)) return FailRead(blockOffset_);
  offset_ += header->storedSize;
  return true;
}

bool DecodeBlockData(const uint8_t* stored, uint32_t storedSize, uint32_t keyLength, const uint8_t* key,
                     uint8_t* deciphered, uint8_t* plain, size_t* length) {
  DecryptBuffer(keyLength, key, stored, storedSize, deciphered);
  return DecompressChunk(deciphered, storedSize, plain, kPlainChunkSize, length);
}

const char* BlockDamage(const BlockHeader& header, bool decoded, size_t length) {
  if (!decoded) return kBlockDoesNotDecode;
  if (length != header.rawSize) return kBlockSizeMismatch;
  return nullptr;
}

bool EndsFile(const BlockHeader& header, bool soundSoFar) {
  return header.last != 0 || (header.rawSize == 0 && soundSoFar);
}

}  // namespace nv
