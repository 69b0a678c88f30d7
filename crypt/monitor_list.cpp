/*
 * Keeps the manager's map of monitored items. It checks whether a path may be added, inserts and
 * erases items under the map's write lock, and answers lookups under read locks. The Insert and
 * Erase calls change only the map; Add and Remove also save the archive, and only when the map
 * changed. A file item's encrypted flag comes from whether its path plus ".dfc" exists, and
 * RefreshEncryptedStates recomputes it.
 */
#include "crypt/monitor_list.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/file_utils.h"
#include "core/messages.h"
#include "core/utf16.h"
#include "crypt/archive.h"
#include "crypt/dfc_file.h"
#include "platform/clock.h"

namespace nv {

using MonitorMap = ItemMap<MonitorFileInfo>;

namespace {

// True when one path is the other or lies inside it, as text.
bool TextuallyOverlap(const std::string& a, const std::string& b) {
  // Requires a separator right after the prefix, so "/a/b/c" lies inside "/a/b" but "/a/bc" does
  // not. The root "/" contains every longer path that starts with "/".
  auto inside = [](const std::string& p, const std::string& folder) {
    return p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
           (folder == "/" || p[folder.size()] == '/');
  };
  return a == b || inside(a, b) || inside(b, a);
}

// True when the candidate overlaps the item as given, or where the item would
// lie when its path no longer exists (a file item held only as its ".dfc"),
// or overlaps a file item's ".dfc" file.
bool OverlapsItem(Env* env, const std::string& candidate, const MonitorFileInfo& item) {
  if (TextuallyOverlap(candidate, item.path) || PathsOverlap(env, candidate, item.path)) return true;
  std::string plannedItem = CanonicalOrPlanned(env, item.path);
  // The candidate's long form is compared with the item's planned location, so an item whose path
  // is gone can still block paths at its place.
  if (!plannedItem.empty() && TextuallyOverlap(env->LongForm(candidate), plannedItem)) return true;
  // Only file items have a ".dfc" counterpart to check.
  return !item.isFolder && PathsOverlap(env, candidate, item.path + kDfcExtension);
}

}  // namespace

MonitorCandidate CheckMonitorCandidate(CCoreManager& manager, const std::string& path) {
  Env* env = manager.env();
  uint32_t attributes = 0;
  EntryInfo info;
  // The order of checks decides which refusal wins. A missing path is kNotFound before its type is
  // looked at. The overlap check comes before the ".dfc" check, so a listed ".dfc" file reports
  // kMonitored.
  if (!PathFits(path) || !env->GetAttributes(path, &attributes)) return MonitorCandidate::kNotFound;
  if (!env->Stat(path, &info) || (info.type != EntryType::kFile && info.type != EntryType::kDirectory))
    return MonitorCandidate::kNotFileOrFolder;
  if (!IsAllowedItem(env, manager.folders(), path)) return MonitorCandidate::kProtected;
  {
    // The read lock is held across every overlap check, including their file system calls.
    ReadAccess<MonitorMap> items(manager.monitorItems);
    for (const auto& [id, item] : *items)
      if (OverlapsItem(env, path, *item)) return MonitorCandidate::kMonitored;
  }
  if (info.type == EntryType::kFile && IsDfcFile(manager, path)) return MonitorCandidate::kEncryptedFile;
  return MonitorCandidate::kAccepted;
}

std::string MonitorCandidateText(MonitorCandidate result, const std::string& path, bool isFolder) {
  switch (result) {
    // An empty string means accepted, so callers can test the text for emptiness.
    case MonitorCandidate::kAccepted: return "";
    case MonitorCandidate::kNotFound: return msg::FormatText(msg::kCannotFind, {path});
    case MonitorCandidate::kNotFileOrFolder: return msg::FormatText(msg::kNotFileOrFolder, {path});
    case MonitorCandidate::kProtected: return isFolder ? msg::kProtectedFolder : msg::kProtectedFile;
    case MonitorCandidate::kMonitored: return msg::FormatText(msg::kAlreadyMonitored, {path});
    case MonitorCandidate::kEncryptedFile: return msg::FormatText(msg::kAlreadyEncrypted, {path});
  }
  return "";
}

std::optional<uint32_t> InsertMonitorItem(CCoreManager& manager, const std::string& path,
                                          const std::string& password, AddRefusal* refusal) {
  AddRefusal why = AddRefusal::kNone;
  // The password limit counts converted ANSI bytes, while the path limit counts UTF-16 bytes (a
  // 10-character path counts 20). The password is tested first, so when both are too long the
  // refusal names the password.
  std::string stored = ToAnsi(password);
  if (stored.size() > kPasswordFieldSize)
    why = AddRefusal::kPasswordTooLong;
  else if (Utf16Length(path) * 2 > kMaxArchiveStringBytes)
    why = AddRefusal::kPathTooLong;
  // The refusal is written on success too, as kNone.
  if (refusal) *refusal = why;
  if (why != AddRefusal::kNone) return std::nullopt;

  auto info = std::make_unique<MonitorFileInfo>();
  info->path = path;
  info->name = DisplayName(path);
  info->addedTime = NowOleDate();
  uint32_t attributes = 0;
  // When the attributes cannot be read, the item is stored as a file.
  info->isFolder = manager.env()->GetAttributes(path, &attributes) && (attributes & kAttrDirectory) ? 1 : 0;
  info->encrypted = IsDfcFile(manager, path) ? 1 : 0;
  std::memcpy(info->password.data(), stored.data(), stored.size());
  WriteAccess<MonitorMap> items(manager.monitorItems);
  // The id is taken under the write lock, so two concurrent inserts get different ids. Ids only
  // increase here.
  uint32_t id = manager.nextMonitorId++;
  info->id = id;
  (*items)[id] = std::move(info);
  return id;
}

std::optional<uint32_t> AddMonitorItem(CCoreManager& manager, const std::string& path,
                                       const std::string& password, AddRefusal* refusal) {
  std::optional<uint32_t> id = InsertMonitorItem(manager, path, password, refusal);
  if (id) SaveArchive(manager);
  return id;
}

bool EraseMonitorItem(CCoreManager& manager, uint32_t id) {
  WriteAccess<MonitorMap> items(manager.monitorItems);
  return items->erase(id) != 0;
}

bool RemoveMonitorItem(CCoreManager& manager, uint32_t id) {
  bool removed = EraseMonitorItem(manager, id);
  if (removed) SaveArchive(manager);
  return removed;
}

std::optional<uint32_t> FindMonitorItem(CCoreManager& manager, const std::string& path) {
  ReadAccess<MonitorMap> items(manager.monitorItems);
  for (const auto& [id, info] : *items)
    if (info->path == path) return id;
  return std::nullopt;
}

std::string GetMonitorItemPath(CCoreManager& manager, uint32_t id) {
  ReadAccess<MonitorMap> items(manager.monitorItems);
  auto it = items->find(id);
  return it == items->end() ? std::string() : it->second->path;
}

void RefreshEncryptedStates(CCoreManager& manager) {
  WriteAccess<MonitorMap> items(manager.monitorItems);
  for (auto& [id, info] : *items) {
    if (info->isFolder) continue;
    uint32_t attributes = 0;
    // The flag is 1 whenever the ".dfc" path's attributes can be read; its contents are not
    // examined.
    info->encrypted = manager.env()->GetAttributes(info->path + kDfcExtension, &attributes) ? 1 : 0;
  }
}

bool HasEncryptedFiles(CCoreManager& manager, uint32_t id) {
  std::string path = GetMonitorItemPath(manager, id);
  if (path.empty() || !IsAllowedItem(manager.env(), manager.folders(), path)) return false;
  std::vector<std::string> candidates;
  Enumerate(manager.env(), path, &candidates, kDfcExtension, true, nullptr, false);
  // When the enumeration finds nothing, the item's own ".dfc" is tried, which covers a file item.
  if (candidates.empty()) candidates.push_back(path + kDfcExtension);
  for (const std::string& candidate : candidates)
    if (IsDfcFile(manager, candidate)) return true;
  return false;
}

bool CheckItemPassword(CCoreManager& manager, uint32_t id, const std::string& password) {
  // This limit counts UTF-16 units before conversion, while insertion counts converted bytes.
  if (Utf16Length(password) > kPasswordFieldSize) return false;
  std::string typed = ToAnsi(password);
  ReadAccess<MonitorMap> items(manager.monitorItems);
  auto it = items->find(id);
  return it != items->end() && StoredPassword(*it->second) == typed;
}

// The name test ignores case and the header is not read, so any regular file ending in ".DFC"
// counts.
bool IsDfcFile(CCoreManager& manager, const std::string& path) {
  EntryInfo info;
  return EndsWithIgnoringCase(path, kDfcExtension) && manager.env()->Stat(path, &info) &&
         info.type == EntryType::kFile;
}

std::string StoredPassword(const MonitorFileInfo& info) {
  const char* bytes = reinterpret_cast<const char*>(info.password.data());
  // Stops at the first zero or at the field's end, so a password that fills the whole field is
  // read without a terminator.
  return std::string(bytes, strnlen(bytes, info.password.size()));
}

const char* MonitorStatusText(const MonitorFileInfo& info) {
  if (info.isFolder) return msg::kStatusNotApplicable;
  return info.encrypted ? msg::kStatusEncrypted : msg::kStatusNormal;
}

std::string FormatMonitorTime(double oleDate) {
  CalendarTime t;
  OleDateToCalendar(oleDate, &t);  // fields stay -1 when the date cannot be split
  char text[64];
  // Month comes first. When the date cannot be split, the -1 fields print as "-1--1--001
  // -1:-1:-1", which fits the 64-byte buffer.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace nv
