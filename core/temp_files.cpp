/*
 * Makes and recognizes the temporary names that pending outputs write under, and removes leftovers
 * of earlier runs. A name is the prefix, 16 lowercase hex digits from a per-thread generator, and
 * a suffix that tells plain content from encrypted. The sweep lists a folder and hands each
 * matching regular file to RemoveStaleTemp, which clears its read-only flag, opens it exclusively,
 * wipes it if plain, and deletes it.
 */
#include "core/temp_files.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace nv {
namespace {

constexpr const char* kTempPrefix = "~norvane-";
constexpr size_t kTempDigits = 16;
constexpr const char* kPlainSuffix = ".tmp";
constexpr const char* kCipherSuffix = ".enc.tmp";
constexpr size_t kWipeBlock = 65536;

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Overwrites the whole file with zeros and flushes it.
bool Wipe(File& file) {
  uint64_t size = 0;
  if (!file.Size(&size) || !file.Seek(0)) return false;
  // The zero buffer is at most 64 KiB and no larger than the file; an empty file writes nothing
  // and is only flushed.
  std::vector<char> zeros(static_cast<size_t>(std::min<uint64_t>(size, kWipeBlock)), 0);
  for (uint64_t left = size; left > 0;) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    size_t written = 0;
    if (!file.Write(zeros.data(), chunk, &written) || written != chunk) return false;
    left -= chunk;
  }
  return file.Sync();
}

}  // namespace

std::string NewTempName(TempContent content) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char digits[kTempDigits + 1];
  // For example "~norvane-00000000000000ff.tmp", or ending in ".enc.tmp" for encrypted content.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()));
  return std::string(kTempPrefix) + digits + (content == TempContent::kCipher ? kCipherSuffix : kPlainSuffix);
}

bool IsTempName(const std::string& name) {
  const std::string prefix = kTempPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  std::string rest = name.substr(prefix.size());
  if (rest.size() < kTempDigits) return false;
  for (size_t i = 0; i < kTempDigits; ++i)
    if (!((rest[i] >= '0' && rest[i] <= '9') || (rest[i] >= 'a' && rest[i] <= 'f'))) return false;
  std::string suffix = rest.substr(kTempDigits);
  // The suffix must match exactly, so extra text after it or uppercase digits make the name
  // foreign.
  return suffix == kPlainSuffix || suffix == kCipherSuffix;
}

bool RemoveStaleTemp(Dir& folder, const std::string& name) {
  EntryInfo info;
  if (!IsTempName(name) || !folder.Stat(name, &info) || info.type != EntryType::kFile) return false;
  // A commit gives the file its final attributes before the move; one killed
  // in between may have left it read-only.
  uint32_t attributes = 0;
  if (folder.GetAttributes(name, &attributes) && (attributes & kAttrReadOnly))
    folder.SetAttributes(name, attributes & ~uint32_t{kAttrReadOnly});
  OpenOptions options;
  options.access = Access::kReadWrite;
  options.disposition = Disposition::kOpenExisting;
  options.share = Share::kExclusive;  // refused while its writer holds it
  std::unique_ptr<File> held = folder.Open(name, options, nullptr);
  if (!held) return false;
  // Only plain content is overwritten with zeros before removal; encrypted content is deleted as
  // it is. A failed wipe leaves the file in place.
  if (!EndsWith(name, kCipherSuffix) && !Wipe(*held)) return false;
  // Removed while still held, so no other sweeper can take the name meanwhile.
  return folder.DeleteFile(name, nullptr);
}

size_t SweepStaleTemps(Dir& folder) {
  std::vector<DirEntry> entries;
  // A folder that cannot be listed counts as zero removed, the same as one with no leftovers.
  if (!folder.List(&entries)) return 0;
  size_t removed = 0;
  for (const DirEntry& entry : entries)
    if (entry.type == EntryType::kFile && IsTempName(entry.name) && RemoveStaleTemp(folder, entry.name)) ++removed;
  return removed;
}

}  // namespace nv
