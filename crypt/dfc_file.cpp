#include "crypt/dfc_file.h"

#include <algorithm>
#include <cstring>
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

// The bytes a chunk's transform reads and writes; only the owner's thread
// touches a slot outside its transform.
struct Buffers {
  std::vector<uint8_t> input = std::vector<uint8_t>(kStoredChunkCapacity);   // plain or stored bytes
  std::vector<uint8_t> middle = std::vector<uint8_t>(kStoredChunkCapacity);  // compressed or deciphered
  std::vector<uint8_t> output = std::vector<uint8_t>(kDfcChunkHeaderSize + kStoredChunkCapacity);
  size_t inputLength = 0;
  uint32_t plainSize = 0;  // decrypting: the size the chunk header states
  size_t outputLength = 0;
  bool ok = false;
};

}  // namespace

// Chunks of one file handed to the workers together: one hand-over to the
// pool and back for several chunks, whose check points stay per chunk. The
// slots of small files, a chunk each, are handed over several at a time:
// the pipeline counts a slot's chunks as its weight.
constexpr size_t kChunksPerSlot = 8;

struct DfcTransformer::Slot {
  // Allocated as the slot first needs them.
  std::vector<std::unique_ptr<Buffers>> chunks;
  size_t count = 0;

  // The buffers of chunk `count`.
  Buffers& Next() {
    if (chunks.size() == count) chunks.push_back(std::make_unique<Buffers>());
    return *chunks[count];
  }
  // Keeps only the buffers the slot used last, so that slots filled once by
  // a large file do not hold eight chunks' buffers each while small files
  // keep many slots in flight.
  void Trim() { chunks.resize(std::min(chunks.size(), std::max<size_t>(count, 1))); }
};

struct DfcTransformer::Run {
  Run(std::shared_ptr<Dir> dir, std::string sourceName, std::string sourcePath, std::string targetName, CryptoJob& j,
      TempContent content)
      : folderHold(std::move(dir)),
        folder(*folderHold),
        name(std::move(sourceName)),
        path(std::move(sourcePath)),
        outputPath(JoinPath(ParentPath(path), targetName)),
        job(j),
        output(folder, std::move(targetName), content) {}

  std::shared_ptr<Dir> folderHold;  // open until the output is committed
  Dir& folder;
  std::string name;
  std::string path;
  std::string outputPath;
  CryptoJob& job;
  PendingOutput output;
  std::unique_ptr<File> source;
  ChunkKey key;
  uint32_t attributes = 0;
  uint64_t size = 0;
  bool sizeKnown = false;
  uint64_t fileDone = 0;
  bool started = false;    // progress shows this file
  bool skipped = false;
  bool nameTaken = false;  // the output's name holds something already
  bool foundDone = false;  // ... and it is this very file in its other form
  // A failure while writing stops the reading; one while reading is reported
  // only after the chunks read before it, whose writing may fail first.
  FILE_OPERATION_ERROR error = FOE_NONE;
  FILE_OPERATION_ERROR readError = FOE_NONE;
  FsError why = FsError::kOk;
  FsError readWhy = FsError::kOk;
  // The output's flush on the flush thread (with its batch), before the
  // commit. Its failure stands: a second flush may report success for data
  // already lost.
  bool commits = false;  // the output is to be flushed and committed
  bool flushFailed = false;
  FsError flushWhy = FsError::kOk;
};

