#include "crypt/dfc_file.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/byte_order.h"
#include "core/pending_output.h"
#include "crypt/cipher.h"
#include "crypt/zlib_codec.h"
#include "platform/clock.h"

namespace nv {
namespace {

constexpr size_t kTimeOffset = 16;
constexpr size_t kPasswordCheckOffset = 24;
constexpr size_t kPasswordLengthOffset = 40;
constexpr size_t kDfcExtensionLength = 4;

double Percent(uint64_t done, uint64_t total) {
  return total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total) * 100.0;
}

bool EndsWithDfc(const std::string& name) {
  return name.size() >= kDfcExtensionLength &&
         name.compare(name.size() - kDfcExtensionLength, kDfcExtensionLength, kDfcExtension) == 0;
}

std::unique_ptr<File> OpenForReading(Dir& folder, const std::string& name, FsError* error) {
  OpenOptions options;
  options.access = Access::kRead;
  options.disposition = Disposition::kOpenExisting;
  options.share = Share::kShareRead;
  return folder.Open(name, options, error);
}

bool StartsWithMagic(File& file) {
  uint8_t magic[4];
  size_t got = 0;
  return file.Read(magic, sizeof magic, &got) && got == sizeof magic && GetU32(magic) == DFC_MAGIC;
}

bool IsEncryptedIn(Dir& folder, const std::string& name) {
  if (!EndsWithDfc(name)) return false;
  std::unique_ptr<File> file = OpenForReading(folder, name, nullptr);
  return file && StartsWithMagic(*file);
}

// Reads until n bytes are in or the file ends; *got tells how many came.
bool ReadFull(File& file, uint8_t* buf, size_t n, size_t* got) {
  *got = 0;
  while (*got < n) {
    size_t part = 0;
    if (!file.Read(buf + *got, n - *got, &part)) return false;
    if (part == 0) break;
    *got += part;
  }
  return true;
}

// The password a file's chunks are keyed with, as its header holds it.
struct ChunkKey {
  uint8_t bytes[kCipherKeySize] = {};
  uint32_t length = 0;
};

// One call of a transform and what its steps found out.
struct Run {
  Run(Dir& dir, std::string sourceName, std::string sourcePath, std::string targetName, CryptoJob& j,
      TempContent content)
      : folder(dir),
        name(std::move(sourceName)),
        path(std::move(sourcePath)),
        outputPath(JoinPath(ParentPath(path), targetName)),
        job(j),
        output(dir, std::move(targetName), content) {
    job.filePercent = 0.0;
    startDone = job.doneBytes;
    SetCurrentFile(job, path);
  }

