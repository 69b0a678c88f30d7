/*
 * Walks a backup image record by record for the readers that share it. OpenImage checks the path
 * and opens it; an ImageRecordReader on that file is then called with ReadHeader once, then
 * ReadEntry, and ReadBlock or SkipBlock for each block of a file entry. Every read goes through
 * ReadRecord, which serves bytes from a read-ahead buffer and advances offset_, so most failures
 * stored in fault_ carry the offset where their record starts. The free functions decode a block's
 * stored bytes and judge whether it is damaged or ends its file.
 */
#include "backup/image_records.h"

#include <algorithm>
#include <cstring>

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
  // The extension and magic are checked before opening, so a file that is not an image is reported
  // as FOE_BAD_FORMAT rather than as a read failure.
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

namespace {

// Of the image read ahead at a time.
constexpr size_t kReadAhead = 256 * 1024;

}  // namespace

bool ImageRecordReader::ReadAhead() {
  if (readFailed_) return false;
  // A short read only lowers aheadEnd_; the buffer keeps its full size.
  ahead_.resize(kReadAhead);
  size_t got = 0;
  // What came before a failure is still good: the failure shows only where
  // a record needs the bytes after it.
  readFailed_ = !image_.Read(ahead_.data(), ahead_.size(), &got);
  aheadAt_ = 0;
  aheadEnd_ = got;
  // Bytes that came before a failure still make this true; the next call then stops at the
  // readFailed_ check above.
  return got > 0;
}

ImageRecordReader::Got ImageRecordReader::ReadRecord(void* buffer, size_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < length) {
    // Example: a record of 80 bytes with 30 left in ahead_ copies 30, refills, then copies the
    // other 50.
    if (aheadAt_ == aheadEnd_ && !ReadAhead()) break;
    size_t take = std::min(length - got, aheadEnd_ - aheadAt_);
    std::memcpy(out + got, ahead_.data() + aheadAt_, take);
    aheadAt_ += take;
    got += take;
  }
  // offset_ is not advanced on kFailed.
  if (got < length && readFailed_) return Got::kFailed;
  offset_ += got;
  if (got == length) return Got::kFull;
  // kEnd only when no byte of the record came, meaning the image ended exactly between records.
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
  // A header that does not decode gets no offset, so its text carries no " at byte offset".
  fault_.located = false;
  return false;
}

RecordRead ImageRecordReader::ReadEntry(ImageEntry* entry, std::vector<std::string>* names) {
  // Taken before the read, which advances offset_.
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
  // Set before reading, so failures in both the header and the stored bytes point at the block's
  // start.
  blockOffset_ = offset_;
  uint8_t bytes[kBlockHeaderSize];
  switch (ReadRecord(bytes, sizeof bytes)) {
    case Got::kFull: break;
    // A clean end where a block should start means the file's last block never came.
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
  // With no known size, the stored bytes are read into scratch memory and dropped, so a short
  // image is caught the same way ReadStored catches it.
  if (size_ == 0) {
    std::vector<uint8_t> stored(header->storedSize);
    return ReadStored(stored.data(), header->storedSize);
  }
  // Example: size 1000, offset_ 990, storedSize 20 exceeds the 10 bytes left, so this fails
  // without seeking.
  if (offset_ > size_ || header->storedSize > size_ - offset_)
    return Fail(FOE_BAD_FORMAT, kEndsInsideRecord, blockOffset_);
  if (header->storedSize <= aheadEnd_ - aheadAt_) {
    aheadAt_ += header->storedSize;
  } else {
    // offset_ counts from the image's start, so it is the absolute target; the seek empties the
    // buffer and clears readFailed_, because reading resumes at a new position.
    if (!image_.Seek(offset_ + header->storedSize)) return FailRead(blockOffset_);
    aheadAt_ = aheadEnd_ = 0;
    readFailed_ = false;
  }
  offset_ += header->storedSize;
  return true;
}

bool DecodeBlockData(const uint8_t* stored, uint32_t storedSize, uint32_t keyLength, const uint8_t* key,
                     uint8_t* deciphered, uint8_t* plain, size_t* length) {
  DecryptBuffer(keyLength, key, stored, storedSize, deciphered);
  // Inflates storedSize bytes, because the deciphered data has the same length as the stored data.
  return DecompressChunk(deciphered, storedSize, plain, kPlainChunkSize, length);
}

const char* BlockDamage(const BlockHeader& header, bool decoded, size_t length) {
  if (!decoded) return kBlockDoesNotDecode;
  // The size is checked only once decoding succeeded.
  if (length != header.rawSize) return kBlockSizeMismatch;
  return nullptr;
}

bool EndsFile(const BlockHeader& header, bool soundSoFar) {
  // A marked block ends the file regardless; an empty one ends it only after every block so far
  // was sound.
  return header.last != 0 || (header.rawSize == 0 && soundSoFar);
}

}  // namespace nv
