#include "shred/shred_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "core/file_utils.h"
#include "core/job.h"
#include "core/messages.h"
#include "tests/support/fault_env.h"
#include "tests/support/mem_env.h"
#include "tests/platform/temp_dir.h"
#include "tests/shred/recording_env.h"
#include "tests/shred/test_files.h"

namespace nv {
namespace {

using testing::Content;
using testing::Exists;
using testing::Failures;
using testing::FsEvent;
using testing::Names;
using testing::ReadBytes;
using testing::WriteBytes;
using FailureList = std::vector<FileFailure>;

const SpecialFolders& TestFolders() {
  static const SpecialFolders folders = [] {
    SpecialFolders f;
    f.systemDriveRoot = "/";
    return f;
  }();
  return folders;
}

bool IsChurnName(const std::string& path) { return path.find("$$$$$$$$") != std::string::npos; }

class ShredJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    manager.shredJob.pauseSleepMs = 5;
  }

  std::string Path(const std::string& relative) const { return dir.path() + "/" + relative; }
  void MakeFolder(const std::string& relative) { std::filesystem::create_directories(Path(relative)); }

  // Adds the items to the list and shreds them all, waiting for the end.
  void ShredAll(const std::vector<std::string>& paths, uint32_t method) {
    std::vector<uint32_t> ids;
    std::vector<std::string> overlapping, refused;
    manager.AddShredItems(paths, &ids, &overlapping, &refused);
    ASSERT_TRUE(StartShred(manager, ids, method, errors));
    JoinWorker(job);
  }

  // Makes the first write of the run pause the job, so a test can act while it waits.
  void PauseAtFirstWrite() {
    env.before = [this](const FsEvent& event) {
      if (event.kind == FsEvent::kWrite && !pausedOnce.exchange(true)) job.command = JOB_PAUSED;
    };
  }
  bool WaitUntilPaused() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (job.state != JOB_PAUSED && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return job.state == JOB_PAUSED;
  }

  testing::TempDir dir;
  FaultEnv faults{Env::Default()};
  testing::RecordingEnv env{&faults};
  CCoreManager manager{&env, TestFolders()};
  ShredJob& job = manager.shredJob;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();
  std::atomic<bool> pausedOnce{false};
};

TEST_F(ShredJobTest, NestedTreeIsShreddedAndItsFoldersRemovedDeepestFirst) {
  MakeFolder("item/sub dir/deep/er");
  MakeFolder("item/empty");
  WriteBytes(Path("item/a.txt"), Content(1000));
  WriteBytes(Path("item/.hidden"), Content(10));
  WriteBytes(Path("item/ro.txt"), Content(500));
  ::chmod(Path("item/ro.txt").c_str(), 0444);
  WriteBytes(Path("item/sub dir/ünïcødé ✓.bin"), Content(70000));
  WriteBytes(Path("item/sub dir/deep/er/last"), Content(300));
  const uint64_t bytes = 1000 + 10 + 500 + 70000 + 300;

  ShredAll({Path("item")}, SHRED_US_MILITARY);

  EXPECT_TRUE(Failures(*errors).empty());
  EXPECT_TRUE(Names(dir.path()).empty()) << "the item and every churn name are gone";
  EXPECT_EQ(job.totalBytes, 3 * bytes);
  EXPECT_EQ(job.doneBytes, 3 * bytes);
  EXPECT_DOUBLE_EQ(job.totalPercent, 100.0);
  EXPECT_EQ(job.state, JOB_STOPPED);
  EXPECT_TRUE(job.passes.empty());

  std::vector<std::string> removed;
  for (const FsEvent& event : env.EventsOf(FsEvent::kRemoveDir))
    if (event.ok && !IsChurnName(event.path)) removed.push_back(event.path);
  ASSERT_EQ(removed.size(), 5u);
  EXPECT_EQ(removed.back(), Path("item"));
  for (size_t i = 0; i < removed.size(); ++i)
    for (size_t j = i + 1; j < removed.size(); ++j)
      EXPECT_NE(removed[j].rfind(removed[i] + "/", 0), 0u) << removed[j] << " removed after its child";

  manager.PruneShredItems();
  EXPECT_TRUE(manager.GetShredPaths({0}).empty());
}

