// The archive "FileArchive.dfd": the monitored list and its passwords, kept
// across runs in the manager's appDataFolder.
//
// Layout (little-endian, no header but the count, no checksum): a 4-byte
// record count, then per item in ascending id: name length in bytes and the
// name (UTF-16LE, no terminator), path length and the path, the 16-byte
// password field under EncryptFixedBlock, addedTime (8-byte double),
// encrypted and isFolder (4 bytes each, 0 or 1). Ids are not stored: loading
// numbers the items from 0 in file order.
//
// Front ends call CCoreManager::Init first (it sets archivePath and creates the
// folder), then LoadArchive.
//
// Several processes may change the list at once (the command-line tool run
// twice): each change goes through UpdateArchive, which holds an exclusive
// lock on "FileArchive.dfd.lock" beside the archive from the load to the
// save, so no process saves over an entry another one has added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/core_manager.h"

namespace nv {

// Longest name or path the archive holds: 260 UTF-16 code units.
constexpr size_t kMaxArchiveStringBytes = 520;

// Replaces the monitored list by the archive's content and sets nextMonitorId
// to the number of records loaded. Remembers the result in
// manager.archiveLoad, which decides whether the list may be saved.
ArchiveLoad LoadArchive(CCoreManager& manager);

// What the user is told about a load that did not read the archive in full
// (msg::kArchiveUnreadable or msg::kArchiveDamaged with the archive's path and
// the number of items kept); "" after kNoArchive or kComplete.
std::string ArchiveLoadText(CCoreManager& manager);

enum class ArchiveSave {
  kOk,            // saved (or, from ArchiveSaveRefusal, nothing stands against it)
  kUnreadable,    // refused: the archive could not be read when it was loaded
  kDamaged,       // refused: the archive loaded damaged, and holds items the list lacks
  kNotStorable,   // an item's name or path exceeds kMaxArchiveStringBytes in UTF-16
  kWriteFailed,   // the new archive could not be written; the earlier one is as it was
};

// Why the list may not be saved over the archive, from how it last loaded:
// kUnreadable, kDamaged, or kOk.
ArchiveSave ArchiveSaveRefusal(const CCoreManager& manager);

// Writes the list to a temporary file of its own (mode 0600) in the archive's
// folder, flushes it and moves it over the archive, so a failure at any point
// leaves the earlier archive as it was. Temporary files that killed saves
// left there are removed first. Refuses, writing nothing, what
// ArchiveSaveRefusal refuses. Anything but kOk leaves the archive as it was.
ArchiveSave SaveArchive(CCoreManager& manager);

constexpr const char* kArchiveLockSuffix = ".lock";
// How long UpdateArchive waits for another process to finish its change.
constexpr uint32_t kArchiveLockTimeoutMs = 10000;

enum class ArchiveUpdate {
  kDone,        // the change was made and saved
  kDeclined,    // the change returned false: nothing was saved
  kLocked,      // the lock could not be had within the timeout, or not at all
  kUnreadable,  // the archive exists but cannot be opened: left as it is
  kDamaged,     // the archive is damaged: left as it is
  kSaveFailed,  // the change was made in memory, the archive could not be replaced
};

// Changes the list as one step against other processes: takes the lock
// (waiting up to timeoutMs), reloads the list from the archive (an archive
// that does not exist gives an empty list), runs change on the manager and,
// when it returns true, saves; then releases the lock. Ids are those of the
// reloaded list, so change finds items by path. Runs on the front end's
// thread, like every list operation.
ArchiveUpdate UpdateArchive(CCoreManager& manager, const std::function<bool(CCoreManager&)>& change,
                            uint32_t timeoutMs = kArchiveLockTimeoutMs);

}  // namespace nv
