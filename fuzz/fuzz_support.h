// What the fuzz targets share: the input's option byte, the whole tree of an
// in-memory file system, an independent decoder of one stored chunk, and the
// check that stops the run when an invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "tests/support/mem_env.h"

namespace nv::fuzz {

// The first input byte chooses how the rest is turned into a stored file, so
// the fuzzer gets past the two gates it cannot guess: the hidden password and
// the cipher text of the payloads.
constexpr uint8_t kPatchPassword = 0x01;  // the header's password fields are the job's
constexpr uint8_t kPlainPayloads = 0x02;  // payloads are given as zlib streams, enciphered here
// The last payload, when its stated size runs past the input's end, is
// padded with zeros to that size, so a small input can reach the size limits.
constexpr uint8_t kPadPayloads = 0x04;
// How far past the stored size limit padding goes.
constexpr size_t kPadMargin = 64;

// The password every target's job runs with.
constexpr const char* kFuzzPassword = "fuzz-pass";

// Both ".dfc" and ".dfi" headers keep the hidden password (16 bytes) at this
// offset and its length right after it.
constexpr size_t kHeaderPasswordOffset = 24;
constexpr size_t kHeaderPasswordLengthOffset = 40;

// Prints what broke and aborts, so the fuzzer keeps the input as a crash.
void Require(bool holds, const char* invariant);

// Writes password's hidden form and length into a header at the start of
// file; a file shorter than the header's password fields is left as it is.
void PatchPassword(std::string* file, const std::string& password);

// Enciphers stored bytes in place, as the writers do with one cipher call
// per chunk.
void Encipher(const std::string& password, char* bytes, size_t length);

// Deciphers and decompresses one stored chunk; true, with *plain set, when it
// decodes to exactly rawSize bytes.
bool DecodeStored(const std::string& password, const char* stored, size_t storedSize, uint32_t rawSize,
                  std::string* plain);

// Splits a ".dfc" or ".dfi" input (size > 0) into its option byte and the
// file, whose header gets the fuzz password when the options ask for it.
std::string TakeInput(const uint8_t* data, size_t size, uint8_t* options);

uint32_t ReadLe32(const std::string& bytes, size_t offset);

// One entry of a tree: a folder, or a file with its bytes and attributes.
struct Node {
  EntryType type = EntryType::kOther;
  std::string data;
  uint32_t attributes = 0;
  bool operator==(const Node&) const = default;
};
// Relative path ('/'-separated, no leading '/') -> entry, for everything
// below root.
using Tree = std::map<std::string, Node>;
Tree Snapshot(MemEnv& env, const std::string& root);

// True when some name along path is one of the program's temporary names.
bool HasTempName(const std::string& path);

}  // namespace nv::fuzz
