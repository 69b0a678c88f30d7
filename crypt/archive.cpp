/*
 * Stores the monitored list as a flat binary archive and reads it back. A separate lock file
 * serialises whole read-change-write cycles between processes. LoadArchive records in
 * manager.archiveLoad how far ReadArchive got, and ArchiveSaveRefusal turns that into a veto, so a
 * list that loaded unreadable or damaged is never written over the archive. UpdateArchive chains
 * lock, load, change and save.
 */
#include "crypt/archive.h"

#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "core/messages.h"
#include "core/pending_output.h"
#include "core/temp_files.h"
#include "core/utf16.h"
#include "crypt/cipher.h"
#include "platform/clock.h"

namespace nv {
namespace {

// How often a waiting UpdateArchive tries the lock again.
constexpr uint32_t kLockRetryMs = 20;

// A single Read; a short count is a failure, since every field must be read in full.
bool ReadExactly(File* file, uint8_t* buf, size_t n) {
  size_t got = 0;
  return file->Read(buf, n, &got) && got == n;
}

bool ReadU32(File* file, uint32_t* value) {
  uint8_t bytes[4];
  if (!ReadExactly(file, bytes, sizeof bytes)) return false;
  *value = GetU32(bytes);
  return true;
}

// A length-prefixed UTF-16LE string, cut at its first zero code unit.
bool ReadString(File* file, std::string* text) {
  uint32_t length = 0;
  if (!ReadU32(file, &length) || length > kMaxArchiveStringBytes) return false;
  // The buffer is zero-filled and as large as the bound checked above, so a shorter string leaves
  // zeros after its bytes.
  uint8_t buffer[kMaxArchiveStringBytes] = {};
  if (!ReadExactly(file, buffer, length)) return false;
  std::u16string units;
  // Scans the whole buffer, not only length bytes: the zeros past the string end it, and a zero
  // unit inside the string cuts it there.
  for (size_t i = 0; i + 1 < sizeof buffer; i += 2) {
    char16_t unit = GetU16(buffer + i);
    if (unit == 0) break;
    units.push_back(unit);
  }
  *text = Utf16ToUtf8(units);
  return true;
}

bool ReadRecord(File* file, MonitorFileInfo* info) {
  uint8_t tail[kPasswordFieldSize + 8 + 4 + 4];
  if (!ReadString(file, &info->name) || !ReadString(file, &info->path) ||
      !ReadExactly(file, tail, sizeof tail))
    return false;
  std::memcpy(info->password.data(), tail, kPasswordFieldSize);
  // The password is enciphered in the file and plain in memory; AppendRecord reverses this on a
  // copy.
  DecryptFixedBlock(info->password.data(), kCipherBlockSize);
  info->addedTime = GetF64(tail + kPasswordFieldSize);
  info->encrypted = GetU32(tail + kPasswordFieldSize + 8) != 0 ? 1 : 0;
  info->isFolder = GetU32(tail + kPasswordFieldSize + 12) != 0 ? 1 : 0;
  return true;
}

void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t bytes[4];
  PutU32(bytes, value);
  out->insert(out->end(), bytes, bytes + sizeof bytes);
}

bool AppendString(std::vector<uint8_t>* out, const std::string& text) {
  std::u16string units = Utf8ToUtf16(text);
  // Example: a 261-unit path needs 522 bytes, over the 520 limit, so the record is refused and
  // SaveArchive returns kNotStorable before touching any file.
  if (units.size() * 2 > kMaxArchiveStringBytes) return false;
  AppendU32(out, static_cast<uint32_t>(units.size() * 2));
  for (char16_t unit : units) {
    uint8_t bytes[2];
    PutU16(bytes, unit);
    out->insert(out->end(), bytes, bytes + sizeof bytes);
  }
  return true;
}

bool AppendRecord(std::vector<uint8_t>* out, const MonitorFileInfo& info) {
  if (!AppendString(out, info.name) || !AppendString(out, info.path)) return false;
  std::array<uint8_t, kPasswordFieldSize> password = info.password;
  EncryptFixedBlock(password.data(), kCipherBlockSize);
  out->insert(out->end(), password.begin(), password.end());
  uint8_t time[8];
  PutF64(time, info.addedTime);
  out->insert(out->end(), time, time + sizeof time);
  AppendU32(out, info.encrypted ? 1 : 0);
  AppendU32(out, info.isFolder ? 1 : 0);
  return true;
}

bool Serialize(CCoreManager& manager, std::vector<uint8_t>* out) {
  // Holds the read lock for the whole pass, so the count written matches the records that follow
  // it.
  ReadAccess<ItemMap<MonitorFileInfo>> items(manager.monitorItems);
  AppendU32(out, static_cast<uint32_t>(items->size()));
  for (const auto& [id, info] : *items)
    if (!AppendRecord(out, *info)) return false;
  return true;
}

// The lock file opened under an exclusive lock, or null once timeoutMs have
// passed without it (or when it cannot be opened at all).
std::unique_ptr<File> TakeArchiveLock(Dir& folder, const std::string& name, uint32_t timeoutMs) {
  OpenOptions options;
  options.access = Access::kReadWrite;
  options.disposition = Disposition::kOpenAlways;
  options.share = Share::kExclusive;
  options.createMode = 0600;
  // waited grows by kLockRetryMs per attempt instead of measuring time. A 10000 ms timeout
  // therefore allows 501 opens with 500 sleeps, and 0 allows one; any failure other than kBusy
  // returns null at once.
  for (uint32_t waited = 0;; waited += kLockRetryMs) {
    FsError why = FsError::kOk;
    std::unique_ptr<File> lock = folder.Open(name, options, &why);
    if (lock || why != FsError::kBusy || waited >= timeoutMs) return lock;
    SleepMs(kLockRetryMs);
  }
}

// LoadArchive without remembering the result.
ArchiveLoad ReadArchive(CCoreManager& manager) {
  OpenOptions options;
  options.access = Access::kRead;
  options.disposition = Disposition::kOpenExisting;
  // No lock: the archive is only ever replaced whole, never written in place,
  // and a save still holds its new archive locked for a moment after the move.
  options.share = Share::kShareAll;
  FsError error = FsError::kOk;
  std::unique_ptr<File> file = manager.env()->Open(manager.archivePath, options, &error);
  if (!file) return error == FsError::kNotFound ? ArchiveLoad::kNoArchive : ArchiveLoad::kUnreadable;

  // The list is cleared before the first byte is checked, so a failure below leaves exactly the
  // records read so far, and that is the count ArchiveLoadText reports.
  WriteAccess<ItemMap<MonitorFileInfo>> items(manager.monitorItems);
  items->clear();
  manager.nextMonitorId = 0;
  uint8_t countBytes[4];
  size_t got = 0;
  if (!file->Read(countBytes, sizeof countBytes, &got)) return ArchiveLoad::kIncomplete;
  // Zero bytes means an empty list; one to three bytes is a cut-off count and makes the load
  // kIncomplete.
  if (got != sizeof countBytes)  // an empty file holds no item
    return got == 0 ? ArchiveLoad::kComplete : ArchiveLoad::kIncomplete;
  uint32_t count = GetU32(countBytes);
  // The count only bounds the loop: every record must be present in full
  // before it is kept, so a large count allocates nothing.
  for (uint32_t i = 0; i < count; ++i) {
    auto info = std::make_unique<MonitorFileInfo>();
    if (!ReadRecord(file.get(), info.get())) return ArchiveLoad::kIncomplete;
    info->id = manager.nextMonitorId++;
    (*items)[info->id] = std::move(info);
  }
  return ArchiveLoad::kComplete;
}

}  // namespace

