// Every changing call of every job, failed in turn.
//
// Each job runs once on a small tree to count the calls through the Env that
// change the file system (writes, flushes, renames, deletions, folder
// changes), then once per call index with that call failing: as a full disk,
// as an I/O error, and for writes as a short write. Whatever fails, the run
// ends with failures of known kinds, the sources are intact, no name shows a
// file cut short, a run that reports no failure has done all its work, and a
// clean run afterwards completes the job and clears what was left. All along,
// nothing is moved onto a name or made the only copy before it is flushed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backup/backup_job.h"
#include "core/core_manager.h"
#include "core/job.h"
#include "crypt/archive.h"
#include "crypt/crypto_job.h"
#include "crypt/monitor_list.h"
#include "shred/shred_job.h"
#include "tests/backup/backup_test_util.h"
#include "tests/support/fault_env.h"
#include "tests/support/mem_env.h"

namespace nv {
namespace {

using test::Failures;
using Tree = std::map<std::string, std::string>;
constexpr const char* kPassword = "fault-pw-1";

// The item every job works on: files around the 64 KiB chunk, an empty one,
// a sub-folder; and a file beside it that no job may touch.
Tree ItemTree() {
  return {{"a.txt", test::Pattern(70000, 1)},  // two chunks
          {"b.bin", test::Noise(1000, 2)},
          {"empty", ""},
          {"sub", "<dir>"},
          {"sub/c.txt", test::Pattern(5000, 3)}};
}

void Plant(MemEnv& mem, const std::string& root, const Tree& tree) {
  ASSERT_TRUE(mem.MakeDirs(root));
  for (const auto& [name, content] : tree) {
    if (content == "<dir>")
      ASSERT_TRUE(mem.MakeDirs(root + "/" + name));
    else
      ASSERT_TRUE(mem.WriteFile(root + "/" + name, content));
  }
}

// The manager keeps a reference to its folders: one object for all.
const SpecialFolders& Folders() {
  static const SpecialFolders folders = [] {
    SpecialFolders made;
    made.systemDriveRoot = "/";
    made.localAppData = "/appdata";
    return made;
  }();
  return folders;
}

// One run's world: a fresh in-memory disk seen through the fault layer,
// which also watches the order of the calls: a written file is flushed
// before it is moved onto a name, and a file is deleted only while its other
// form (NAME and NAME.dfc) holds nothing a crash could lose.
struct World {
  World() : fault(&mem) {
    Plant(mem, "/data/item", ItemTree());
    EXPECT_TRUE(mem.WriteFile("/data/outside.txt", "never touched"));
    fault.SetHook([this](FaultEnv::Op op, const std::string& path) {
      const std::string other = path.ends_with(".dfc") ? path.substr(0, path.size() - 4) : path + ".dfc";
      if (op == FaultEnv::Op::kRename && fault.HasUnflushedData(path)) Violation("moved before its flush: " + path);
      if (op == FaultEnv::Op::kDelete && fault.HasUnflushedData(other))
        Violation("deleted before its other form was flushed: " + path);
    });
  }
  void Violation(const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex);
    violations.push_back(what);
  }
  std::vector<std::string> Violations() {
    std::lock_guard<std::mutex> guard(mutex);
    return violations;
  }

