/*
 * Drives a BackupJob's worker to completion, captures a MemEnv tree as a flat map, makes
 * repeatable file contents, and reads or writes image bytes directly. ParseImage splits an image
 * by fixed sizes alone: an 80-byte header, then 532-byte entry records, with each kind 1 entry
 * followed by 16-byte block headers and their storedSize bytes of data. BlockPlain uses those
 * offsets to decrypt and decompress one block. ImageBuilder works the other way, appending records
 * made by the project's encoders to bytes_ in call order. A test can mix Folder, File and Entry
 * calls with hand-made BlockHeader or Raw bytes wherever a record should be damaged.
 */
#include "tests/backup/backup_test_util.h"

#include <gtest/gtest.h>

#include "backup/backup_job.h"
#include "backup/image_format.h"
#include "core/temp_files.h"
#include "crypt/cipher.h"
#include "crypt/zlib_codec.h"

namespace nv::test {

// Keeps only each failure's path and kind, in queue order, so a test can compare the result with a
// literal Failures list.
Failures Drain(ErrorQueue& queue) {
  Failures failures;
  for (const FileFailure& failure : DrainErrors(queue)) failures.emplace_back(failure.path, failure.kind);
  return failures;
}

namespace {
void RunToEnd(BackupJob& job, Env* env) {
  // If the launch fails, only a test failure is recorded; JoinWorker still runs afterwards.
  EXPECT_TRUE(LaunchWorker(job, [&job, env] { BackupThread(job, env); }));
  JoinWorker(job);
}
}  // namespace

bool RunBackup(BackupJob& job, Env* env, const std::vector<std::string>& items,
               const std::string& image, const std::string& password, std::shared_ptr<ErrorQueue> errors,
               const SpecialFolders& folders) {
  // The boolean is true here and false in RunRecovery. A backup passes an empty destination. A
  // refused preparation returns before any worker starts.
  if (!PrepareBackupJob(job, env, folders, true, items, image, "", password, errors)) return false;
  RunToEnd(job, env);
  return true;
}

bool RunRecovery(BackupJob& job, Env* env, const std::string& image, const std::string& dest,
                 const std::string& password, std::shared_ptr<ErrorQueue> errors,
                 const std::vector<std::string>& includePatterns) {
  if (!PrepareBackupJob(job, env, SpecialFolders(), false, {}, image, dest, password, errors)) return false;
  // Set after PrepareBackupJob and before the worker starts, so the worker sees the patterns.
  job.includePatterns = includePatterns;
  RunToEnd(job, env);
  return true;
}

namespace {
// Keys are relative to the first folder and joined with '/'. For example, /dest holding folder
// Docs with a.txt gives the keys Docs and Docs/a.txt. A folder that cannot be listed adds nothing,
// and links are recorded but not followed.
void SnapshotInto(MemEnv& env, const std::string& folder, const std::string& prefix,
                  std::map<std::string, std::string>* out) {
  std::vector<DirEntry> entries;
  if (!env.ListDir(folder, &entries)) return;
  for (const DirEntry& entry : entries) {
    std::string path = JoinPath(folder, entry.name);
    std::string key = prefix + entry.name;
    if (entry.type == EntryType::kDirectory) {
      (*out)[key] = "<dir>";
      SnapshotInto(env, path, key + "/", out);
    } else if (entry.type == EntryType::kSymlink) {
      (*out)[key] = "<link>";
    } else {
      std::string data;
      // Read and attribute results are not checked, so a file that cannot be read shows as empty
      // and writable.
      env.ReadFile(path, &data);
      uint32_t attributes = 0;
      env.GetAttributes(path, &attributes);
      (*out)[key] = data + ((attributes & kAttrReadOnly) ? " <ro>" : "");
    }
  }
}
}  // namespace

std::map<std::string, std::string> Snapshot(MemEnv& env, const std::string& root) {
  std::map<std::string, std::string> out;
  SnapshotInto(env, root, "", &out);
  return out;
}

// Children are removed first so that each folder is empty when RemoveDir runs. Every error is
// passed nullptr and ignored.
void RemoveTree(MemEnv& env, const std::string& path) {
  std::vector<DirEntry> entries;
  env.ListDir(path, &entries);
  for (const DirEntry& entry : entries) {
    std::string child = JoinPath(path, entry.name);
    if (entry.type == EntryType::kDirectory)
      RemoveTree(env, child);
    else
      env.DeleteFile(child, nullptr);
  }
  env.RemoveDir(path, nullptr);
}

// Each step of a 32-bit linear congruential state (wrapping on overflow) picks one of six words
// from bits 16 and up. The last word is cut so the result is exactly size bytes, and the same seed
// and size always give the same string.
std::string Pattern(size_t size, uint32_t seed) {
  static const char* kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "image ", "block "};
  std::string out;
  uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1103515245 + 12345;
    out += kWords[(state >> 16) % 6];
  }
  out.resize(size);
  return out;
}

