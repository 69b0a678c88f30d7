// Recovers one fuzzed ".dfi" image into an in-memory destination and checks
// the result, and what verifying and listing the image say, against an
// independent reading of the same bytes.
//
// Input: an option byte (fuzz_support.h), then the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_job.h"
#include "backup/image_check.h"
#include "backup/image_format.h"
#include "backup/image_reader.h"
#include "core/jobs.h"
#include "crypt/zlib_codec.h"
#include "fuzz/fuzz_support.h"

namespace nv::fuzz {
namespace {

// The image lies beside the destination, not inside it, so Split counts it among the things that
// must stay unchanged.
constexpr const char* kImagePath = "/work/x.dfi";
constexpr const char* kDestination = "/work/dest";
// The destination as a Tree key; Snapshot keys have no leading '/'.
constexpr const char* kDestinationKey = "work/dest";
// A file present before recovery; it may stay with its old bytes or be replaced by an image file
// of the same name.
constexpr const char* kOlderName = "older.txt";

// Pads and enciphers the payload of every block the framing points at, as
// the options ask.
void PrepareBlocks(std::string* image, uint8_t options, const std::string& password) {
  size_t pos = kImageHeaderSize;
  while (pos + kImageEntrySize <= image->size()) {
    // Offset 4 of an entry holds its kind; any kind but the folder kind is followed by blocks.
    bool isFile = ReadLe32(*image, pos + 4) != kEntryFolder;
    pos += kImageEntrySize;
    bool ended = !isFile;
    while (!ended && pos + kBlockHeaderSize <= image->size()) {
      uint32_t rawSize = ReadLe32(*image, pos + 4);
      size_t storedSize = ReadLe32(*image, pos + 8);
      // A block ends its file's walk when its flag at offset 12 is set or when its raw size is
      // zero.
      ended = ReadLe32(*image, pos + 12) != 0 || rawSize == 0;
      pos += kBlockHeaderSize;
      // A stated size beyond kStoredChunkCapacity + kPadMargin stops the whole walk, so padding
      // adds at most that many bytes for one block.
      if (storedSize > kStoredChunkCapacity + kPadMargin) return;
      if ((options & kPadPayloads) && storedSize > image->size() - pos) image->resize(pos + storedSize);
      // Without padding, a size that runs past the input's end is cut to what remains, so Encipher
      // stays within the string.
      storedSize = std::min(storedSize, image->size() - pos);
      if (options & kPlainPayloads) Encipher(password, image->data() + pos, storedSize);
      pos += storedSize;
    }
  }
}

// What the image lists, read record by record as the layout says.
struct Listing {
  // Folder paths joined with '/', keyed as Snapshot keys them below the destination; an entry that
  // resolves to no names is not listed.
  std::set<std::string> folders;
  // Every complete copy of a file stored under that path, in image order.
  std::map<std::string, std::vector<std::string>> files;
  bool damaged = false;  // some record stops the recovery or leaves a file out
};

// For example, {"a", "b"} gives "a/b" and an empty list gives "".
std::string JoinNames(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
  return path;
}

// Reads the blocks of one file from *pos; false when their framing cannot
// be trusted. *content is set when every block decodes to its raw size.
bool ReadBlocks(const std::string& image, const std::string& password, size_t* pos, bool* complete,
                std::string* content) {
  *complete = true;
  for (;;) {
    // *pos never exceeds image.size() here, so the subtraction cannot wrap; a short remainder
    // means the block chain is cut off.
    if (image.size() - *pos < kBlockHeaderSize) return false;
    BlockHeader header;
    if (!DecodeBlockHeader(reinterpret_cast<const uint8_t*>(image.data()) + *pos, &header)) return false;
    *pos += kBlockHeaderSize;
    // A payload that runs past the end leaves the next record's position unknown, so the framing
    // is not trusted.
    if (header.storedSize > image.size() - *pos) return false;
    bool ended = header.last != 0;
    // After the first block that fails to decode, later blocks are only skipped by their stated
    // size; the file's content is no longer collected.
    if (*complete) {
      std::string plain;
      // A block that decodes to no bytes ends the file even when its last flag is clear.
      if (!DecodeStored(password, image.data() + *pos, header.storedSize, header.rawSize, &plain))
        *complete = false;
      else if (plain.empty())
        ended = true;
      *content += plain;
    }
    *pos += header.storedSize;
    if (ended) return true;
  }
}

// Walks the records from the end of the image header. An entry that cannot be decoded, a path that
// does not resolve, or a file with no names or with untrusted block framing marks the image
// damaged and ends the listing, because no later record can be located.
Listing ListImage(const std::string& image, const std::string& password) {
  Listing listing;
  size_t pos = kImageHeaderSize;
  while (pos < image.size()) {
    ImageEntry entry;
    std::vector<std::string> names;
    if (image.size() - pos < kImageEntrySize ||
        !DecodeImageEntry(reinterpret_cast<const uint8_t*>(image.data()) + pos, &entry) ||
        !ResolveRelativePath(entry.relativePath, &names)) {
      listing.damaged = true;
      return listing;
    }
    pos += kImageEntrySize;
    if (entry.kind == kEntryFolder) {
      if (!names.empty()) listing.folders.insert(JoinNames(names));
      continue;
    }
    bool complete = false;
    std::string content;
    if (names.empty() || !ReadBlocks(image, password, &pos, &complete, &content)) {
      listing.damaged = true;
      return listing;
    }
    // Framed blocks that fail to decode leave the file out and mark damage, but the walk
    // continues; repeated paths keep every copy in image order.
    if (complete)
      listing.files[JoinNames(names)].push_back(content);
    else
      listing.damaged = true;
  }
  return listing;
}

// True when the header decodes and its hidden password matches the job's password.
bool HeaderAccepted(const std::string& image, const std::string& password) {
  ImageHeader header;
  return image.size() >= kImageHeaderSize &&
         DecodeImageHeader(reinterpret_cast<const uint8_t*>(image.data()), &header) &&
         ImagePasswordMatches(header, password);
}

// The tree outside the destination's contents, and the destination's
// contents by path below it.
void Split(Tree tree, Tree* outside, Tree* inside) {
  // A key such as "work/dest/a/b" goes inside as "a/b"; the key "work/dest" itself, the folder,
  // stays outside.
  const std::string prefix = std::string(kDestinationKey) + "/";
  for (auto& [path, node] : tree) {
    if (path.rfind(prefix, 0) == 0)
      (*inside)[path.substr(prefix.size())] = node;
    else
      (*outside)[path] = node;
  }
}

}  // namespace
}  // namespace nv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv;
  using namespace nv::fuzz;
  // An empty input has no option byte for TakeInput to read.
  if (size == 0) return 0;
  uint8_t options = 0;
  std::string image = TakeInput(data, size, &options);
  const std::string password = kFuzzPassword;
  // The payloads are prepared after the header has been patched and before the image is written,
  // so the reader sees the final bytes.
  PrepareBlocks(&image, options, password);

  MemEnv env;
  const std::string older = JoinPath(kDestination, kOlderName);
  // outside.txt and the image check that the recovery writes nothing beside the destination;
  // older.txt checks what happens to a file already in it.
  Require(env.MakeDirs(kDestination) && env.WriteFile(kImagePath, image) &&
              env.WriteFile("/work/outside.txt", "outside") && env.WriteFile(older, "older"),
          "the places can be set up");
  Tree outsideBefore, insideBefore;
  Split(Snapshot(env, "/"), &outsideBefore, &insideBefore);

  BackupJob job;
  // The queue is shared with the job, so the failures it reports can be drained here after
  // ReadImage returns.
  auto errors = std::make_shared<ErrorQueue>();
  Require(PrepareBackupJob(job, &env, SpecialFolders(), false, {}, kImagePath, kDestination, password, errors),
          "the recovery can be prepared");
  job.command = JOB_RUNNING;
  ReadImage(job, &env);

  const size_t failures = DrainErrors(*errors).size();
  Require(failures <= 1, "at most one failure is queued");
  Tree outside, inside;
  Split(Snapshot(env, "/"), &outside, &inside);
  Require(outside == outsideBefore, "nothing outside the destination changes, the image included");

  if (!HeaderAccepted(image, password)) {
    Require(failures == 1 && inside == insideBefore, "an image refused at its header changes nothing");
    return 0;
  }
  // The independent listing is built only once the header passes, because a refused header is
  // fully covered by the check above.
  const Listing listing = ListImage(image, password);
  Require(!listing.damaged || failures == 1, "a damaged image reports itself");
  const ImageCheck check = VerifyImage(&env, kImagePath, password, 1);
  Require((check.fault.kind == FOE_NONE) == !listing.damaged, "verifying finds damage exactly where reading does");
  // nv:: selects the program's ListImage, which would otherwise be hidden by this file's ListImage
  // of the same name.
  const ImageContents contents = nv::ListImage(&env, kImagePath);
  Require(contents.fault.kind == FOE_NONE || listing.damaged, "listing stops only on a damaged image");
  // Every entry in the destination must trace back to the image; the only exception is older.txt
  // when it still holds its old bytes.
  for (const auto& [path, node] : inside) {
    Require(!HasTempName(path), "no temporary file is left");
    if (path == kOlderName && node == insideBefore[kOlderName]) continue;
    if (node.type == EntryType::kDirectory) {
      Require(listing.folders.count(path) == 1, "every folder in the destination is one the image lists");
      continue;
    }
    Require(node.type == EntryType::kFile, "the destination holds only files and folders");
    auto stored = listing.files.find(path);
    Require(stored != listing.files.end(), "every file in the destination is one the image lists");
    // Any one stored copy is accepted here; only a run without a failure is held to the last copy,
    // below.
    Require(std::find(stored->second.begin(), stored->second.end(), node.data) != stored->second.end(),
            "a restored file holds exactly one complete copy the image stores under its name");
  }
  // Only a run with no failure must be complete; after a failure, the checks above only require
  // that nothing in the destination is invented.
  if (failures == 0) {
    for (const std::string& folder : listing.folders)
      Require(inside.count(folder) && inside[folder].type == EntryType::kDirectory,
              "a recovery without failure restores every folder");
    for (const auto& [path, copies] : listing.files)
      Require(inside.count(path) && inside[path].data == copies.back(),
              "a recovery without failure restores every file as last stored");
  }
  return 0;
}
