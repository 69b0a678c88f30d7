// Loads a fuzzed "FileArchive.dfd" into a manager over an in-memory folder
// and checks the loaded list, the archive left behind and a save and reload.
//
// Input: the archive's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/core_manager.h"
#include "core/utf16.h"
#include "crypt/archive.h"
#include "fuzz/fuzz_support.h"

namespace nv::fuzz {
namespace {

// Handed to the manager as its local app-data folder; the test then writes the archive wherever
// manager.archivePath points.
constexpr const char* kAppData = "/home/u/.local/share";

// The monitored list as comparable values; addedTime by its bits, so a NaN
// compares equal to itself.
std::vector<std::string> ListOf(CCoreManager& manager) {
  std::vector<std::string> items;
  ReadAccess<ItemMap<MonitorFileInfo>> list(manager.monitorItems);
  for (const auto& [id, info] : *list) {
    // Zero bytes separate the fields, so name "ab" with path "c" and name "a" with path "bc" give
    // different strings.
    std::string item = std::to_string(id) + '\0' + info->name + '\0' + info->path + '\0';
    // The whole password field is appended, including any bytes after its first zero, so a round
    // trip must keep those bytes too.
    item.append(reinterpret_cast<const char*>(info->password.data()), info->password.size());
    item.append(reinterpret_cast<const char*>(&info->addedTime), sizeof info->addedTime);
    // The flags are written as decimal numbers, so a value other than 0 or 1 would still show up
    // in the comparison.
    item += std::to_string(info->encrypted) + std::to_string(info->isFolder);
    items.push_back(item);
  }
  return items;
}

// Checks what any successful load must give, whatever the input bytes: keys numbered from 0
// without gaps in map order, each item's own id equal to its key, names and paths within the byte
// limit when counted as UTF-16 (two bytes a unit), and flags reduced to 0 or 1.
void CheckLoadedList(CCoreManager& manager) {
  ReadAccess<ItemMap<MonitorFileInfo>> list(manager.monitorItems);
  uint32_t expectedId = 0;
  for (const auto& [id, info] : *list) {
    Require(id == expectedId++ && info->id == id, "ids run from 0 in file order");
    Require(Utf16Length(info->name) * 2 <= kMaxArchiveStringBytes &&
                Utf16Length(info->path) * 2 <= kMaxArchiveStringBytes,
            "names and paths stay within the archive's limit");
    Require(info->encrypted <= 1 && info->isFolder <= 1, "flags are 0 or 1");
  }
  // With ids 0 to n-1 in use, a next id equal to the count means a new item never takes a loaded
  // id.
  Require(manager.nextMonitorId == list->size(), "the next id follows the loaded items");
}

// Only the system drive root and the local app-data folder are set; every other folder keeps its
// default.
SpecialFolders FuzzFolders() {
  SpecialFolders folders;
  folders.systemDriveRoot = "/";
  folders.localAppData = kAppData;
  return folders;
}

}  // namespace
}  // namespace nv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv;
  using namespace nv::fuzz;
  // The fuzzer's bytes are used unaltered as the whole archive file.
  const std::string archive(reinterpret_cast<const char*>(data), size);
  MemEnv env;
  const SpecialFolders folders = FuzzFolders();
  CCoreManager manager(&env, folders);
  manager.Init();
  Require(env.WriteFile(manager.archivePath, archive), "the archive can be set up");
  // The snapshot is taken after the archive is written, so the later comparisons show whether
  // loading or a refused save touched any file.
  const Tree before = Snapshot(env, "/");

  ArchiveLoad load = LoadArchive(manager);
  Require(load == ArchiveLoad::kComplete || load == ArchiveLoad::kIncomplete,
          "an archive that exists loads complete or damaged");
  CheckLoadedList(manager);
  Require(Snapshot(env, "/") == before, "loading changes no file");

  // A damaged load ends the run here: the save must refuse and leave the original bytes on disk.
  if (load == ArchiveLoad::kIncomplete) {
    Require(SaveArchive(manager) == ArchiveSave::kDamaged, "a damaged archive is never saved over");
    Require(Snapshot(env, "/") == before, "a refused save leaves the archive as it was");
    return 0;
  }
  // The list is captured before the save, so the reload is compared with what the first load
  // produced rather than with the raw input.
  const std::vector<std::string> loaded = ListOf(manager);
  Require(SaveArchive(manager) == ArchiveSave::kOk, "a loaded list can be saved");
  // A second manager over the same in-memory folder reads only the file just saved, without any
  // state from the first manager.
  CCoreManager again(&env, folders);
  again.Init();
  Require(LoadArchive(again) == ArchiveLoad::kComplete, "a saved archive loads complete");
  Require(ListOf(again) == loaded, "saving and loading again gives the same items");
  return 0;
}
