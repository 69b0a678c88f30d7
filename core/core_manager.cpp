/*
 * Keeps the shred, backup and monitor lists as id-keyed maps inside CSyncData, changed under
 * WriteAccess and read under ReadAccess, through templates that all the lists share. AddItems
 * checks each path against the file system before it takes the write lock once to test overlaps
 * and hand out ids from the list's own counter. Init derives the folder paths and creates the
 * application folder, and the destructor stops the three jobs before the members go.
 * GetCoreManager creates one manager per process on first use, and DestroyCoreManager resets it.
 */
#include "core/core_manager.h"

#include "core/file_utils.h"

namespace nv {
namespace {

template <typename Info>
void AddItems(Env* env, const SpecialFolders& folders, CSyncData<ItemMap<Info>>& list,
              uint32_t* nextId, const std::vector<std::string>& paths, std::vector<uint32_t>* added,
              std::vector<std::string>* overlapping, std::vector<std::string>* refused) {
  // Attribute and permission checks run before the write lock is taken, so file-system calls never
  // hold the list locked; a path whose attributes cannot be read is dropped without a report.
  std::vector<std::unique_ptr<Info>> candidates;
  for (const std::string& path : paths) {
    uint32_t attributes = 0;
    if (!env->GetAttributes(path, &attributes)) continue;
    if (!IsAllowedItem(env, folders, path)) {
      refused->push_back(path);
      continue;
    }
    auto info = std::make_unique<Info>();
    info->path = path;
    info->isFolder = (attributes & kAttrDirectory) ? 1 : 0;
    info->name = DisplayName(path);
    candidates.push_back(std::move(info));
  }
  WriteAccess<ItemMap<Info>> items(list);
  for (auto& candidate : candidates) {
    bool overlaps = false;
    for (const auto& [id, record] : *items) {
      bool same = false, inside = false;
      // Both directions are needed because PathRelation only tells whether its first path equals
      // or lies inside the second. Example: with /home/u/docs listed, the candidate
      // /home/u/docs/a.txt matches only on the second call. Candidates added earlier in this loop
      // are already in items, so overlaps within one call are caught too.
      if (PathRelation(env, record->path, candidate->path, &same, &inside) ||
          PathRelation(env, candidate->path, record->path, &same, &inside)) {
        overlaps = true;
        break;
      }
    }
    if (overlaps) {
      overlapping->push_back(candidate->path);
      continue;
    }
    // Ids only grow until ClearItems resets the counter, so an id that was removed is not given
    // out again before a clear.
    candidate->id = *nextId;
    added->push_back(*nextId);
    (*items)[*nextId] = std::move(candidate);
    ++*nextId;
  }
}

template <typename Info>
void RemoveItems(CSyncData<ItemMap<Info>>& list, const std::vector<uint32_t>& ids) {
  WriteAccess<ItemMap<Info>> items(list);
  for (uint32_t id : ids) items->erase(id);
}

template <typename Info>
void ClearItems(CSyncData<ItemMap<Info>>& list, uint32_t* nextId) {
  WriteAccess<ItemMap<Info>> items(list);
  // The counter is reset together with the map, so the ids start again at 0 after a clear.
  items->clear();
  *nextId = 0;
}

template <typename Info>
std::vector<std::string> ItemPaths(CSyncData<ItemMap<Info>>& list, const std::vector<uint32_t>& ids) {
  ReadAccess<ItemMap<Info>> items(list);
  std::vector<std::string> paths;
  for (uint32_t id : ids) {
    auto it = items->find(id);
    if (it != items->end()) paths.push_back(it->second->path);
  }
  return paths;
}

// Creates path and its missing ancestors; failures are left to the caller's next step.
void CreateFolderTree(Env* env, const std::string& path, uint32_t mode) {
  EntryInfo info;
  // The recursion stops at an empty path, the root or an existing ancestor. Example: with only /a
  // existing, /a/b/c creates /a/b and then /a/b/c.
  if (path.empty() || path == "/" || env->Stat(path, &info)) return;
  CreateFolderTree(env, ParentPath(path), mode);
  env->CreateDir(path, mode, nullptr);
}

}  // namespace

CCoreManager::CCoreManager(Env* env, const SpecialFolders& folders) : env_(env), folders_(folders) {}

CCoreManager::~CCoreManager() {
  // The jobs are aborted and their workers joined before the item lists and folders they may use
  // are destroyed.
  AbortAndJoin(backupJob);
  AbortAndJoin(shredJob);
  AbortAndJoin(cryptoJob);
}

void CCoreManager::Init() {
  appDataFolder = JoinPath(folders_.localAppData, kAppFolderName);
  programFolder = folders_.programFolder;
  archivePath = JoinPath(appDataFolder, kArchiveFileName);
  // The archive holds the items' passwords: only the owner may enter its folder.
  CreateFolderTree(env_, ParentPath(appDataFolder), 0755);
  env_->CreateDir(appDataFolder, 0700, nullptr);
  nextMonitorId = 0;
  nextShredId = 0;
  nextBackupId = 0;
}

void CCoreManager::AddShredItems(const std::vector<std::string>& paths, std::vector<uint32_t>* added,
                                 std::vector<std::string>* overlapping,
                                 std::vector<std::string>* refused) {
  AddItems(env_, folders_, shredItems, &nextShredId, paths, added, overlapping, refused);
}

void CCoreManager::RemoveShredItems(const std::vector<uint32_t>& ids) { RemoveItems(shredItems, ids); }

void CCoreManager::PruneShredItems() {
  WriteAccess<ItemMap<ShredFileInfo>> items(shredItems);
  for (auto it = items->begin(); it != items->end();) {
    uint32_t attributes = 0;
    if (env_->GetAttributes(it->second->path, &attributes))
      ++it;
    else
      it = items->erase(it);
  }
}

void CCoreManager::ClearShredItems() { ClearItems(shredItems, &nextShredId); }

std::vector<std::string> CCoreManager::GetShredPaths(const std::vector<uint32_t>& ids) {
  return ItemPaths(shredItems, ids);
}

void CCoreManager::AddBackupItems(const std::vector<std::string>& paths, std::vector<uint32_t>* added,
                                  std::vector<std::string>* overlapping,
                                  std::vector<std::string>* refused) {
  AddItems(env_, folders_, backupItems, &nextBackupId, paths, added, overlapping, refused);
}

void CCoreManager::RemoveBackupItems(const std::vector<uint32_t>& ids) { RemoveItems(backupItems, ids); }

void CCoreManager::ClearBackupItems() { ClearItems(backupItems, &nextBackupId); }

std::vector<std::string> CCoreManager::GetBackupPaths(const std::vector<uint32_t>& ids) {
  return ItemPaths(backupItems, ids);
}

void CCoreManager::ClearMonitorItems() { ClearItems(monitorItems, &nextMonitorId); }

JobStatus& CCoreManager::JobOf(OperationKind kind) {
  // Recovery shares backupJob with backing up, so only one of the two can hold that record at a
  // time.
  switch (kind) {
    case OP_SHRED: return shredJob;
    case OP_BACKUP:
    case OP_RECOVERY: return backupJob;
    default: return cryptoJob;
  }
}

namespace {
std::unique_ptr<CCoreManager>& TheManager() {
  static std::unique_ptr<CCoreManager> manager;
  return manager;
}
}  // namespace

CCoreManager* GetCoreManager() {
  auto& manager = TheManager();
  // The manager is built on the real file system from Env::Default and the platform's special
  // folders on the first call.
  if (!manager) manager = std::make_unique<CCoreManager>(Env::Default(), GetSpecialFolders());
  return manager.get();
}

// Resetting runs ~CCoreManager, which joins the job workers before the pointer is null.
void DestroyCoreManager() { TheManager().reset(); }

}  // namespace nv