ArchiveLoad LoadArchive(CCoreManager& manager) {
  manager.archiveLoad = ReadArchive(manager);
  return manager.archiveLoad;
}

std::string ArchiveLoadText(CCoreManager& manager) {
  switch (manager.archiveLoad) {
    case ArchiveLoad::kUnreadable:
      return msg::FormatText(msg::kArchiveUnreadable, {manager.archivePath});
    case ArchiveLoad::kIncomplete: {
      ReadAccess<ItemMap<MonitorFileInfo>> items(manager.monitorItems);
      return msg::FormatText(msg::kArchiveDamaged, {manager.archivePath, std::to_string(items->size())});
    }
    case ArchiveLoad::kNoArchive:
    case ArchiveLoad::kComplete:
      break;
  }
  return "";
}

ArchiveSave ArchiveSaveRefusal(const CCoreManager& manager) {
  switch (manager.archiveLoad) {
    case ArchiveLoad::kUnreadable: return ArchiveSave::kUnreadable;
    case ArchiveLoad::kIncomplete: return ArchiveSave::kDamaged;
    case ArchiveLoad::kNoArchive:
    case ArchiveLoad::kComplete: break;
  }
  return ArchiveSave::kOk;
}

ArchiveSave SaveArchive(CCoreManager& manager) {
  // The veto comes first, so a refused save creates no file. Serialising before the folder is
  // opened means an unstorable item also leaves the disk untouched.
  if (ArchiveSave refusal = ArchiveSaveRefusal(manager); refusal != ArchiveSave::kOk) return refusal;
  std::vector<uint8_t> bytes;
  if (!Serialize(manager, &bytes)) return ArchiveSave::kNotStorable;
  std::unique_ptr<Dir> folder = manager.env()->OpenDir(ParentPath(manager.archivePath), nullptr);
  if (!folder) return ArchiveSave::kWriteFailed;
  SweepStaleTemps(*folder);
  PendingOutput output(*folder, BaseName(manager.archivePath), TempContent::kPlain);
  if (!output.Create(nullptr)) return ArchiveSave::kWriteFailed;
  size_t written = 0;
  // A short write also counts as failure; returning here skips Commit, so the archive is not
  // replaced.
  if (!output.file()->Write(bytes.data(), bytes.size(), &written) || written != bytes.size())
    return ArchiveSave::kWriteFailed;
  if (output.Commit(kAttrArchive, true, nullptr) != FOE_NONE) return ArchiveSave::kWriteFailed;
  // Flushes the folder so that the move over the archive reaches the medium.
  folder->Sync();
  return ArchiveSave::kOk;
}