// Runs xorshift steps on a 64-bit state and takes bits 24 to 31 as each byte. Seed 0 starts at
// state 1, so its output is not all zeros.
std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

// Tests only the last name of each key, so a temporary file at any depth counts.
bool HasTempFile(const std::map<std::string, std::string>& tree) {
  for (const auto& entry : tree)
    if (IsTempName(BaseName(entry.first))) return true;
  return false;
}

// Builds the value from the highest byte down, so bytes 01 02 03 04 give 0x04030201. Four bytes
// must exist from offset.
uint32_t Le32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

// Follows sizes only and checks no magic, kind or header field, so tests can inspect records the
// program would refuse. On a cut record it returns false, keeping the entries parsed so far.
bool ParseImage(const std::string& bytes, ParsedImage* image) {
  *image = ParsedImage();
  if (bytes.size() < 80) return false;
  image->header = bytes.substr(0, 80);
  size_t at = 80;
  while (at < bytes.size()) {
    // An entry record has 32-bit fields at bytes 0, 4 and 8, then 260 UTF-16 units (520 bytes) of
    // path from byte 12: 12 + 520 = 532.
    if (bytes.size() - at < 532) return false;
    ParsedEntry entry;
    entry.offset = at;
    entry.magic = Le32(bytes, at);
    entry.kind = Le32(bytes, at + 4);
    entry.attributes = Le32(bytes, at + 8);
    size_t unit = 0;
    // The path stops at the first zero unit; without one it takes all 260 units.
    for (; unit < 260; ++unit) {
      auto c = static_cast<char16_t>(static_cast<uint8_t>(bytes[at + 12 + 2 * unit]) |
                                     static_cast<uint8_t>(bytes[at + 13 + 2 * unit]) << 8);
      if (c == 0) break;
      entry.path.push_back(c);
    }
    // The scan starts at the terminator itself, which is zero. When there is no terminator, unit
    // is 260 and nothing is scanned.
    for (size_t rest = 12 + 2 * unit; rest < 532; ++rest)
      if (bytes[at + rest] != 0) entry.pathZeroAfterTerminator = false;
    at += 532;
    // Kind 1 entries read blocks until one has a nonzero last field, so such an entry always has
    // at least one block.
    if (entry.kind == 1) {
      for (;;) {
        if (bytes.size() - at < 16) return false;
        ParsedBlock block;
        block.offset = at;
        block.magic = Le32(bytes, at);
        block.rawSize = Le32(bytes, at + 4);
        block.storedSize = Le32(bytes, at + 8);
        block.last = Le32(bytes, at + 12);
        at += 16;
        // Comparing against the bytes that remain, rather than adding to at, keeps a storedSize
        // such as 0xFFFFFFFF from wrapping the sum.
        if (bytes.size() - at < block.storedSize) return false;
        at += block.storedSize;
        entry.blocks.push_back(block);
        if (block.last) break;
      }
    }
    image->entries.push_back(std::move(entry));
  }
  return true;
}