namespace {

using Run = DfcTransformer::Run;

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

// Progress shows the file from its first chunk written (or its end).
void Begin(Run& run) {
  if (run.started) return;
  run.started = true;
  run.job.filePercent = 0.0;
  SetCurrentFile(run.job, run.path);
}

// Counts bytes of the file as done and runs the pause check point; false when
// the job was aborted there.
bool Advance(Run& run, uint64_t bytes) {
  run.fileDone += bytes;
  run.job.doneBytes += bytes;
  run.job.filePercent = Percent(run.fileDone, run.size);
  run.job.totalPercent = Percent(run.job.doneBytes, run.job.totalBytes);
  return PauseCheckPoint(run.job);
}

// The closing steps: progress moved to the end of the file, then either the
// failure queued and no output left, or the output in place and recorded.
void FinishRun(Run& run) {
  Begin(run);
  run.source.reset();
  run.job.filePercent = 100.0;
  if (run.sizeKnown && run.size != 0) {
    run.job.doneBytes = run.job.doneBytes - run.fileDone + run.size;
    run.job.totalPercent = Percent(run.job.doneBytes, run.job.totalBytes);
  }
  if (run.skipped) return;
  FILE_OPERATION_ERROR error = run.error;
  if (error == FOE_NONE && run.readError != FOE_NONE) {
    error = run.readError;
    run.why = run.readWhy;
  }
  if (error == FOE_NONE && run.flushFailed) error = Fail(run, FOE_WRITE_FAILED, run.flushWhy);
  if (error == FOE_NONE && !run.foundDone) error = run.output.Commit(run.attributes, false, &run.why);
  if (error != FOE_NONE) {
    run.output.Discard();
    QueueError(run.job.errors, run.path, error, run.why);
    return;
  }
  run.job.doneSources.push_back(run.path);
  NoteFileDone(run.job, run.path, run.size);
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

// Reads the next chunk record's header and stored bytes into slot: FOE_NONE
// with *end when the file ends before it, FOE_READ_FAILED (with *why) when a
// read fails, FOE_BAD_FORMAT for a record that is cut short or too large.
FILE_OPERATION_ERROR ReadChunkRecord(File& source, Buffers& slot, bool* end, FsError* why) {
  uint8_t chunkHeader[kDfcChunkHeaderSize];
  size_t got = 0;
  *end = false;
  if (!ReadFull(source, chunkHeader, sizeof chunkHeader, &got)) {
    *why = source.LastError();
    return FOE_READ_FAILED;
  }
  if (got == 0) {
    *end = true;
    return FOE_NONE;
  }
  if (got != sizeof chunkHeader || GetU32(chunkHeader) != DFC_MAGIC) return FOE_BAD_FORMAT;
  uint32_t plainSize = GetU32(chunkHeader + 4);
  uint32_t storedSize = GetU32(chunkHeader + 8);
  if (storedSize > kStoredChunkCapacity || plainSize > kPlainChunkSize) return FOE_BAD_FORMAT;
  slot.plainSize = plainSize;
  slot.inputLength = storedSize;
  return ReadExactly(source, slot.input.data(), storedSize, why);
}

// The chunk transforms, run on the pipeline's workers.
void EncodeChunk(Buffers& slot, const ChunkKey& key, int level) {
  size_t storedSize = 0;
  slot.ok = CompressChunk(slot.input.data(), slot.inputLength, level, slot.middle.data(), kStoredChunkCapacity,
                          &storedSize);
  if (!slot.ok) return;
  EncryptBuffer(key.length, key.bytes, slot.middle.data(), storedSize, slot.output.data() + kDfcChunkHeaderSize);
  // The chunk header goes in front of the enciphered bytes: one write per chunk.
  PutU32(slot.output.data(), DFC_MAGIC);
  PutU32(slot.output.data() + 4, static_cast<uint32_t>(slot.inputLength));
  PutU32(slot.output.data() + 8, static_cast<uint32_t>(storedSize));
  slot.outputLength = kDfcChunkHeaderSize + storedSize;
}

void DecodeChunk(Buffers& slot, const ChunkKey& key) {
  DecryptBuffer(key.length, key.bytes, slot.input.data(), slot.inputLength, slot.middle.data());
  size_t plainLength = 0;
  slot.ok = DecompressChunk(slot.middle.data(), slot.inputLength, slot.output.data(), kPlainChunkSize,
                            &plainLength) &&
            plainLength == slot.plainSize;
  slot.outputLength = plainLength;
}

// True when the chunks of encrypted (read past its header) decode to exactly
// the bytes of plain from its current position to its end. Progress moves by
// the plain or the stored sizes, as the transform counts it; the job looks at
// an abort once the file is done.
bool DecodesTo(Run& run, File& encrypted, const ChunkKey& key, File& plain, bool countPlain) {
  Buffers slot;
  std::vector<uint8_t> expected(kPlainChunkSize);
  FsError ignored = FsError::kOk;
  for (;;) {
    bool end = false;
    if (ReadChunkRecord(encrypted, slot, &end, &ignored) != FOE_NONE) return false;
    if (end) break;
    DecodeChunk(slot, key);
    size_t got = 0;
    if (!slot.ok || !ReadFull(plain, expected.data(), slot.plainSize, &got) || got != slot.plainSize ||
        std::memcmp(expected.data(), slot.output.data(), slot.plainSize) != 0)
      return false;
    Advance(run, countPlain ? slot.plainSize : slot.inputLength);
  }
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
FILE_OPERATION_ERROR ExistingPlainText(Run& run) {
  std::unique_ptr<File> plain = OpenForReading(run.folder, run.output.finalName(), nullptr);
  run.foundDone = plain && DecodesTo(run, *run.source, run.key, *plain, false);
  return run.foundDone ? FOE_NONE : Fail(run, FOE_CREATE_FAILED, FsError::kExists);
}

bool OutputNameTaken(Run& run) {
  EntryInfo info;
  return run.folder.Stat(run.output.finalName(), &info);
}

// The steps before the chunks: the source open, and the output created with
// the header written, unless the file is skipped or its output name taken.
FILE_OPERATION_ERROR PrepareEncrypt(Run& run) {
  if (!run.folder.GetAttributes(run.name, &run.attributes)) return FOE_NOT_FOUND;
  if (IsEncryptedIn(run.folder, run.name)) {
    run.skipped = true;
    return FOE_NONE;
  }
  if (FILE_OPERATION_ERROR error = OpenInput(run)) return error;
  std::memcpy(run.key.bytes, run.job.password.data(), kCipherKeySize);
  run.key.length = run.job.passwordLength;
  run.nameTaken = OutputNameTaken(run);
  if (run.nameTaken) return FOE_NONE;
  if (FILE_OPERATION_ERROR error = CreateOutput(run)) return error;
  uint8_t header[kDfcHeaderSize];
  BuildHeader(run.job, header);
  return WriteOutput(run, header, sizeof header);
}

FILE_OPERATION_ERROR PrepareDecrypt(Run& run) {
  if (!run.folder.GetAttributes(run.name, &run.attributes)) return FOE_NOT_FOUND;
  if (!EndsWithDfc(run.name)) {
    run.skipped = true;
    return FOE_NONE;
  }
  // One open serves both the check of the magic (in the header) and the
  // reading. A ".dfc" that cannot be opened is reported as unreadable, with
  // why: it may well be sound.
  if (FILE_OPERATION_ERROR error = OpenInput(run)) return error;
  if (FILE_OPERATION_ERROR error = CheckHeader(*run.source, run.job, &run.key, &run.why)) return error;
  run.nameTaken = OutputNameTaken(run);
  return run.nameTaken ? FOE_NONE : CreateOutput(run);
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

// One file through a transformer of its own.
void TransformOne(Dir& folder, const std::string& name, const std::string& path, CryptoJob& job, bool encrypt) {
  DfcTransformer transformer(job, encrypt);
  // The folder outlives the transformer: the handle does not own it.
  transformer.Add(std::shared_ptr<Dir>(std::shared_ptr<Dir>(), &folder), name, path);
  transformer.Finish();
}

}  // namespace

DfcTransformer::DfcTransformer(CryptoJob& job, bool encrypt, unsigned workers)
    : job_(job),
      encrypt_(encrypt),
      level_(CompressionLevel(job.compressionSetting)),
      flusher_(1, kFlushesInFlight),
      pipeline_(workers, 0, kChunksPerSlot) {}

DfcTransformer::~DfcTransformer() {
  pipeline_.Cancel();
  flusher_.Cancel();
}

void DfcTransformer::Add(std::shared_ptr<Dir> folder, const std::string& name, const std::string& path) {
  if (aborted_) return;
  auto run = std::make_shared<Run>(std::move(folder), name, path, encrypt_ ? name + kDfcExtension : PlainName(name),
                                   job_, encrypt_ ? TempContent::kCipher : TempContent::kPlain);
  run->error = encrypt_ ? PrepareEncrypt(*run) : PrepareDecrypt(*run);
  if (run->error == FOE_NONE && run->nameTaken) {
    // The comparison reads and counts progress right here, so the files in
    // flight go first.
    pipeline_.Drain();
    DrainFlushes();
    if (aborted_) return;
    Begin(*run);
    run->error = encrypt_ ? ExistingCipherText(*run) : ExistingPlainText(*run);
    FinishRun(*run);
    return;
  }
  if (run->error == FOE_NONE && !run->skipped) ReadChunks(run);
  if (!aborted_) SubmitEnd(run);
}

void DfcTransformer::AddFailure(const std::string& path, FILE_OPERATION_ERROR kind, FsError why) {
  if (aborted_) return;
  pipeline_.Submit(nullptr, [this, path, kind, why] {
    SetCurrentFile(job_, path);
    QueueError(job_.errors, path, kind, why);
  });
}

void DfcTransformer::Finish() {
  pipeline_.Drain();
  DrainFlushes();
}

void DfcTransformer::SubmitFlushBatch() {
  if (batch_.empty()) return;
  auto batch = std::make_shared<std::vector<std::shared_ptr<Run>>>(std::move(batch_));
  batch_.clear();
  batchBytes_ = 0;
  flusher_.Submit(
      [batch] {
        std::vector<PendingOutput*> outputs;
        for (const std::shared_ptr<Run>& run : *batch)
          if (run->commits) outputs.push_back(&run->output);
        FsError why = FsError::kOk;
        const bool flushed = outputs.empty() || FlushTogether(outputs, &why);
        for (const std::shared_ptr<Run>& run : *batch) {
          run->flushFailed = run->commits && !flushed;
          run->flushWhy = why;
        }
      },
      [batch] {
        for (const std::shared_ptr<Run>& run : *batch) FinishRun(*run);
      });
}

void DfcTransformer::DrainFlushes() {
  SubmitFlushBatch();
  flusher_.Drain();
}

std::shared_ptr<DfcTransformer::Slot> DfcTransformer::TakeSlot() {
  if (freeSlots_.empty()) return std::make_shared<Slot>();
  std::shared_ptr<Slot> slot = std::move(freeSlots_.back());
  freeSlots_.pop_back();
  return slot;
}

void DfcTransformer::ReadChunks(const std::shared_ptr<Run>& run) {
  File& source = *run->source;
  for (;;) {
    std::shared_ptr<Slot> slot = TakeSlot();
    slot->count = 0;
    bool end = false;
    while (slot->count < kChunksPerSlot && !end && run->readError == FOE_NONE) {
      Buffers& chunk = slot->Next();
      if (encrypt_) {
        size_t got = 0;
        if (!ReadFull(source, chunk.input.data(), kPlainChunkSize, &got)) {
          run->readError = FOE_READ_FAILED;
          run->readWhy = source.LastError();
        }
        chunk.inputLength = got;
        // ReadFull stops short of a whole chunk only at the file's end.
        end = got < kPlainChunkSize;
      } else {
        run->readError = ReadChunkRecord(source, chunk, &end, &run->readWhy);
      }
      const bool haveChunk = encrypt_ ? chunk.inputLength > 0 : !end;
      if (run->readError == FOE_NONE && haveChunk) ++slot->count;
    }
    if (slot->count > 0) {
      SubmitChunks(run, slot);
    } else {
      slot->Trim();
      freeSlots_.push_back(std::move(slot));
    }
    if (end || run->readError != FOE_NONE || run->error != FOE_NONE || aborted_) return;
  }
}

void DfcTransformer::SubmitChunks(const std::shared_ptr<Run>& run, const std::shared_ptr<Slot>& slot) {
  const bool encrypt = encrypt_;
  const int level = level_;
  const ChunkKey key = run->key;
  pipeline_.Submit(
      [slot, key, level, encrypt] {
        for (size_t i = 0; i < slot->count; ++i) {
          if (encrypt)
            EncodeChunk(*slot->chunks[i], key, level);
          else
            DecodeChunk(*slot->chunks[i], key);
        }
      },
      [this, run, slot, encrypt] {
        Begin(*run);
        for (size_t i = 0; i < slot->count && run->error == FOE_NONE; ++i) {
          const Buffers& chunk = *slot->chunks[i];
          if (!chunk.ok)
            run->error = encrypt ? FOE_COMPRESS_FAILED : FOE_BAD_FORMAT;
          else
            run->error = WriteOutput(*run, chunk.output.data(), chunk.outputLength);
          // Encrypting counts plain bytes, decrypting stored ones.
          if (run->error == FOE_NONE && !Advance(*run, chunk.inputLength)) {
            Abort();
            break;
          }
        }
        slot->Trim();
        freeSlots_.push_back(slot);
      },
      slot->count);
}

void DfcTransformer::SubmitEnd(const std::shared_ptr<Run>& run) {
  pipeline_.Submit(nullptr, [this, run] {
    // Every file passes the flush batches, so commits and failures keep the
    // order of the files; only an output about to be committed is flushed.
    run->commits = !run->skipped && !run->foundDone && run->error == FOE_NONE && run->readError == FOE_NONE &&
                   run->output.file();
    batch_.push_back(run);
    batchBytes_ += run->fileDone;
    if (FlushBatchFull(batch_.size(), batchBytes_)) SubmitFlushBatch();
    flusher_.Poll();  // files flushed meanwhile reach their names now, not a batch later
  });
}

void DfcTransformer::Abort() {
  aborted_ = true;
  pipeline_.Cancel();
  flusher_.Cancel();
  batch_.clear();
  batchBytes_ = 0;
}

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
  TransformOne(folder, name, path, job, true);
}

void DecryptFile(Dir& folder, const std::string& name, const std::string& path, CryptoJob& job) {
  TransformOne(folder, name, path, job, false);
}

void EncryptFile(Env* env, const std::string& source, CryptoJob& job) {
  if (std::unique_ptr<Dir> folder = OpenFolderOf(env, source, job))
    EncryptFile(*folder, BaseName(source), source, job);
}

void DecryptFile(Env* env, const std::string& path, CryptoJob& job) {
  if (std::unique_ptr<Dir> folder = OpenFolderOf(env, path, job)) DecryptFile(*folder, BaseName(path), path, job);
}

}  // namespace nv