  MemEnv mem;
  FaultEnv fault;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();
  std::mutex mutex;
  std::vector<std::string> violations;
};

// Failures of the kinds a job reports, each naming a path.
void ExpectCleanFailures(const Failures& failures) {
  for (const auto& [path, kind] : failures) {
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(kind == FOE_READ_FAILED || kind == FOE_WRITE_FAILED || kind == FOE_CREATE_FAILED ||
                kind == FOE_NOT_FOUND || kind == FOE_BAD_FORMAT)
        << "kind " << kind << " for " << path;
  }
}

// A job as the suite drives it: prepare the world (not counted), run the job
// through the fault layer, then check the world after the run.
struct Scenario {
  std::function<void(World&)> prepare;
  std::function<void(World&)> run;
  // What the run queued (or reported otherwise); empty when it succeeded.
  std::function<void(World&, const Failures& failures)> check;
};

struct FaultCase {
  const char* name;
  FsError error;
  bool shortWrite;
};
constexpr FaultCase kFaults[] = {
    {"full disk", FsError::kNoSpace, false},
    {"I/O error", FsError::kIo, false},
    {"short write", FsError::kNoSpace, true},
};

// Counts the scenario's changing calls, then fails each in turn.
void FailEveryCall(const Scenario& scenario) {
  uint64_t calls = 0;
  {
    World world;
    scenario.prepare(world);
    world.fault.Reset();
    scenario.run(world);
    calls = world.fault.ChangingCalls();
    Failures failures = test::Drain(*world.errors);
    EXPECT_EQ(failures, Failures{}) << "the run without faults failed";
    EXPECT_EQ(world.Violations(), std::vector<std::string>{});
    scenario.check(world, failures);
  }
  ASSERT_GT(calls, 0u);
  for (const FaultCase& fault : kFaults) {
    for (uint64_t index = 0; index < calls; ++index) {
      SCOPED_TRACE(std::string(fault.name) + " at changing call " + std::to_string(index) + " of " +
                   std::to_string(calls));
      World world;
      scenario.prepare(world);
      world.fault.Reset();
      world.fault.FailChangingCall(index, fault.error, fault.shortWrite);
      scenario.run(world);
      Failures failures = test::Drain(*world.errors);
      ExpectCleanFailures(failures);
      EXPECT_EQ(world.Violations(), std::vector<std::string>{});
      scenario.check(world, failures);
      EXPECT_EQ(test::Snapshot(world.mem, "/data").count("outside.txt"), 1u);
      std::string outside;
      EXPECT_TRUE(world.mem.ReadFile("/data/outside.txt", &outside));
      EXPECT_EQ(outside, "never touched");
      if (::testing::Test::HasFailure()) return;  // one broken index says enough
    }
  }
}

// A manager over the world's fault layer, with the item monitored.
std::unique_ptr<CCoreManager> MonitoringManager(Env* env) {
  auto manager = std::make_unique<CCoreManager>(env, Folders());
  manager->Init();
  LoadArchive(*manager);
  if (!FindMonitorItem(*manager, "/data/item")) {
    EXPECT_TRUE(AddMonitorItem(*manager, "/data/item", kPassword));
  }
  return manager;
}

// Runs the crypto job on the item to its end through env.
void RunCrypto(Env* env, bool encrypt, std::shared_ptr<ErrorQueue> errors) {
  std::unique_ptr<CCoreManager> manager = MonitoringManager(env);
  std::optional<uint32_t> id = FindMonitorItem(*manager, "/data/item");
  ASSERT_TRUE(id);
  StartRefusal why = StartRefusal::kNone;
  if (StartCryptoJob(*manager, *id, encrypt, kPassword, errors, &why)) JoinWorker(manager->cryptoJob);
}

// The item's files, each plain or encrypted, decoded back to the tree it
// started as by a clean encrypt and decrypt.
void ExpectItemWhole(World& world) {
  Tree after = test::Snapshot(world.mem, "/data/item");
  for (const auto& [name, content] : ItemTree()) {
    if (content == "<dir>") continue;
    const bool plain = after.count(name) != 0;
    const bool encrypted = after.count(name + ".dfc") != 0;
    EXPECT_TRUE(plain || encrypted) << name << " is lost";
    if (plain) {
      EXPECT_EQ(after.at(name), content) << name << " is neither encrypted nor itself";
    }
  }
  auto errors = std::make_shared<ErrorQueue>();
  RunCrypto(&world.mem, true, errors);
  RunCrypto(&world.mem, false, errors);
  EXPECT_EQ(test::Drain(*errors), Failures{});
  Tree restored = test::Snapshot(world.mem, "/data/item");
  EXPECT_EQ(restored, ItemTree()) << "a clean run did not bring the item back";
}

TEST(EveryWriteTest, Encrypt) {
  FailEveryCall({[](World& world) { MonitoringManager(&world.mem); },
                 [](World& world) { RunCrypto(&world.fault, true, world.errors); },
                 [](World& world, const Failures& failures) {
                   const bool failed = !failures.empty();
                   Tree after = test::Snapshot(world.mem, "/data/item");
                   EXPECT_FALSE(test::HasTempFile(after) && !failed) << "a temp file stayed after success";
                   if (!failed) {
                     EXPECT_EQ(after.count("a.txt.dfc"), 1u) << "success without encrypting";
                   }
                   ExpectItemWhole(world);
                 }});
}

TEST(EveryWriteTest, Decrypt) {
  FailEveryCall({[](World& world) {
                   auto errors = std::make_shared<ErrorQueue>();
                   RunCrypto(&world.mem, true, errors);
                   EXPECT_EQ(test::Drain(*errors), Failures{});
                 },
                 [](World& world) { RunCrypto(&world.fault, false, world.errors); },
                 [](World& world, const Failures& failures) {
                   const bool failed = !failures.empty();
                   Tree after = test::Snapshot(world.mem, "/data/item");
                   if (!failed) {
                     EXPECT_EQ(after.count("a.txt"), 1u) << "success without decrypting";
                   }
                   ExpectItemWhole(world);
                 }});
}

// The tree the image must give back, as Snapshot shows it below the destination.
Tree RecoveredTree() {
  Tree tree;
  tree["item"] = "<dir>";
  for (const auto& [name, content] : ItemTree()) tree["item/" + name] = content;
  return tree;
}

TEST(EveryWriteTest, Backup) {
  FailEveryCall({[](World& world) { ASSERT_TRUE(world.mem.MakeDirs("/out")); },
                 [](World& world) {
                   BackupJob job;
                   test::RunBackup(job, &world.fault, {"/data/item"}, "/out/x.dfi", kPassword, world.errors,
                                   Folders());
                 },
                 [](World& world, const Failures& failures) {
                   const bool failed = !failures.empty();
                   Tree out = test::Snapshot(world.mem, "/out");
                   if (!failed) {
                     EXPECT_EQ(out.count("x.dfi"), 1u) << "success without an image";
                   }
                   EXPECT_EQ(test::Snapshot(world.mem, "/data/item"), ItemTree()) << "a source changed";
                   if (!out.count("x.dfi")) return;
                   // An image under its name is complete.
                   ASSERT_TRUE(world.mem.MakeDirs("/check"));
                   BackupJob job;
                   auto errors = std::make_shared<ErrorQueue>();
                   test::RunRecovery(job, &world.mem, "/out/x.dfi", "/check", kPassword, errors);
                   EXPECT_EQ(test::Drain(*errors), Failures{});
                   EXPECT_EQ(test::Snapshot(world.mem, "/check"), RecoveredTree()) << "the image is not whole";
                 }});
}

TEST(EveryWriteTest, Recovery) {
  FailEveryCall({[](World& world) {
                   ASSERT_TRUE(world.mem.MakeDirs("/out"));
                   BackupJob job;
                   auto errors = std::make_shared<ErrorQueue>();
                   test::RunBackup(job, &world.mem, {"/data/item"}, "/out/x.dfi", kPassword, errors, Folders());
                   EXPECT_EQ(test::Drain(*errors), Failures{});
                   // An older copy of one file, which must survive whole or be replaced whole.
                   ASSERT_TRUE(world.mem.MakeDirs("/dest/item"));
                   ASSERT_TRUE(world.mem.WriteFile("/dest/item/a.txt", "older copy"));
                 },
                 [](World& world) {
                   BackupJob job;
                   test::RunRecovery(job, &world.fault, "/out/x.dfi", "/dest", kPassword, world.errors);
                 },
                 [](World& world, const Failures& failures) {
                   const bool failed = !failures.empty();
                   Tree dest = test::Snapshot(world.mem, "/dest");
                   Tree whole = RecoveredTree();
                   for (const auto& [name, content] : dest) {
                     if (name == "item/a.txt" && content == "older copy") continue;
                     if (name.find("/~norvane-") != std::string::npos) continue;  // cleared by the next run
                     ASSERT_TRUE(whole.count(name)) << "unexpected " << name;
                     EXPECT_EQ(content, whole.at(name)) << name << " is cut short or wrong";
                   }
                   if (!failed) {
                     EXPECT_EQ(dest, whole) << "success without a complete recovery";
                   }
                   EXPECT_EQ(test::Snapshot(world.mem, "/data/item"), ItemTree());
                   // A clean run completes it and clears what the failed one left.
                   BackupJob job;
                   auto errors = std::make_shared<ErrorQueue>();
                   test::RunRecovery(job, &world.mem, "/out/x.dfi", "/dest", kPassword, errors);
                   EXPECT_EQ(test::Drain(*errors), Failures{});
                   EXPECT_EQ(test::Snapshot(world.mem, "/dest"), whole);
                 }});
}

TEST(EveryWriteTest, Shred) {
  FailEveryCall({[](World&) {},
                 [](World& world) {
                   ShredJob job;
                   if (StartShredJob(job, &world.fault, Folders(), {"/data/item"}, SHRED_ZEROS, world.errors))
                     JoinWorker(job);
                 },
                 [](World& world, const Failures& failures) {
                   const bool failed = !failures.empty();
                   Tree data = test::Snapshot(world.mem, "/data");
                   if (!failed) {
                     EXPECT_EQ(data.count("item"), 0u) << "success with the item still there";
                   }
                   // A clean run over the item and what the failed one reported left finishes the work.
                   std::vector<std::string> left{"/data/item"};
                   for (const auto& failure : failures) left.push_back(failure.first);
                   ShredJob job;
                   auto errors = std::make_shared<ErrorQueue>();
                   if (StartShredJob(job, &world.mem, Folders(), left, SHRED_ZEROS, errors)) JoinWorker(job);
                   EXPECT_EQ(test::Drain(*errors), Failures{});
                   EXPECT_EQ(test::Snapshot(world.mem, "/data"), (Tree{{"outside.txt", "never touched"}}));
                 }});
}

// The archive save reports its own result rather than queuing failures.
TEST(EveryWriteTest, ArchiveSave) {
  const auto items = [](Env* env) {
    CCoreManager manager(env, Folders());
    manager.Init();
    LoadArchive(manager);
    std::vector<uint32_t> ids;
    {
      ReadAccess<ItemMap<MonitorFileInfo>> list(manager.monitorItems);
      for (const auto& entry : *list) ids.push_back(entry.first);
    }
    std::vector<std::string> paths;
    for (uint32_t id : ids) paths.push_back(GetMonitorItemPath(manager, id));
    return paths;
  };
  bool saved = false;
  FailEveryCall({[](World& world) {
                   ASSERT_TRUE(world.mem.MakeDirs("/data/second"));
                   MonitoringManager(&world.mem);
                 },
                 [&saved](World& world) {
                   CCoreManager manager(&world.fault, Folders());
                   manager.Init();
                   LoadArchive(manager);
                   InsertMonitorItem(manager, "/data/second", kPassword);
                   saved = SaveArchive(manager) == ArchiveSave::kOk;
                   if (!saved) QueueError(world.errors, manager.archivePath, FOE_WRITE_FAILED, FsError::kIo);
                 },
                 [&](World& world, const Failures& failures) {
                   const bool failed = !failures.empty();
                   EXPECT_EQ(saved, !failed);
                   const std::vector<std::string> after = items(&world.mem);
                   if (saved)
                     EXPECT_EQ(after, (std::vector<std::string>{"/data/item", "/data/second"}));
                   else
                     EXPECT_EQ(after, std::vector<std::string>{"/data/item"}) << "a failed save changed the list";
                 }});
}

}  // namespace
}  // namespace nv
