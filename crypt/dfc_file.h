// The encrypted file ".dfc" and the two transforms that write and read it.
//
// Layout (little-endian): an 80-byte header, then chunks.
//   header: magic, version 1, reserved, compression setting (4 bytes each),
//           encryption time (OLE date, 8), password check (16: the zero-padded
//           password under EncryptFixedBlock), password length (4), 36 zeros.
//   chunk:  magic, plain size (1..65536), stored size n (<= 78655), then n
//           bytes: the zlib stream of the plain bytes under EncryptBuffer keyed
//           with the password, one cipher call per chunk.
//
// Both transforms run on the crypto job's worker: they keep the job's progress
// fields, run the pause check after every chunk (an abort never cuts a file
// short) and queue a failure as (path given, kind, reason) in the job's error
// queue. Neither touches its source. They work by name in a folder opened
// beforehand, so no symbolic link is followed. The output is written under a
// temporary name in the same folder, flushed to the medium and moved to its
// own name only when complete. A new output is readable by its owner only
// (mode 0600): it holds either the private plain data or its cipher text.
//
// When a file already has the output's name, the transform looks at what it
// holds: a run that was killed after its output was in place but before the
// source was deleted leaves the same file in both forms. When the encrypted
// form decodes with the job's password to exactly the plain form's bytes,
// the source counts as done (it goes to doneSources, and nothing goes to
// doneOutputs, since the output is not this run's); otherwise the transform
// fails with FOE_CREATE_FAILED ("already exists") and changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "core/jobs.h"
#include "platform/env.h"

namespace nv {

constexpr uint32_t DFC_MAGIC = 0xD659495F;
constexpr uint32_t kDfcVersion = 1;
constexpr size_t kDfcHeaderSize = 80;
constexpr size_t kDfcChunkHeaderSize = 12;
constexpr const char* kDfcExtension = ".dfc";

// True when path ends in ".dfc" (exactly, case-sensitive) and the file starts
// with DFC_MAGIC.
bool IsEncryptedFile(Env* env, const std::string& path);

// Writes `name` + ".dfc" in folder under the job's password; path is the
// file's full path, for the job's lists and messages. A file that is
// encrypted already is skipped without a report. On success the output takes
// the source's attributes and (path, path + ".dfc") are appended to the
// job's doneSources and doneOutputs.
void EncryptFile(Dir& folder, const std::string& name, const std::string& path, CryptoJob& job);

// Writes `name` less its ".dfc" in folder when the header's password matches
// the job's. A file whose name does not end in ".dfc" is skipped without a
// report.
void DecryptFile(Dir& folder, const std::string& name, const std::string& path, CryptoJob& job);

// The same for a path: its folder is opened first (a failure is queued as
// FOE_NOT_FOUND).
void EncryptFile(Env* env, const std::string& source, CryptoJob& job);
void DecryptFile(Env* env, const std::string& path, CryptoJob& job);

}  // namespace nv
