#include "backup/image_check.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "core/chunk_pipeline.h"
#include "core/file_utils.h"
#include "crypt/zlib_codec.h"

namespace nv {
namespace {

// One block on its way through the pipeline, with the buffers its
// transform owns.
struct CheckedBlock {
  std::vector<uint8_t> stored = std::vector<uint8_t>(kStoredChunkCapacity);
  std::vector<uint8_t> deciphered = std::vector<uint8_t>(kStoredChunkCapacity);
  std::vector<uint8_t> plain = std::vector<uint8_t>(kPlainChunkSize);
  BlockHeader header;
  uint64_t offset = 0;
  bool ends = false;
  // Filled in by the transform.
  bool decoded = false;
  size_t length = 0;
};

// An image opened for a walk, its header read.
struct OpenedImage {
  std::unique_ptr<File> file;
  std::unique_ptr<ImageRecordReader> records;
  ImageHeader header;
};

// Opens the image and reads its header; false, with *fault, when either fails.
bool OpenForWalk(Env* env, const std::string& path, OpenedImage* opened, ImageFault* fault) {
  opened->file = OpenImage(env, path, fault);
  if (!opened->file) return false;
  uint64_t size = 0;
  if (!opened->file->Size(&size)) size = 0;
  opened->records = std::make_unique<ImageRecordReader>(*opened->file, size);
  if (opened->records->ReadHeader(&opened->header)) return true;
  *fault = opened->records->fault();
  return false;
}

// Walks the image as the recovery does and decodes the blocks on the
// pipeline; the blocks' completions judge them in the image's order, so
// the fault reported is the first one in the image whichever worker met it
// first.
class ImageVerifier {
 public:
  explicit ImageVerifier(unsigned workers) : pipeline_(workers, 0, kBlocksPerHandOver) {}

  ImageCheck Run(Env* env, const std::string& imagePath, const std::string& password) {
    OpenedImage image;
    if (!OpenForWalk(env, imagePath, &image, &check_.fault)) return check_;
    ImageRecordReader& records = *image.records;
    const ImageHeader& header = image.header;
    std::string passwordBytes = ToAnsi(password);
    if (!ImagePasswordMatches(header, passwordBytes)) {
      check_.fault.kind = FOE_BAD_PASSWORD;
      return check_;
    }
    keyLength_ = static_cast<uint32_t>(passwordBytes.size());
    std::copy(passwordBytes.begin(), passwordBytes.end(), key_.begin());
    while (!failed_) {
      ImageEntry entry;
      std::vector<std::string> names;
      RecordRead read = records.ReadEntry(&entry, &names);
      if (read == RecordRead::kEnd) break;
      if (read == RecordRead::kFailed) {
        WalkFault(records.fault());
        break;
      }
      if (entry.kind == kEntryFolder) {
        pipeline_.Submit({}, [this] { ++check_.folders; });
        continue;
      }
      CheckBlocks(records);
    }
    pipeline_.Drain();
    return check_;
  }

 private:
  void CheckBlocks(ImageRecordReader& records) {
    for (;;) {
      std::shared_ptr<CheckedBlock> block = TakeBlock();
      if (!records.ReadBlock(&block->header, block->stored.data())) {
        WalkFault(records.fault());
        return;
      }
      block->offset = records.blockOffset();
      // A block that turns out damaged is the first fault, so where the walk
      // goes on after it does not matter.
      block->ends = EndsFile(block->header, true);
      pipeline_.Submit(
          [block, keyLength = keyLength_, key = key_] {
            block->decoded = DecodeBlockData(block->stored.data(), block->header.storedSize, keyLength, key.data(),
                                             block->deciphered.data(), block->plain.data(), &block->length);
          },
          [this, block] {
            Complete(*block);
            spare_.push_back(block);
          });
      if (failed_ || block->ends) return;
    }
  }

  void Complete(const CheckedBlock& block) {
    if (const char* damage = BlockDamage(block.header, block.decoded, block.length)) {
      check_.fault = ImageFault{FOE_BAD_FORMAT, damage, block.offset, true};
      failed_ = true;
      pipeline_.Cancel();
      return;
    }
    check_.bytes += block.length;
    if (block.ends) ++check_.files;
  }

  // The blocks before a fault of the walk are judged first: one of them may
  // be the first fault.
  void WalkFault(const ImageFault& fault) {
    pipeline_.Drain();
    if (failed_) return;
    check_.fault = fault;
    failed_ = true;
  }

  std::shared_ptr<CheckedBlock> TakeBlock() {
    if (spare_.empty()) return std::make_shared<CheckedBlock>();
    std::shared_ptr<CheckedBlock> block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }

  ImageCheck check_;
  bool failed_ = false;
  uint32_t keyLength_ = 0;
  std::array<uint8_t, kImagePasswordSize> key_{};
  std::vector<std::shared_ptr<CheckedBlock>> spare_;
  // Last, so its transforms stop before anything they use goes.
  ChunkPipeline pipeline_;
};

}  // namespace

ImageContents ListImage(Env* env, const std::string& imagePath) {
  ImageContents contents;
  OpenedImage image;
  if (!OpenForWalk(env, imagePath, &image, &contents.fault)) return contents;
  ImageRecordReader& records = *image.records;
  contents.createdTime = image.header.createdTime;
  for (;;) {
    StoredItem item;
    ImageEntry entry;
    item.offset = records.offset();
    switch (records.ReadEntry(&entry, &item.names)) {
      case RecordRead::kRead: break;
      case RecordRead::kEnd: return contents;
      case RecordRead::kFailed: contents.fault = records.fault(); return contents;
    }
    // Any kind but a folder's is a file to the recovery.
    item.kind = entry.kind == kEntryFolder ? kEntryFolder : kEntryFile;
    item.attributes = entry.attributes;
    bool ended = item.kind == kEntryFolder;
    while (!ended) {
      BlockHeader block;
      if (!records.SkipBlock(&block)) break;
      item.size += block.rawSize;
      ended = EndsFile(block, true);
    }
    contents.items.push_back(std::move(item));
    if (!ended) {
      contents.fault = records.fault();
      return contents;
    }
  }
}

ImageCheck VerifyImage(Env* env, const std::string& imagePath, const std::string& password, unsigned workers) {
  return ImageVerifier(workers).Run(env, imagePath, password);
}

}  // namespace nv
