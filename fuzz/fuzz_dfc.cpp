// Decrypts one fuzzed ".dfc" file in an in-memory folder and checks what the
// transform leaves behind against an independent reading of the same bytes.
//
// Input: an option byte (fuzz_support.h), then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/jobs.h"
#include "crypt/dfc_file.h"
#include "crypt/zlib_codec.h"
#include "fuzz/fuzz_support.h"

namespace nv::fuzz {
namespace {

constexpr const char* kFolder = "/d";
constexpr const char* kSourceName = "x.dfc";
constexpr const char* kPlainName = "x";

// Pads and enciphers the payload of every chunk the framing points at, as
// the options ask.
void PrepareChunks(std::string* file, uint8_t options, const std::string& password) {
  size_t pos = kDfcHeaderSize;
  while (pos + kDfcChunkHeaderSize <= file->size()) {
    size_t storedSize = ReadLe32(*file, pos + 8);
    pos += kDfcChunkHeaderSize;
    if (storedSize > kStoredChunkCapacity + kPadMargin) return;
    if ((options & kPadPayloads) && storedSize > file->size() - pos) file->resize(pos + storedSize);
    storedSize = std::min(storedSize, file->size() - pos);
    if (options & kPlainPayloads) Encipher(password, file->data() + pos, storedSize);
    pos += storedSize;
  }
}

// The plain bytes of a file whose every chunk is framed within the limits
// and decodes to its plain size with password; false for any other file.
bool DecodeWhole(const std::string& file, const std::string& password, std::string* plain) {
  if (file.size() < kDfcHeaderSize) return false;
  size_t pos = kDfcHeaderSize;
  while (pos < file.size()) {
    if (file.size() - pos < kDfcChunkHeaderSize || ReadLe32(file, pos) != DFC_MAGIC) return false;
    uint32_t plainSize = ReadLe32(file, pos + 4);
    uint32_t storedSize = ReadLe32(file, pos + 8);
    pos += kDfcChunkHeaderSize;
    if (plainSize > kPlainChunkSize || storedSize > kStoredChunkCapacity || storedSize > file.size() - pos)
      return false;
    std::string chunk;
    if (!DecodeStored(password, file.data() + pos, storedSize, plainSize, &chunk)) return false;
    *plain += chunk;
    pos += storedSize;
  }
  return true;
}

// A header the transform must accept: the magic, a known version, and the
// job's password (patched in).
bool HeaderAccepted(const std::string& file, uint8_t options) {
  return (options & kPatchPassword) && file.size() >= kDfcHeaderSize && ReadLe32(file, 0) == DFC_MAGIC &&
         ReadLe32(file, 4) <= kDfcVersion;
}

}  // namespace
}  // namespace nv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv;
  using namespace nv::fuzz;
  if (size == 0) return 0;
  uint8_t options = 0;
  std::string file = TakeInput(data, size, &options);
  const std::string password = kFuzzPassword;
  PrepareChunks(&file, options, password);

  MemEnv env;
  Require(env.MakeDirs(kFolder) && env.WriteFile(JoinPath(kFolder, kSourceName), file),
          "the source can be set up");
  CryptoJob job;
  job.encrypt = false;
  job.command = JOB_RUNNING;
  job.passwordLength = static_cast<uint32_t>(password.size());
  std::copy(password.begin(), password.end(), job.password.begin());
  job.errors = std::make_shared<ErrorQueue>();
  DecryptFile(&env, JoinPath(kFolder, kSourceName), job);

  const size_t failures = DrainErrors(*job.errors).size();
  Require(failures <= 1, "at most one failure is queued for one file");
  Tree tree = Snapshot(env, "/");
  Require(tree.erase(kFolder + 1) == 1, "the folder stays");
  auto source = tree.find(std::string(kFolder + 1) + "/" + kSourceName);
  Require(source != tree.end() && source->second.data == file, "the source is unchanged");
  tree.erase(source);
  auto output = tree.find(std::string(kFolder + 1) + "/" + kPlainName);
  const bool decrypted = output != tree.end();
  std::string expected;
  const bool decodable = DecodeWhole(file, password, &expected);
  if (decrypted) {
    Require(output->second.type == EntryType::kFile, "the output is a file");
    Require(failures == 0 && job.doneSources.size() == 1, "a decrypted file is reported done, not failed");
    Require(decodable, "only a file whose every chunk is within the limits and decodes gives an output");
    Require(output->second.data == expected, "the output holds the chunks' plain bytes in order");
    tree.erase(output);
  } else {
    Require(failures == 1 && job.doneSources.empty(), "a file left undecrypted reports one failure");
    Require(!(decodable && HeaderAccepted(file, options)), "a sound file with the right password decrypts");
  }
  Require(tree.empty(), "nothing but the output's name appears, and no temporary file is left");
  return 0;
}