// In memory, since every removed folder costs 105 operations on paths that grow with the depth.
TEST(ShredJobDepthTest, DeepTreeIsRemovedCompletely) {
  MemEnv mem;
  std::string bottom = "/deep";
  for (int level = 0; level < 60; ++level) bottom += "/d";
  ASSERT_TRUE(mem.MakeDirs(bottom));
  ASSERT_TRUE(mem.WriteFile(bottom + "/bottom", Content(100)));
  ASSERT_TRUE(mem.WriteFile("/deep/d/d/top", Content(100)));
  ShredJob job;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();

  ASSERT_TRUE(StartShredJob(job, &mem, TestFolders(), {"/deep"}, SHRED_ZEROS, errors));
  JoinWorker(job);

  std::vector<DirEntry> root;
  ASSERT_TRUE(mem.ListDir("/", &root));
  EXPECT_TRUE(root.empty());
  EXPECT_EQ(job.doneBytes, 200u);
  EXPECT_TRUE(Failures(*errors).empty());
}

TEST_F(ShredJobTest, LockedFileIsReportedAndKeepsItsFoldersWhileTheRestGoes) {
  MakeFolder("item/keep");
  MakeFolder("item/gone");
  WriteBytes(Path("item/keep/locked"), Content(4000));
  WriteBytes(Path("item/keep/other"), Content(4000));
  WriteBytes(Path("item/gone/x"), Content(4000));
  OpenOptions lock;
  lock.share = Share::kExclusive;
  std::unique_ptr<File> holder = Env::Default()->Open(Path("item/keep/locked"), lock, nullptr);
  ASSERT_TRUE(holder);

  ShredAll({Path("item")}, SHRED_ZEROS);

  EXPECT_EQ(Failures(*errors),
            (FailureList{{Path("item/keep/locked"), FOE_READ_FAILED, "in use by another program"}}));
  EXPECT_EQ(Names(Path("item")), std::set<std::string>{"keep"});
  EXPECT_EQ(Names(Path("item/keep")), std::set<std::string>{"locked"});
  EXPECT_EQ(ReadBytes(Path("item/keep/locked")), Content(4000));
}