ArchiveUpdate UpdateArchive(CCoreManager& manager, const std::function<bool(CCoreManager&)>& change,
                            uint32_t timeoutMs) {
  std::unique_ptr<Dir> folder = manager.env()->OpenDir(ParentPath(manager.archivePath), nullptr);
  if (!folder) return ArchiveUpdate::kLocked;
  // The lock is a separate file, so the archive itself can still be replaced by a move while the
  // lock is held. The unique_ptr keeps the lock until any return below.
  std::unique_ptr<File> lock = TakeArchiveLock(*folder, BaseName(manager.archivePath) + kArchiveLockSuffix, timeoutMs);
  if (!lock) return ArchiveUpdate::kLocked;
  // Reloading under the lock picks up entries that other processes saved since this one last
  // loaded. It also sets the archiveLoad that SaveArchive's veto checks.
  switch (LoadArchive(manager)) {
    case ArchiveLoad::kNoArchive:
      manager.ClearMonitorItems();
      break;
    case ArchiveLoad::kUnreadable:
      return ArchiveUpdate::kUnreadable;
    case ArchiveLoad::kIncomplete:
      return ArchiveUpdate::kDamaged;
    case ArchiveLoad::kComplete:
      break;
  }
  if (!change(manager)) return ArchiveUpdate::kDeclined;
  return SaveArchive(manager) == ArchiveSave::kOk ? ArchiveUpdate::kDone : ArchiveUpdate::kSaveFailed;
}

}  // namespace nv
