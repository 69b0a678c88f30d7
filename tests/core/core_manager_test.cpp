/*
 * Tests the manager's item lists, Init, current-file getters and teardown on an in-memory
 * filesystem. The shred and backup lists run through one parameterised suite, in which a ListOps
 * table of lambdas routes each add, remove, clear and path lookup to one list's methods.
 * ManagerFixture builds a small tree, including a symlink /data/alias to /data/dir, and then calls
 * Init. The remaining tests cover pruning, the paths and counter resets Init performs, and that
 * destroying the manager ends and joins the workers of the shred, crypto and backup jobs.
 */
#include "core/core_manager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/mem_env.h"

namespace nv {
namespace {

using Paths = std::vector<std::string>;
using Ids = std::vector<uint32_t>;

// Same layout as the backup tests except that the program folder is /apps/norvane, outside /opt.
// Adding /apps therefore shows that a folder containing the program folder is refused.
SpecialFolders FakeFolders() {
  SpecialFolders f;
  f.systemDriveRoot = "/";
  f.systemFolders = {"/usr"};
  f.programFiles = "/opt";
  f.programFilesX86 = "/opt";
  f.localAppData = "/home/u/.local/share";
  f.desktop = "/home/u/Desktop";
  f.documents = "/home/u/Documents";
  f.profilesRoots = {"/home"};
  f.programFolder = "/apps/norvane";
  return f;
}

// The shred list and the backup list share one algorithm; every list test runs on both.
struct ListOps {
  const char* name;
  std::function<void(CCoreManager&, const Paths&, Ids*, Paths*, Paths*)> add;
  std::function<void(CCoreManager&, const Ids&)> remove;
  std::function<void(CCoreManager&)> clear;
  std::function<Paths(CCoreManager&, const Ids&)> paths;
  // The backup entry's lambda returns ItemMap<BackupFileInfo>&, which must bind to this
  // ItemMap<ShredFileInfo>& type. This lets the shared tests read either list through the same
  // fields.
  std::function<ItemMap<ShredFileInfo>&(CCoreManager&)> items;
};

// Lets gtest print a ListOps parameter by its name in failure messages.
void PrintTo(const ListOps& ops, std::ostream* os) { *os << ops.name; }

const ListOps kShredList{
    "Shred",
    [](CCoreManager& m, const Paths& p, Ids* a, Paths* o, Paths* r) { m.AddShredItems(p, a, o, r); },
    [](CCoreManager& m, const Ids& ids) { m.RemoveShredItems(ids); },
    [](CCoreManager& m) { m.ClearShredItems(); },
    [](CCoreManager& m, const Ids& ids) { return m.GetShredPaths(ids); },
    [](CCoreManager& m) -> ItemMap<ShredFileInfo>& { return m.shredItems.value; },
};

const ListOps kBackupList{
    "Backup",
    [](CCoreManager& m, const Paths& p, Ids* a, Paths* o, Paths* r) { m.AddBackupItems(p, a, o, r); },
    [](CCoreManager& m, const Ids& ids) { m.RemoveBackupItems(ids); },
    [](CCoreManager& m) { m.ClearBackupItems(); },
    [](CCoreManager& m, const Ids& ids) { return m.GetBackupPaths(ids); },
    [](CCoreManager& m) -> ItemMap<BackupFileInfo>& { return m.backupItems.value; },
};

class ManagerFixture {
 protected:
  ManagerFixture() {
    for (const char* dir : {"/usr/lib", "/opt", "/apps/norvane", "/home/u/Desktop", "/data/dir/sub"})
      env_.MakeDirs(dir);
    for (const char* file : {"/data/a.txt", "/data/b.txt", "/data/dir/f.txt", "/home/u/Desktop/d.txt",
                             "/home/u/.profile"})
      env_.WriteFile(file, "x");
    // /data/alias is a second name for /data/dir, used to show that an alias of an item overlaps
    // it.
    env_.MakeSymlink("/data/alias", "/data/dir");
    manager_.Init();
  }

