// Walking a backup image's records in order: the one parser the recovery,
// the verification and the listing share, so they judge an image alike.
//
// Each record is read whole and checked before anything uses it: the header,
// then entries, each file entry followed by its blocks. A failure keeps the
// offset in the image of the record it was met in and why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/image_format.h"
#include "core/records.h"
#include "platform/env.h"

namespace nv {

// Blocks go to the decoding workers this many at a time: a small file's one
// block takes less time to decode than a worker takes to wake.
constexpr size_t kBlocksPerHandOver = 8;

// Why a walk failed, beyond what the error kind says.
constexpr const char* kNotAnImage = "not a backup image";
constexpr const char* kEndsInsideFile = "the image ends inside a file";
constexpr const char* kEndsInsideRecord = "the image ends inside a record";
constexpr const char* kDamagedEntry = "damaged entry";
constexpr const char* kUnsafePath = "a stored path leads outside the destination";
constexpr const char* kDamagedBlockHeader = "damaged block header";
constexpr const char* kBlockDoesNotDecode = "a block does not decompress";
constexpr const char* kBlockSizeMismatch = "a block's size does not match its contents";

// A failure met in an image: FOE_NOT_FOUND, FOE_BAD_FORMAT (damage, or not
// an image), FOE_READ_FAILED (the image cannot be opened or read) or
// FOE_BAD_PASSWORD; why; and, once the walk is past the header's checks,
// where the record it was met in starts.
struct ImageFault {
  FILE_OPERATION_ERROR kind = FOE_NONE;
  std::string reason;
  uint64_t offset = 0;
  bool located = false;  // offset names a record
};

// The fault for the user: its reason (or the kind's words), followed by
// " at byte offset N" when it is located.
std::string ImageFaultText(const ImageFault& fault);

// Opens an image to read it (others may read it meanwhile). Null, with
// *fault set, when the path is missing (FOE_NOT_FOUND), is not an image
// (IsBackupImage; FOE_BAD_FORMAT) or cannot be opened (FOE_READ_FAILED).
std::unique_ptr<File> OpenImage(Env* env, const std::string& path, ImageFault* fault);

enum class RecordRead { kRead, kEnd, kFailed };

class ImageRecordReader {
 public:
  // Reads image from its current position, which must be its start;
  // imageSize lets blocks be passed over without reading them (0: unknown).
  ImageRecordReader(File& image, uint64_t imageSize) : image_(image), size_(imageSize) {}

  // The 80-byte header. False when it is short, not an image's or cannot be
  // read. The password is not looked at.
  bool ReadHeader(ImageHeader* header);

  // The next entry and the native names its path resolves to (none only for
  // a folder that stands for the destination itself). kEnd when the image
  // ends before it; kFailed when it is cut short, has no path terminator,
  // could lead outside the destination or cannot be read.
  RecordRead ReadEntry(ImageEntry* entry, std::vector<std::string>* names);

  // The next block of the file whose entry was read last: its header and
  // its storedSize stored bytes into stored (kStoredChunkCapacity bytes).
  // False when the image ends before it or inside it, its header is damaged
  // or it cannot be read.
  bool ReadBlock(BlockHeader* header, uint8_t* stored);
  // As ReadBlock, passing over the stored bytes.
  bool SkipBlock(BlockHeader* header);

  // Set once a call returned false (kFailed).
  const ImageFault& fault() const { return fault_; }
  // Where the next record starts, and where the block read last started.
  uint64_t offset() const { return offset_; }
  uint64_t blockOffset() const { return blockOffset_; }

 private:
  enum class Got { kFull, kEnd, kShort, kFailed };
  Got ReadRecord(void* buffer, size_t length);
  // Reads on into ahead_; false when nothing more came (the end, or a
  // failure: then readFailed_).
  bool ReadAhead();
  bool ReadBlockHeader(BlockHeader* header);
  bool ReadStored(uint8_t* stored, uint32_t storedSize);
  bool Fail(FILE_OPERATION_ERROR kind, const std::string& reason, uint64_t offset);
  bool FailRead(uint64_t offset);

  File& image_;
  // The image is read in large pieces: a tree's entries and small blocks
  // would otherwise cost a read call each. ahead_[aheadAt_, aheadEnd_) are
  // the bytes from offset_ on.
  std::vector<uint8_t> ahead_;
  size_t aheadAt_ = 0;
  size_t aheadEnd_ = 0;
  bool readFailed_ = false;  // the bytes after ahead_'s could not be read
  uint64_t size_;
  uint64_t offset_ = 0;
  uint64_t blockOffset_ = 0;  // of the block being read
  ImageFault fault_;
};

// Deciphers storedSize bytes of a block with the image's password (its
// stored form) into deciphered (kStoredChunkCapacity bytes) and inflates
// them into plain (kPlainChunkSize bytes). False when they do not inflate
// within plain.
bool DecodeBlockData(const uint8_t* stored, uint32_t storedSize, uint32_t keyLength, const uint8_t* key,
                     uint8_t* deciphered, uint8_t* plain, size_t* length);

// Why a block is damaged: null when it decoded to exactly its rawSize bytes.
const char* BlockDamage(const BlockHeader& header, bool decoded, size_t length);

// Whether a block is its file's last: it is marked so, or it holds nothing
// and the file's blocks up to it, itself included, decoded soundly.
bool EndsFile(const BlockHeader& header, bool soundSoFar);

}  // namespace nv