// The data starts 16 bytes past the header offset. A block that does not decompress into
// kPlainChunkSize bytes yields the marker "<damaged>", so two undecodable blocks compare equal.
std::string BlockPlain(const std::string& bytes, const ParsedBlock& block, const std::string& password) {
  std::vector<uint8_t> clear(block.storedSize);
  DecryptBuffer(static_cast<uint32_t>(password.size()), reinterpret_cast<const uint8_t*>(password.data()),
                reinterpret_cast<const uint8_t*>(bytes.data() + block.offset + 16), block.storedSize,
                clear.data());
  std::string plain(kPlainChunkSize, '\0');
  size_t length = 0;
  if (!DecompressChunk(clear.data(), clear.size(), reinterpret_cast<uint8_t*>(plain.data()), plain.size(),
                       &length))
    return "<damaged>";
  plain.resize(length);
  return plain;
}

ImageBuilder::ImageBuilder(const std::string& password) : password_(password) {
  uint8_t header[kImageHeaderSize];
  // The time argument is the value the sample fixture lists as its creation time.
  EncodeImageHeader(MakeImageHeader(password, 0, 0, 45658.5), header);
  bytes_.assign(reinterpret_cast<const char*>(header), sizeof header);
}

ImageBuilder& ImageBuilder::Folder(const std::u16string& path, uint32_t attributes) {
  return Entry(kEntryFolder, attributes, path);
}

// Cuts content into kPlainChunkSize pieces and marks only the final one last. Empty content still
// gets one empty last block, and content exactly two chunks long gets two blocks.
ImageBuilder& ImageBuilder::File(const std::u16string& path, const std::string& content,
                                 uint32_t attributes) {
  Entry(kEntryFile, attributes, path);
  size_t at = 0;
  do {
    size_t length = std::min(kPlainChunkSize, content.size() - at);
    Block(content.substr(at, length), at + length == content.size());
    at += length;
  } while (at < content.size());
  return *this;
}

// Takes any kind and path, which is how tests make entries File and Folder never write. The record
// is still appended if the encoder refuses.
ImageBuilder& ImageBuilder::Entry(uint32_t kind, uint32_t attributes, const std::u16string& path) {
  uint8_t bytes[kImageEntrySize] = {};
  ImageEntry entry;
  entry.kind = kind;
  entry.attributes = attributes;
  entry.relativePath = path;
  EXPECT_TRUE(EncodeImageEntry(entry, bytes));
  bytes_.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return *this;
}

// Compresses at level 6, encrypts with the builder's password, and writes the header before the
// data, as ParseImage expects. storedSize is the compressed length; a non-negative rawSize is
// stored truncated to 32 bits.
ImageBuilder& ImageBuilder::Block(const std::string& plain, bool last, int64_t rawSize) {
  std::vector<uint8_t> compressed(kStoredChunkCapacity);
  size_t length = 0;
  EXPECT_TRUE(CompressChunk(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), 6,
                            compressed.data(), compressed.size(), &length));
  std::vector<uint8_t> stored(length);
  EncryptBuffer(static_cast<uint32_t>(password_.size()), reinterpret_cast<const uint8_t*>(password_.data()),
                compressed.data(), length, stored.data());
  BlockHeader(static_cast<uint32_t>(rawSize < 0 ? static_cast<int64_t>(plain.size()) : rawSize),
              static_cast<uint32_t>(length), last ? 1 : 0, DFI_MAGIC);
  bytes_.append(stored.begin(), stored.end());
  return *this;
}

// Writes magic, rawSize, storedSize and last, each as little-endian, and no data. Any bytes the
// header promises must follow through Raw or later calls.
ImageBuilder& ImageBuilder::BlockHeader(uint32_t rawSize, uint32_t storedSize, uint32_t last, uint32_t magic) {
  for (uint32_t value : {magic, rawSize, storedSize, last})
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i)));
  return *this;
}

ImageBuilder& ImageBuilder::Raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

}  // namespace nv::test