  Dir& folder;
  std::string name;
  std::string path;
  std::string outputPath;
  CryptoJob& job;
  PendingOutput output;
  std::unique_ptr<File> source;
  uint32_t attributes = 0;
  uint64_t startDone = 0;
  uint64_t size = 0;
  bool sizeKnown = false;
  uint64_t fileDone = 0;
  bool skipped = false;
  bool foundDone = false;  // the output's name already holds this very file
  FsError why = FsError::kOk;
};

FILE_OPERATION_ERROR Fail(Run& run, FILE_OPERATION_ERROR kind, FsError why) {
  run.why = why;
  return kind;
}

FILE_OPERATION_ERROR OpenInput(Run& run) {
  FsError why = FsError::kOk;
  run.source = OpenForReading(run.folder, run.name, &why);
  if (!run.source) return Fail(run, FOE_READ_FAILED, why);
  if (!run.source->Size(&run.size)) return Fail(run, FOE_READ_FAILED, run.source->LastError());
  run.sizeKnown = true;
  return FOE_NONE;
}

FILE_OPERATION_ERROR CreateOutput(Run& run) {
  FsError why = FsError::kOk;
  return run.output.Create(&why) ? FOE_NONE : Fail(run, FOE_CREATE_FAILED, why);
}

FILE_OPERATION_ERROR WriteOutput(Run& run, const uint8_t* data, size_t n) {
  File* out = run.output.file();
  size_t written = 0;
  if (out->Write(data, n, &written) && written == n) return FOE_NONE;
  // A short write without an error of its own means the medium is full.
  FsError why = out->LastError();
  return Fail(run, FOE_WRITE_FAILED, why == FsError::kOk ? FsError::kNoSpace : why);
}

void Advance(Run& run, uint64_t bytes) {
  run.fileDone += bytes;
  run.job.doneBytes += bytes;
  run.job.filePercent = Percent(run.fileDone, run.size);
  run.job.totalPercent = Percent(run.job.doneBytes, run.job.totalBytes);
  PauseCheckPoint(run.job);  // an abort is acted on by the job after this file
}

// The closing steps: progress moved to the end of the file, then either the
// failure queued and no output left, or the output in place and recorded.
void FinishRun(Run& run, FILE_OPERATION_ERROR error) {
  run.source.reset();
  run.job.filePercent = 100.0;
  if (run.sizeKnown && run.size != 0) {
    run.job.doneBytes = run.startDone + run.size;
    run.job.totalPercent = Percent(run.job.doneBytes, run.job.totalBytes);
  }
  if (run.skipped) return;
  if (error == FOE_NONE && !run.foundDone) error = run.output.Commit(run.attributes, false, &run.why);
  if (error != FOE_NONE) {
    run.output.Discard();
    QueueError(run.job.errors, run.path, error, run.why);
    return;
  }
  run.job.doneSources.push_back(run.path);
  if (!run.foundDone) run.job.doneOutputs.push_back(run.outputPath);
}

void BuildHeader(const CryptoJob& job, uint8_t header[kDfcHeaderSize]) {
  std::memset(header, 0, kDfcHeaderSize);
  PutU32(header, DFC_MAGIC);
  PutU32(header + 4, kDfcVersion);
  PutU32(header + 8, job.reserved);
  PutU32(header + 12, job.compressionSetting);
  PutF64(header + kTimeOffset, NowOleDate());
  uint8_t* check = header + kPasswordCheckOffset;
  std::memcpy(check, job.password.data(), job.passwordLength);
  EncryptFixedBlock(check, kCipherBlockSize);
  PutU32(header + kPasswordLengthOffset, job.passwordLength);
}

// Reads exactly n bytes: FOE_READ_FAILED when the read fails, FOE_BAD_FORMAT
// when the file ends first.
FILE_OPERATION_ERROR ReadExactly(File& file, uint8_t* buf, size_t n, FsError* why) {
  size_t got = 0;
  if (!ReadFull(file, buf, n, &got)) {
    *why = file.LastError();
    return FOE_READ_FAILED;
  }
  return got == n ? FOE_NONE : FOE_BAD_FORMAT;
}

// Checks the header of the encrypted file, read from its start, against the
// job's password and yields the password it holds, which keys the chunks.
FILE_OPERATION_ERROR CheckHeader(File& file, const CryptoJob& job, ChunkKey* key, FsError* why) {
  uint8_t header[kDfcHeaderSize];
  if (FILE_OPERATION_ERROR error = ReadExactly(file, header, sizeof header, why)) return error;
  if (GetU32(header + 4) > kDfcVersion || GetU32(header) != DFC_MAGIC) return FOE_BAD_FORMAT;
  uint32_t storedLength = GetU32(header + kPasswordLengthOffset);
  if (storedLength > kCipherKeySize) return FOE_BAD_PASSWORD;
  uint8_t* check = header + kPasswordCheckOffset;
  DecryptFixedBlock(check, storedLength);
  if (storedLength != job.passwordLength || std::memcmp(check, job.password.data(), storedLength) != 0)
    return FOE_BAD_PASSWORD;
  std::memcpy(key->bytes, check, storedLength);
  key->length = storedLength;
  return FOE_NONE;
}

// Takes the plain bytes of one decoded chunk and the chunk's stored size;
// anything but FOE_NONE ends the decoding with that error.
using ChunkSink = std::function<FILE_OPERATION_ERROR(const uint8_t* plain, size_t plainSize, size_t storedSize)>;

// Decodes the chunks that follow the header, in order, handing each to sink.
// FOE_READ_FAILED (with *why) when a read fails, FOE_BAD_FORMAT for a chunk
// that is cut short, too large or does not decode to its plain size.
FILE_OPERATION_ERROR DecodeChunks(File& source, const ChunkKey& key, const ChunkSink& sink, FsError* why) {
  std::vector<uint8_t> stored(kStoredChunkCapacity);
  std::vector<uint8_t> deciphered(kStoredChunkCapacity);
  std::vector<uint8_t> plain(kPlainChunkSize);
  for (;;) {
    uint8_t chunkHeader[kDfcChunkHeaderSize];
    size_t got = 0;
    if (!ReadFull(source, chunkHeader, sizeof chunkHeader, &got)) {
      *why = source.LastError();
      return FOE_READ_FAILED;
    }
    if (got == 0) return FOE_NONE;
    if (got != sizeof chunkHeader || GetU32(chunkHeader) != DFC_MAGIC) return FOE_BAD_FORMAT;
    uint32_t plainSize = GetU32(chunkHeader + 4);
    uint32_t storedSize = GetU32(chunkHeader + 8);
    if (storedSize > kStoredChunkCapacity || plainSize > kPlainChunkSize) return FOE_BAD_FORMAT;
    if (FILE_OPERATION_ERROR error = ReadExactly(source, stored.data(), storedSize, why)) return error;
    DecryptBuffer(key.length, key.bytes, stored.data(), storedSize, deciphered.data());
    size_t plainLength = 0;
    if (!DecompressChunk(deciphered.data(), storedSize, plain.data(), plain.size(), &plainLength) ||
        plainLength != plainSize)
      return FOE_BAD_FORMAT;
    if (FILE_OPERATION_ERROR error = sink(plain.data(), plainLength, storedSize)) return error;
  }
}

// True when the chunks of encrypted (read past its header) decode to exactly
// the bytes of plain from its current position to its end. Progress moves by
// the plain or the stored sizes, as the transform counts it.
bool DecodesTo(Run& run, File& encrypted, const ChunkKey& key, File& plain, bool countPlain) {
  std::vector<uint8_t> expected(kPlainChunkSize);
  FsError ignored = FsError::kOk;
  auto compare = [&](const uint8_t* data, size_t plainSize, size_t storedSize) {
    size_t got = 0;
    if (!ReadFull(plain, expected.data(), plainSize, &got) || got != plainSize ||
        std::memcmp(expected.data(), data, plainSize) != 0)
      return FOE_BAD_FORMAT;
    Advance(run, countPlain ? plainSize : storedSize);
    return FOE_NONE;
  };
  if (DecodeChunks(encrypted, key, compare, &ignored) != FOE_NONE) return false;
  uint8_t extra = 0;
  size_t got = 0;
  return plain.Read(&extra, 1, &got) && got == 0;
}

// The output's name is taken: done when it holds the encrypted form of the
// open source, else "already exists".
FILE_OPERATION_ERROR ExistingCipherText(Run& run) {
  std::unique_ptr<File> encrypted = OpenForReading(run.folder, run.output.finalName(), nullptr);
  ChunkKey key;
  FsError ignored = FsError::kOk;
  run.foundDone = encrypted && CheckHeader(*encrypted, run.job, &key, &ignored) == FOE_NONE &&
                  DecodesTo(run, *encrypted, key, *run.source, true);
  return run.foundDone ? FOE_NONE : Fail(run, FOE_CREATE_FAILED, FsError::kExists);
}

// The output's name is taken: done when it holds the plain form of the open
// source, whose header has been read, else "already exists".
FILE_OPERATION_ERROR ExistingPlainText(Run& run, const ChunkKey& key) {
  std::unique_ptr<File> plain = OpenForReading(run.folder, run.output.finalName(), nullptr);
  run.foundDone = plain && DecodesTo(run, *run.source, key, *plain, false);
  return run.foundDone ? FOE_NONE : Fail(run, FOE_CREATE_FAILED, FsError::kExists);
}

bool OutputNameTaken(Run& run) {
  EntryInfo info;
  return run.folder.Stat(run.output.finalName(), &info);
}

FILE_OPERATION_ERROR EncryptSteps(Run& run) {
  if (!run.folder.GetAttributes(run.name, &run.attributes)) return FOE_NOT_FOUND;
  if (IsEncryptedIn(run.folder, run.name)) {
    run.skipped = true;
    return FOE_NONE;
  }
  if (FILE_OPERATION_ERROR error = OpenInput(run)) return error;
  if (OutputNameTaken(run)) return ExistingCipherText(run);
  if (FILE_OPERATION_ERROR error = CreateOutput(run)) return error;
  uint8_t header[kDfcHeaderSize];
  BuildHeader(run.job, header);
  if (FILE_OPERATION_ERROR error = WriteOutput(run, header, sizeof header)) return error;

  std::vector<uint8_t> plain(kPlainChunkSize);
  std::vector<uint8_t> compressed(kStoredChunkCapacity);
  // The chunk header goes in front of the enciphered bytes: one write per chunk.
  std::vector<uint8_t> chunk(kDfcChunkHeaderSize + kStoredChunkCapacity);
  int level = CompressionLevel(run.job.compressionSetting);
  for (;;) {
    size_t got = 0;
    if (!ReadFull(*run.source, plain.data(), plain.size(), &got))
      return Fail(run, FOE_READ_FAILED, run.source->LastError());
    if (got == 0) break;
    size_t storedSize = 0;
    if (!CompressChunk(plain.data(), got, level, compressed.data(), compressed.size(), &storedSize))
      return FOE_COMPRESS_FAILED;
    EncryptBuffer(run.job.passwordLength, run.job.password.data(), compressed.data(), storedSize,
                  chunk.data() + kDfcChunkHeaderSize);
    PutU32(chunk.data(), DFC_MAGIC);
    PutU32(chunk.data() + 4, static_cast<uint32_t>(got));
    PutU32(chunk.data() + 8, static_cast<uint32_t>(storedSize));
    if (FILE_OPERATION_ERROR error = WriteOutput(run, chunk.data(), kDfcChunkHeaderSize + storedSize))
      return error;
    Advance(run, got);
  }
  return FOE_NONE;
}

FILE_OPERATION_ERROR DecryptSteps(Run& run) {
  if (!run.folder.GetAttributes(run.name, &run.attributes)) return FOE_NOT_FOUND;
  if (!IsEncryptedIn(run.folder, run.name)) {
    if (EndsWithDfc(run.name)) return FOE_BAD_FORMAT;
    run.skipped = true;
    return FOE_NONE;
  }
  if (FILE_OPERATION_ERROR error = OpenInput(run)) return error;
  ChunkKey key;
  if (FILE_OPERATION_ERROR error = CheckHeader(*run.source, run.job, &key, &run.why)) return error;
  if (OutputNameTaken(run)) return ExistingPlainText(run, key);
  if (FILE_OPERATION_ERROR error = CreateOutput(run)) return error;
  auto write = [&run](const uint8_t* plain, size_t plainSize, size_t storedSize) {
    if (FILE_OPERATION_ERROR error = WriteOutput(run, plain, plainSize)) return error;
    Advance(run, storedSize);
    return FOE_NONE;
  };
  return DecodeChunks(*run.source, key, write, &run.why);
}

std::string PlainName(const std::string& name) {
  return EndsWithDfc(name) ? name.substr(0, name.size() - kDfcExtensionLength) : std::string();
}

// Opens the folder of path for one of the path-based transforms; a failure
// is queued as the file's.
std::unique_ptr<Dir> OpenFolderOf(Env* env, const std::string& path, CryptoJob& job) {
  std::string folder = ParentPath(path);
  FsError why = FsError::kOk;
  std::unique_ptr<Dir> dir = env->OpenDir(folder.empty() ? "." : folder, &why);
  if (!dir) QueueError(job.errors, path, FOE_NOT_FOUND, why);
  return dir;
}

}  // namespace

