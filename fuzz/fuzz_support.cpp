/*
 * Gives the fuzz targets what they need around the code under test. TakeInput strips the option
 * byte and may write the fuzz password into the header, Encipher turns plain payloads into stored
 * ones, and DecodeStored reads one stored chunk back independently of the program's readers.
 * Snapshot records a whole in-memory tree so that a target can compare its state before and after
 * a run, and Require aborts on any broken invariant.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "core/temp_files.h"
#include "crypt/cipher.h"
#include "crypt/zlib_codec.h"

namespace nv::fuzz {

void Require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

void PatchPassword(std::string* file, const std::string& password) {
  // Needs room for the four-byte length field at offset 40; the 16 password bytes lie before it,
  // so both fit.
  if (file->size() < kHeaderPasswordLengthOffset + 4) return;
  // Zero-filled, so the block's bytes after a shorter password stay zero.
  uint8_t hidden[kCipherBlockSize] = {};
  std::memcpy(hidden, password.data(), password.size());
  EncryptFixedBlock(hidden, static_cast<uint32_t>(password.size()));
  uint8_t* header = reinterpret_cast<uint8_t*>(file->data());
  std::memcpy(header + kHeaderPasswordOffset, hidden, sizeof hidden);
  PutU32(header + kHeaderPasswordLengthOffset, static_cast<uint32_t>(password.size()));
}

void Encipher(const std::string& password, char* bytes, size_t length) {
  if (length == 0) return;
  // The cipher writes into a separate buffer, which is then copied back over the input.
  std::vector<uint8_t> out(length);
  auto* in = reinterpret_cast<uint8_t*>(bytes);
  EncryptBuffer(static_cast<uint32_t>(password.size()), reinterpret_cast<const uint8_t*>(password.data()), in,
                length, out.data());
  std::memcpy(bytes, out.data(), length);
}

bool DecodeStored(const std::string& password, const char* stored, size_t storedSize, uint32_t rawSize,
                  std::string* plain) {
  std::vector<uint8_t> deciphered(storedSize + 1);  // never empty: its data() is passed on
  DecryptBuffer(static_cast<uint32_t>(password.size()), reinterpret_cast<const uint8_t*>(password.data()),
                reinterpret_cast<const uint8_t*>(stored), storedSize, deciphered.data());
  // Room for exactly one plain chunk: content longer than kPlainChunkSize fails to decompress, so
  // the chunk decodes as false.
  std::vector<uint8_t> out(kPlainChunkSize);
  size_t length = 0;
  if (!DecompressChunk(deciphered.data(), storedSize, out.data(), out.size(), &length) || length != rawSize)
    return false;
  plain->assign(reinterpret_cast<const char*>(out.data()), length);
  return true;
}

std::string TakeInput(const uint8_t* data, size_t size, uint8_t* options) {
  *options = data[0];
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (*options & kPatchPassword) PatchPassword(&file, kFuzzPassword);
  return file;
}

uint32_t ReadLe32(const std::string& bytes, size_t offset) {
  return GetU32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

namespace {
// prefix is the relative key of folder, "" at the root, so keys come out as "a" and "a/b" with no
// leading '/'.
void SnapshotInto(MemEnv& env, const std::string& folder, const std::string& prefix, Tree* out) {
  std::vector<DirEntry> entries;
  Require(env.ListDir(folder, &entries), "every folder of the tree can be listed");
  for (const DirEntry& entry : entries) {
    std::string path = JoinPath(folder, entry.name);
    Node& node = (*out)[prefix + entry.name];
    node.type = entry.type;
    // Entries that are neither folders nor files keep only their type, with empty data and zero
    // attributes.
    if (entry.type == EntryType::kDirectory) {
      SnapshotInto(env, path, prefix + entry.name + "/", out);
    } else if (entry.type == EntryType::kFile) {
      env.ReadFile(path, &node.data);
      env.GetAttributes(path, &node.attributes);
    }
  }
}
}  // namespace

Tree Snapshot(MemEnv& env, const std::string& root) {
  Tree tree;
  SnapshotInto(env, root, "", &tree);
  return tree;
}

bool HasTempName(const std::string& path) {
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    // For "a/b/c", the parts "a", "b" and "c" are tested in turn; on the last part end is npos,
    // and substr then takes the rest of the string.
    if (IsTempName(path.substr(start, end - start))) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace nv::fuzz