TEST_F(ShredJobTest, LinksAndSpecialEntriesAreRemovedWithoutTouchingWhatTheyPointTo) {
  MakeFolder("outside/folder");
  WriteBytes(Path("outside/target"), Content(2000));
  WriteBytes(Path("outside/folder/inner"), Content(2000));
  MakeFolder("item");
  std::filesystem::create_symlink(Path("outside/target"), Path("item/to-file"));
  std::filesystem::create_symlink(Path("outside/folder"), Path("item/to-folder"));
  std::filesystem::create_symlink(Path("nowhere"), Path("item/dangling"));
  ASSERT_EQ(::mkfifo(Path("item/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(Path("outside/target"), Path("top-link"));
  ASSERT_EQ(::mkfifo(Path("top-fifo").c_str(), 0600), 0);

  ASSERT_TRUE(StartShredJob(job, &env, TestFolders(), {Path("item"), Path("top-link"), Path("top-fifo")},
                            SHRED_ZEROS, errors));
  JoinWorker(job);

  EXPECT_TRUE(Failures(*errors).empty());
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"outside"});
  EXPECT_EQ(ReadBytes(Path("outside/target")), Content(2000));
  EXPECT_EQ(ReadBytes(Path("outside/folder/inner")), Content(2000));
  for (const FsEvent& event : env.Events())
    EXPECT_EQ(event.path.find(Path("outside")), std::string::npos) << event.path;
  EXPECT_EQ(job.totalBytes, 0u);
}

TEST_F(ShredJobTest, FolderChurnCreatesOnlyFreeNamesAndRemovesOnlyThose) {
  std::string takenFolder = "C" + std::string(31, '$');
  std::string takenFile = "Zz" + std::string(30, '$');
  MakeFolder("parent/victim");
  MakeFolder("parent/" + takenFolder);
  WriteBytes(Path("parent/" + takenFolder + "/keep"), "kept");
  WriteBytes(Path("parent/" + takenFile), "kept too");
  WriteBytes(Path("parent/victim/f"), Content(10));

  ShredAll({Path("parent/victim")}, SHRED_ZEROS);

  EXPECT_TRUE(Failures(*errors).empty());
  EXPECT_EQ(Names(Path("parent")), (std::set<std::string>{takenFolder, takenFile}));
  EXPECT_EQ(ReadBytes(Path("parent/" + takenFolder + "/keep")), "kept");
  EXPECT_EQ(ReadBytes(Path("parent/" + takenFile)), "kept too");
  std::vector<std::string> churnRemovals;
  for (const FsEvent& event : env.EventsOf(FsEvent::kRemoveDir))
    if (IsChurnName(event.path)) churnRemovals.push_back(BaseName(event.path).substr(0, 1));
  EXPECT_EQ(churnRemovals, (std::vector<std::string>{"A", "B"}));
}

TEST_F(ShredJobTest, AbortLeavesTheRestOfTheItemAndLaterItemsUntouched) {
  MakeFolder("first");
  for (const char* name : {"f1", "f2", "f3"})
    WriteBytes(Path(std::string("first/") + name), Content(50000, name[1]));
  WriteBytes(Path("second"), Content(50000, 'x'));
  MakeFolder("third");
  WriteBytes(Path("third/f"), Content(50000, 'y'));
  PauseAtFirstWrite();

  ASSERT_TRUE(StartShredJob(job, &env, TestFolders(), {Path("first"), Path("second"), Path("third")},
                            SHRED_US_MILITARY, errors));
  ASSERT_TRUE(WaitUntilPaused());
  job.command = JOB_STOPPED;
  JoinWorker(job);

  EXPECT_EQ(job.state, JOB_STOPPED);
  EXPECT_TRUE(Failures(*errors).empty());
  std::set<std::string> written;
  for (const FsEvent& event : env.EventsOf(FsEvent::kWrite)) written.insert(event.path);
  ASSERT_EQ(written.size(), 1u);
  const std::string partly = *written.begin();
  EXPECT_EQ(ReadBytes(partly), std::string(50000, '\0'));
  for (const char* name : {"f1", "f2", "f3"}) {
    std::string path = Path(std::string("first/") + name);
    if (path != partly) {
      EXPECT_EQ(ReadBytes(path), Content(50000, name[1])) << path;
    }
  }
  EXPECT_EQ(ReadBytes(Path("second")), Content(50000, 'x'));
  EXPECT_EQ(ReadBytes(Path("third/f")), Content(50000, 'y'));
  EXPECT_TRUE(env.EventsOf(FsEvent::kDelete).empty());
  EXPECT_TRUE(env.EventsOf(FsEvent::kRemoveDir).empty());
  EXPECT_EQ(job.partialFile, partly);
  EXPECT_EQ(job.partialPasses, 1u);

  env.before = nullptr;
  ASSERT_TRUE(StartShredJob(job, &env, TestFolders(), {Path("second")}, SHRED_ZEROS, errors));
  JoinWorker(job);
  EXPECT_EQ(job.partialFile, "") << "a new run forgets the last one's cut-short file";
  EXPECT_FALSE(Exists(Path("second")));
}

TEST_F(ShredJobTest, StartIsRefusedForBadMethodNoItemsAndWhileARunIsActive) {
  WriteBytes(Path("a"), Content(100000));
  WriteBytes(Path("b"), Content(100));
  std::vector<uint32_t> ids;
  std::vector<std::string> overlapping, refused;
  manager.AddShredItems({Path("a"), Path("b")}, &ids, &overlapping, &refused);
  ASSERT_EQ(ids.size(), 2u);

  StartRefusal why = StartRefusal::kNone;
  EXPECT_FALSE(StartShred(manager, ids, 8, errors, &why));
  EXPECT_EQ(why, StartRefusal::kNothingToDo);
  EXPECT_FALSE(StartShred(manager, {}, SHRED_ZEROS, errors, &why));
  EXPECT_EQ(why, StartRefusal::kNothingToDo);
  EXPECT_FALSE(StartShred(manager, {42}, SHRED_ZEROS, errors, &why));
  EXPECT_EQ(why, StartRefusal::kNothingToDo);
  EXPECT_EQ(job.state, JOB_STOPPED);
  EXPECT_TRUE(job.passes.empty());

  PauseAtFirstWrite();
  ASSERT_TRUE(StartShred(manager, {ids[0]}, SHRED_US_MILITARY, errors));
  ASSERT_TRUE(WaitUntilPaused());
  EXPECT_FALSE(StartShred(manager, {ids[1]}, SHRED_ZEROS, errors, &why));
  EXPECT_EQ(why, StartRefusal::kBusy);
  EXPECT_EQ(job.paths, std::vector<std::string>{Path("a")});
  job.command = JOB_RUNNING;
  JoinWorker(job);
  EXPECT_FALSE(Exists(Path("a")));

  ASSERT_TRUE(StartShred(manager, {ids[1]}, SHRED_ZEROS, errors)) << "a finished run allows the next";
  JoinWorker(job);
  EXPECT_FALSE(Exists(Path("b")));
  EXPECT_TRUE(Failures(*errors).empty());
}

// The list an item came from may have been written by hand: the guard is asked
// again when the run starts and when each item's turn comes.
TEST(ShredJobGuardTest, ProtectedItemsAreRefusedWhenTheJobRuns) {
  MemEnv mem;
  FaultEnv faults{&mem};
  SpecialFolders folders;
  folders.systemDriveRoot = "/";
  folders.systemFolders = {"/sys"};
  ASSERT_TRUE(mem.MakeDirs("/sys/conf"));
  ASSERT_TRUE(mem.WriteFile("/sys/conf/f", Content(100)));
  ASSERT_TRUE(mem.MakeDirs("/free/later"));
  ASSERT_TRUE(mem.WriteFile("/free/a", Content(100)));
  ASSERT_TRUE(mem.WriteFile("/free/later/f", Content(100, 'l')));
  ShredJob job;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();

  StartRefusal why = StartRefusal::kNone;
  EXPECT_FALSE(StartShredJob(job, &faults, folders, {"/sys/conf/f", "/", "/sys"}, SHRED_ZEROS, errors, &why));
  EXPECT_EQ(why, StartRefusal::kProtected);
  EXPECT_TRUE(Failures(*errors).empty());
  EXPECT_EQ(job.state, JOB_STOPPED);

  // While the first allowed item is shredded, a folder on the path of the next
  // one is swapped for a link into the protected folder.
  std::atomic<bool> swapped{false};
  faults.SetHook([&](FaultEnv::Op op, const std::string& path) {
    if (op == FaultEnv::Op::kOpen && path == "/free/a" && !swapped.exchange(true)) {
      mem.Rename("/free/later", "/free/was-later", nullptr);
      mem.MakeSymlink("/free/later", "/sys/conf");
    }
  });
  ASSERT_TRUE(StartShredJob(job, &faults, folders, {"/sys/conf/f", "/free/a", "/free/later/f"}, SHRED_ZEROS,
                            errors, &why));
  JoinWorker(job);

  EXPECT_TRUE(swapped);
  EXPECT_EQ(Failures(*errors), (FailureList{{"/sys/conf/f", FOE_READ_FAILED, msg::kReasonProtected},
                                           {"/free/later/f", FOE_READ_FAILED, msg::kReasonProtected}}));
  std::string data;
  EXPECT_TRUE(mem.ReadFile("/sys/conf/f", &data));
  EXPECT_EQ(data, Content(100));
  EXPECT_TRUE(mem.ReadFile("/free/was-later/f", &data));
  EXPECT_EQ(data, Content(100, 'l'));
  EntryInfo info;
  EXPECT_FALSE(mem.Stat("/free/a", &info));
  EXPECT_EQ(job.totalBytes, 200u) << "refused items are not measured";
}

// A link earlier in an item's path is the user's own way to the item: it is
// followed once, as given, to the folder holding the item.
TEST(ShredJobGuardTest, ItemBehindALinkedFolderIsShreddedWhereTheLinkLeads) {
  MemEnv mem;
  ASSERT_TRUE(mem.MakeDirs("/a/real"));
  ASSERT_TRUE(mem.WriteFile("/a/real/f", Content(100)));
  ASSERT_TRUE(mem.MakeSymlink("/a/link", "/a/real"));
  ShredJob job;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();

  ASSERT_TRUE(StartShredJob(job, &mem, TestFolders(), {"/a/link/f"}, SHRED_ZEROS, errors));
  JoinWorker(job);

  EXPECT_TRUE(Failures(*errors).empty());
  EntryInfo info;
  EXPECT_FALSE(mem.Stat("/a/real/f", &info));
  EXPECT_TRUE(mem.Stat("/a/link", &info));
  EXPECT_EQ(job.doneBytes, 100u);
}

// The same tree on the real file system or in memory, and the swap a hostile
// program makes: an entry moved away and a symbolic link put in its place.
class SwapTree {
 public:
  virtual ~SwapTree() = default;
  virtual Env* env() = 0;
  virtual std::string root() = 0;
  virtual void Write(const std::string& path, const std::string& data) = 0;
  virtual std::string Read(const std::string& path) = 0;
  virtual std::set<std::string> List(const std::string& folder) = 0;
  virtual void SwapForLink(const std::string& path, const std::string& movedTo, const std::string& target) = 0;
};

class MemSwapTree : public SwapTree {
 public:
  Env* env() override { return &mem_; }
  std::string root() override { return "/t"; }
  void Write(const std::string& path, const std::string& data) override {
    mem_.MakeDirs(ParentPath(path));
    mem_.WriteFile(path, data);
  }
  std::string Read(const std::string& path) override {
    std::string data;
    return mem_.ReadFile(path, &data) ? data : "(missing)";
  }
  std::set<std::string> List(const std::string& folder) override {
    std::vector<DirEntry> entries;
    mem_.ListDir(folder, &entries);
    std::set<std::string> names;
    for (const DirEntry& entry : entries) names.insert(entry.name);
    return names;
  }
  void SwapForLink(const std::string& path, const std::string& movedTo, const std::string& target) override {
    mem_.Rename(path, movedTo, nullptr);
    mem_.MakeSymlink(path, target);
  }

 private:
  MemEnv mem_;
};

class RealSwapTree : public SwapTree {
 public:
  Env* env() override { return Env::Default(); }
  std::string root() override { return dir_.path(); }
  void Write(const std::string& path, const std::string& data) override { WriteBytes(path, data); }
  std::string Read(const std::string& path) override {
    return Exists(path) ? ReadBytes(path) : "(missing)";
  }
  std::set<std::string> List(const std::string& folder) override { return Names(folder); }
  void SwapForLink(const std::string& path, const std::string& movedTo, const std::string& target) override {
    std::filesystem::rename(path, movedTo);
    std::filesystem::create_symlink(target, path);
  }

 private:
  testing::TempDir dir_;
};

// Swaps an entry of the item for a link into a folder outside it, holding
// files of the same names, at one moment of the walk; whatever the moment,
// nothing outside the item is touched.
void ShredWithSwap(SwapTree& tree) {
  struct Moment {
    const char* name;
    FaultEnv::Op op;
    const char* at;  // below the case's folder; a trailing '/' matches every path under it
    const char* swapped;
    const char* failed;  // the entry reported, or ""
  };
  const Moment moments[] = {
      {"item replaced before it is entered", FaultEnv::Op::kOpenDir, "/item", "/item", ""},
      {"sub-folder replaced between listing and entering", FaultEnv::Op::kOpenDir, "/item/sub", "/item/sub", ""},
      {"sub-folder replaced before its first file", FaultEnv::Op::kOpen, "/item/sub/", "/item/sub", "/item/sub"},
      {"sub-folder replaced before its removal", FaultEnv::Op::kRemoveDir, "/item/sub", "/item/sub", "/item/sub"},
      {"file replaced before it is opened", FaultEnv::Op::kOpen, "/item/top", "/item/top", "/item/top"},
  };
  int number = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    const std::string base = tree.root() + "/case" + std::to_string(++number);
    for (const char* name : {"/item/top", "/item/sub/a", "/item/sub/b", "/item/sub/deeper/c"})
      tree.Write(base + name, Content(5000, 'i'));
    for (const char* name : {"/outside/top", "/outside/a", "/outside/b", "/outside/deeper/c"})
      tree.Write(base + name, Content(4000, 'o'));
    FaultEnv faults{tree.env()};
    std::atomic<bool> swapped{false};
    faults.SetHook([&](FaultEnv::Op op, const std::string& path) {
      std::string at = base + moment.at;
      bool here = at.back() == '/' ? path.rfind(at, 0) == 0 : path == at;
      if (op == moment.op && here && !swapped.exchange(true))
        tree.SwapForLink(base + moment.swapped, base + "/moved", base + "/outside");
    });
    ShredJob job;
    std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();

    ASSERT_TRUE(StartShredJob(job, &faults, TestFolders(), {base + "/item"}, SHRED_ZEROS, errors));
    JoinWorker(job);

    EXPECT_TRUE(swapped);
    EXPECT_EQ(tree.List(base + "/outside"), (std::set<std::string>{"top", "a", "b", "deeper"}));
    EXPECT_EQ(tree.List(base + "/outside/deeper"), std::set<std::string>{"c"});
    for (const char* name : {"/outside/top", "/outside/a", "/outside/b", "/outside/deeper/c"})
      EXPECT_TRUE(tree.Read(base + name) == Content(4000, 'o')) << name << " was changed";
    FailureList expected;
    if (*moment.failed) expected.push_back({base + moment.failed, FOE_READ_FAILED, "is a symbolic link"});
    EXPECT_EQ(Failures(*errors), expected);
    if (!*moment.failed) {
      EXPECT_EQ(tree.List(base), (std::set<std::string>{"outside", "moved"}));
    }
  }
}