bool IsEncryptedFile(Env* env, const std::string& path) {
  if (!EndsWithDfc(path)) return false;
  OpenOptions options;
  options.access = Access::kRead;
  options.disposition = Disposition::kOpenExisting;
  options.share = Share::kShareRead;
  options.followLinks = false;
  std::unique_ptr<File> file = env->Open(path, options, nullptr);
  return file && StartsWithMagic(*file);
}

void EncryptFile(Dir& folder, const std::string& name, const std::string& path, CryptoJob& job) {
  Run run(folder, name, path, name + kDfcExtension, job, TempContent::kCipher);
  FinishRun(run, EncryptSteps(run));
}

void DecryptFile(Dir& folder, const std::string& name, const std::string& path, CryptoJob& job) {
  Run run(folder, name, path, PlainName(name), job, TempContent::kPlain);
  FinishRun(run, DecryptSteps(run));
}

void EncryptFile(Env* env, const std::string& source, CryptoJob& job) {
  if (std::unique_ptr<Dir> folder = OpenFolderOf(env, source, job))
    EncryptFile(*folder, BaseName(source), source, job);
}

void DecryptFile(Env* env, const std::string& path, CryptoJob& job) {
  if (std::unique_ptr<Dir> folder = OpenFolderOf(env, path, job)) DecryptFile(*folder, BaseName(path), path, job);
}

}  // namespace nv