  MemEnv env_;
  SpecialFolders folders_ = FakeFolders();
  // Declared after env_ and folders_ because members are built in declaration order and the
  // manager is constructed from both.
  CCoreManager manager_{&env_, folders_};
};

class ItemListTest : public ManagerFixture, public ::testing::TestWithParam<ListOps> {
 protected:
  struct Result {
    Ids added;
    Paths overlapping, refused;
  };
  Result Add(const Paths& paths) {
    Result r;
    GetParam().add(manager_, paths, &r.added, &r.overlapping, &r.refused);
    return r;
  }
  ItemMap<ShredFileInfo>& Items() { return GetParam().items(manager_); }
};

TEST_P(ItemListTest, AddsRecordsWithNamesKindsAndIds) {
  Result r = Add({"/data/a.txt", "/data/dir", "/home/u/Desktop"});
  // Ids start at 0 and follow the input order; isFolder is 0 for a file and 1 for a folder.
  EXPECT_EQ(r.added, (Ids{0, 1, 2}));
  EXPECT_TRUE(r.overlapping.empty());
  EXPECT_TRUE(r.refused.empty());
  ASSERT_EQ(Items().size(), 3u);
  const ShredFileInfo& file = *Items().at(0);
  EXPECT_EQ(file.path, "/data/a.txt");
  EXPECT_EQ(file.name, "a.txt");
  EXPECT_EQ(file.id, 0u);
  EXPECT_EQ(file.isFolder, 0u);
  EXPECT_EQ(Items().at(1)->name, "dir");
  EXPECT_EQ(Items().at(1)->isFolder, 1u);
}

TEST_P(ItemListTest, DuplicatesAndNestedPathsInOneCallAreOverlapping) {
  // Within one call, the repeated /data/dir, f.txt inside it and the alias resolving to it are
  // each reported as overlapping. None gets an id, so a.txt receives id 1.
  Result r = Add({"/data/dir", "/data/dir", "/data/dir/f.txt", "/data/alias", "/data/a.txt"});
  EXPECT_EQ(r.added, (Ids{0, 1}));
  EXPECT_EQ(r.overlapping, (Paths{"/data/dir", "/data/dir/f.txt", "/data/alias"}));
  EXPECT_EQ(GetParam().paths(manager_, {0, 1}), (Paths{"/data/dir", "/data/a.txt"}));
}

TEST_P(ItemListTest, NestedPathsAcrossCallsAreOverlappingBothWays) {
  ASSERT_EQ(Add({"/data/dir/f.txt"}).added, Ids{0});
  // Across calls, a parent of an existing item overlaps and is not added. After a clear, children
  // of an existing folder overlap the same way.
  Result r = Add({"/data/dir"});
  EXPECT_TRUE(r.added.empty());
  EXPECT_EQ(r.overlapping, Paths{"/data/dir"});

  GetParam().clear(manager_);
  ASSERT_EQ(Add({"/data/dir"}).added, Ids{0});
  r = Add({"/data/dir/sub", "/data/dir/f.txt"});
  EXPECT_TRUE(r.added.empty());
  EXPECT_EQ(r.overlapping, (Paths{"/data/dir/sub", "/data/dir/f.txt"}));
  EXPECT_EQ(Items().size(), 1u);
}

TEST_P(ItemListTest, MissingPathsAreSkippedAndProtectedOnesRefused) {
  // /data/missing appears in none of the three result lists, so it is skipped silently. The other
  // four paths are refused, while the Desktop file is added.
  Result r = Add({"/data/missing", "/", "/usr/lib", "/apps", "/home/u/.profile", "/home/u/Desktop/d.txt"});
  EXPECT_EQ(r.added, Ids{0});
  EXPECT_TRUE(r.overlapping.empty());
  EXPECT_EQ(r.refused, (Paths{"/", "/usr/lib", "/apps", "/home/u/.profile"}));
  EXPECT_EQ(Items().at(0)->path, "/home/u/Desktop/d.txt");
}

TEST_P(ItemListTest, IdsAreNeverReusedUntilTheListIsCleared) {
  ASSERT_EQ(Add({"/data/a.txt", "/data/b.txt", "/data/dir"}).added, (Ids{0, 1, 2}));
  // Trace of the ids: 0, 1 and 2 are assigned, then 2 is removed along with the unknown 7, so the
  // next id is 3. Emptying the list still gives 4. Only clear resets the counter to 0.
  GetParam().remove(manager_, {2, 7});  // an unknown id is ignored
  EXPECT_EQ(Add({"/data/dir"}).added, Ids{3});
  GetParam().remove(manager_, {0, 1, 3});
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(Add({"/data/a.txt"}).added, Ids{4});
  GetParam().clear(manager_);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(Add({"/data/b.txt"}).added, Ids{0});
}

TEST_P(ItemListTest, PathsComeInTheOrderOfTheIdsGiven) {
  ASSERT_EQ(Add({"/data/a.txt", "/data/b.txt", "/data/dir"}).added, (Ids{0, 1, 2}));
  // The unknown id 99 is dropped, and the rest come back in the order the ids were given.
  EXPECT_EQ(GetParam().paths(manager_, {2, 0, 99, 1}),
            (Paths{"/data/dir", "/data/a.txt", "/data/b.txt"}));
  EXPECT_TRUE(GetParam().paths(manager_, {}).empty());
}

// The stale item keeps id 0 after its folder is deleted. The new files are not blocked by it and
// get ids 1 and 2.
TEST_P(ItemListTest, AnItemGoneFromDiskBlocksNothing) {
  ASSERT_EQ(Add({"/data/dir"}).added, Ids{0});
  FsError error;
  ASSERT_TRUE(env_.DeleteFile("/data/dir/f.txt", &error));
  ASSERT_TRUE(env_.RemoveDir("/data/dir/sub", &error));
  ASSERT_TRUE(env_.RemoveDir("/data/dir", &error));
  Result r = Add({"/data/a.txt", "/data/b.txt"});
  EXPECT_EQ(r.added, (Ids{1, 2}));
  EXPECT_TRUE(r.overlapping.empty());
}

INSTANTIATE_TEST_SUITE_P(Lists, ItemListTest, ::testing::Values(kShredList, kBackupList),
                         [](const ::testing::TestParamInfo<ListOps>& info) {
                           return std::string(info.param.name);
                         });

class CoreManagerTest : public ManagerFixture, public ::testing::Test {};

TEST_F(CoreManagerTest, PruneDropsItemsWhosePathsAreGone) {
  Ids added;
  Paths overlapping, refused;
  manager_.AddShredItems({"/data/a.txt", "/data/dir", "/data/b.txt"}, &added, &overlapping, &refused);
  ASSERT_EQ(added, (Ids{0, 1, 2}));
  ASSERT_TRUE(env_.DeleteFile("/data/a.txt", nullptr));
  ASSERT_TRUE(env_.DeleteFile("/data/b.txt", nullptr));
  // Prune keeps /data/dir with its id and drops the two deleted files.
  manager_.PruneShredItems();
  EXPECT_EQ(manager_.GetShredPaths({0, 1, 2}), Paths{"/data/dir"});
}

// Both counters are set to 5 so that Init's reset to 0 is visible.
TEST_F(CoreManagerTest, InitFillsFoldersAndCreatesTheDataFolder) {
  manager_.nextShredId = 5;
  manager_.nextMonitorId = 5;
  manager_.Init();
  // The data folder is the local app data folder plus "/Norvane", and the archive sits inside it.
  // Init also creates the data folder on disk.
  EXPECT_EQ(manager_.appDataFolder, "/home/u/.local/share/Norvane");
  EXPECT_EQ(manager_.archivePath, "/home/u/.local/share/Norvane/FileArchive.dfd");
  EXPECT_EQ(manager_.programFolder, "/apps/norvane");
  EXPECT_EQ(manager_.nextShredId, 0u);
  EXPECT_EQ(manager_.nextMonitorId, 0u);
  EntryInfo info;
  ASSERT_TRUE(env_.Stat(manager_.appDataFolder, &info));
  EXPECT_EQ(info.type, EntryType::kDirectory);
}

TEST_F(CoreManagerTest, ClearMonitorItemsResetsItsCounter) {
  manager_.monitorItems.value[3] = std::make_unique<MonitorFileInfo>();
  manager_.nextMonitorId = 4;
  manager_.ClearMonitorItems();
  EXPECT_TRUE(manager_.monitorItems.value.empty());
  EXPECT_EQ(manager_.nextMonitorId, 0u);
}

TEST_F(CoreManagerTest, CurrentFilesAreReadThroughTheManager) {
  SetCurrentFile(manager_.shredJob, "/data/a.txt");
  SetCurrentFile(manager_.backupJob, "/data/b.txt");
  EXPECT_EQ(manager_.GetShredCurrentFile(), "/data/a.txt");
  EXPECT_EQ(manager_.GetBackupCurrentFile(), "/data/b.txt");
  // The crypto job's current file was never set, so its getter returns an empty string.
  EXPECT_EQ(manager_.GetCryptoCurrentFile(), "");
}

TEST(CoreManagerLifetimeTest, DestructionAbortsAndWaitsForRunningJobs) {
  MemEnv env;
  SpecialFolders folders = FakeFolders();
  auto manager = std::make_unique<CCoreManager>(&env, folders);
  std::atomic<int> finished{0};
  for (JobStatus* job : {static_cast<JobStatus*>(&manager->shredJob),
                         static_cast<JobStatus*>(&manager->cryptoJob),
                         static_cast<JobStatus*>(&manager->backupJob)}) {
    job->pauseSleepMs = 5;
    // Each worker loops while PauseCheckPoint returns true and counts itself when it leaves the
    // loop.
    ASSERT_TRUE(LaunchWorker(*job, [job, &finished] {
      while (PauseCheckPoint(*job)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++finished;
    }));
  }
  // Only the shred job is paused, so teardown must end both paused and running workers.
  manager->shredJob.command = JOB_PAUSED;
  manager.reset();
  // finished is read right after reset, so all three workers must have exited and been joined by
  // the time destruction returns.
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace
}  // namespace nv