TEST(ShredJobSwapTest, FolderOrFileSwappedForALinkNeverLeadsOutsideTheItemInMemory) {
  MemSwapTree tree;
  ShredWithSwap(tree);
}

TEST(ShredJobSwapTest, FolderOrFileSwappedForALinkNeverLeadsOutsideTheItemOnDisk) {
  RealSwapTree tree;
  ASSERT_FALSE(tree.root().empty());
  ShredWithSwap(tree);
}

TEST_F(ShredJobTest, NothingMeasuredAtTheStartShowsZeroInsteadOfDividingByZero) {
  std::string path = Path("grows");
  WriteBytes(path, "");
  std::atomic<bool> grown{false};
  env.before = [&](const FsEvent& event) {
    if (event.kind == FsEvent::kOpen && event.path == path && !grown.exchange(true))
      WriteBytes(path, Content(70000));
  };

  ASSERT_TRUE(StartShredJob(job, &env, TestFolders(), {path}, SHRED_ZEROS, errors));
  JoinWorker(job);

  EXPECT_EQ(job.totalBytes, 0u);
  EXPECT_EQ(job.doneBytes, 70000u);
  EXPECT_DOUBLE_EQ(job.totalPercent, 0.0);
  EXPECT_FALSE(Exists(path));
}

TEST_F(ShredJobTest, PathsOverTheLimitsAndUnremovableFoldersAreReported) {
  std::string tooLong = dir.path() + "/" + std::string(kMaxPathBytes, 'x');
  std::string nameTooLong = dir.path() + "/" + std::string(kMaxNameBytes + 1, 'n');
  MakeFolder("stuck-folder");
  WriteBytes(Path("stuck-folder/f"), Content(10));
  WriteBytes(Path("fine"), Content(10));
  faults.FailRemoveDir("stuck-folder");

  ASSERT_TRUE(StartShredJob(job, &env, TestFolders(), {tooLong, nameTooLong, Path("stuck-folder"), Path("fine")},
                            SHRED_ZEROS, errors));
  JoinWorker(job);

  EXPECT_EQ(Failures(*errors), (FailureList{{tooLong, FOE_READ_FAILED, "name too long"},
                                           {nameTooLong, FOE_READ_FAILED, "name too long"},
                                           {Path("stuck-folder"), FOE_READ_FAILED, "input/output error"}}));
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"stuck-folder"});
  EXPECT_TRUE(Names(Path("stuck-folder")).empty());
}

TEST(ShredJobLifetimeTest, DestroyingTheManagerAbortsAndWaitsForTheWorker) {
  testing::TempDir dir;
  std::string path = dir.path() + "/big";
  WriteBytes(path, Content(100000));
  testing::RecordingEnv env{Env::Default()};
  auto manager = std::make_unique<CCoreManager>(&env, TestFolders());
  manager->shredJob.pauseSleepMs = 5;
  std::atomic<bool> once{false};
  ShredJob* job = &manager->shredJob;
  env.before = [&](const FsEvent& event) {
    if (event.kind == FsEvent::kWrite && !once.exchange(true)) job->command = JOB_PAUSED;
  };
  ASSERT_TRUE(StartShredJob(*job, &env, TestFolders(), {path}, SHRED_NATO, nullptr));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (job->state != JOB_PAUSED && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(job->state, JOB_PAUSED);

  manager.reset();

  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(ReadBytes(path), std::string(100000, '\0'));
}

}  // namespace
}  // namespace nv
