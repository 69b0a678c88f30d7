// The core manager's entry points: which items a backup takes, what refuses
// to start, and that no worker outlives the manager.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "backup/backup_job.h"
#include "backup/backup_places.h"
#include "core/core_manager.h"
#include "platform/clock.h"
#include "tests/support/fault_env.h"
#include "tests/backup/backup_test_util.h"

namespace nv {
namespace {

using test::Failures;

// Special folders for a Linux-like layout. "/" is the drive root and "/usr" a system folder, and
// the program folder "/opt/norvane" lies inside the program files folder. The tests below expect
// images or destinations at "/", under "/usr" or under "/opt/norvane" to be refused.
SpecialFolders TestFolders() {
  SpecialFolders folders;
  folders.systemDriveRoot = "/";
  folders.systemFolders = {"/usr"};
  folders.programFiles = "/opt";
  folders.programFilesX86 = "/opt";
  folders.localAppData = "/home/u/.local/share";
  folders.desktop = "/home/u/Desktop";
  folders.documents = "/home/u/Documents";
  folders.profilesRoots = {"/home"};
  folders.programFolder = "/opt/norvane";
  return folders;
}

// Each test gets an in-memory filesystem holding /data/a.txt and /data/b.txt. A FaultEnv wraps it,
// so a hook set on the FaultEnv sees each file operation the manager makes.
class StartJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.MakeDirs("/data"));
    ASSERT_TRUE(env.MakeDirs("/usr/lib"));
    ASSERT_TRUE(env.MakeDirs("/opt/norvane"));
    ASSERT_TRUE(env.WriteFile("/data/a.txt", "a"));
    ASSERT_TRUE(env.WriteFile("/data/b.txt", "b"));
    // The manager is given the FaultEnv rather than the MemEnv, so SetHook can react to its opens.
    // It is held in a unique_ptr so a test can destroy it while a job is running.
    manager = std::make_unique<CCoreManager>(&fault, folders);
    // Shortens the sleep a paused backup job uses, so the pause and abort test runs quickly.
    manager->backupJob.pauseSleepMs = 5;
  }

  // Returns only the ids given to newly added paths; overlapping and refused paths are discarded.
  // Callers check the returned size when they need every path added.
  std::vector<uint32_t> Add(const std::vector<std::string>& paths) {
    std::vector<uint32_t> added;
    std::vector<std::string> overlapping, refused;
    manager->AddBackupItems(paths, &added, &overlapping, &refused);
    return added;
  }

  MemEnv env;
  FaultEnv fault{&env};
  SpecialFolders folders = TestFolders();
  std::unique_ptr<CCoreManager> manager;
  // Started jobs report failures to this queue. Each test drains it and expects it to be empty.
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();
};

TEST_F(StartJobTest, BackupTakesTheListedItemsInTheOrderOfTheIds) {
  std::vector<uint32_t> ids = Add({"/data/a.txt", "/data/b.txt"});
  ASSERT_EQ(ids.size(), 2u);
  // The ids are given out of order, with 77 (never assigned) between them. The job's items must
  // follow the given order, b then a, and the unknown id must simply be skipped.
  ASSERT_TRUE(StartBackup(*manager, {ids[1], 77, ids[0]}, "/data/two.dfi", "pw-123", errors));
  // The backup worker must finish before its item list and the image file are read.
  JoinWorker(manager->backupJob);
  EXPECT_EQ(manager->backupJob.items, (std::vector<std::string>{"/data/b.txt", "/data/a.txt"}));
  std::string bytes;
  ASSERT_TRUE(env.ReadFile("/data/two.dfi", &bytes));
  test::ParsedImage image;
  ASSERT_TRUE(test::ParseImage(bytes, &image));
  ASSERT_EQ(image.entries.size(), 2u);
  // Entries hold UTF-16 names without the source folder, in the same order as the job's items.
  EXPECT_EQ(image.entries[0].path, u"b.txt");
  EXPECT_EQ(image.entries[1].path, u"a.txt");

  ASSERT_TRUE(env.MakeDirs("/restore"));
  // The same manager and job run a recovery of that image, using the password it was written with.
  ASSERT_TRUE(StartRecovery(*manager, "/data/two.dfi", "/restore", "pw-123", errors));
  JoinWorker(manager->backupJob);
  EXPECT_EQ(test::Drain(*errors), Failures{});
  // Each entry is restored under the destination by its stored name, with its original contents.
  EXPECT_EQ(test::Snapshot(env, "/restore"), (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}}));
}

TEST_F(StartJobTest, RefusalsStartNothingWriteNothingAndSayWhy) {
  std::vector<uint32_t> ids = Add({"/data/a.txt"});
  // Nine copies of a two-byte UTF-8 character. Both StartBackup and StartRecovery are expected to
  // refuse this password with kPasswordRefused.
  const std::string tooLong = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 9 characters, 18 bytes
  auto backup = [&](const std::vector<uint32_t>& which, const std::string& image, const std::string& password) {
    // why starts at kNone, so a refusal that never sets a reason shows up as a mismatch.
    StartRefusal why = StartRefusal::kNone;
    EXPECT_FALSE(StartBackup(*manager, which, image, password, errors, &why));
    return why;
  };
  auto recover = [&](const std::string& image, const std::string& destination, const std::string& password) {
    StartRefusal why = StartRefusal::kNone;
    EXPECT_FALSE(StartRecovery(*manager, image, destination, password, errors, &why));
    return why;
  };
  EXPECT_EQ(backup(ids, "/data/x.dfi", tooLong), StartRefusal::kPasswordRefused);
  // An empty image path gives kNothingToDo. So does a list naming only id 42, which was never
  // assigned.
  EXPECT_EQ(backup(ids, "", "pw-123"), StartRefusal::kNothingToDo);
  EXPECT_EQ(backup({42}, "/data/x.dfi", "pw-123"), StartRefusal::kNothingToDo);
  // An image inside a system folder or inside the program folder is refused as protected.
  EXPECT_EQ(backup(ids, "/usr/lib/x.dfi", "pw-123"), StartRefusal::kProtected);
  EXPECT_EQ(backup(ids, "/opt/norvane/x.dfi", "pw-123"), StartRefusal::kProtected);
  EXPECT_EQ(recover("/data/x.dfi", "", "pw-123"), StartRefusal::kNothingToDo);
  EXPECT_EQ(recover("", "/data", "pw-123"), StartRefusal::kNothingToDo);
  EXPECT_EQ(recover("/data/x.dfi", "/data", tooLong), StartRefusal::kPasswordRefused);
  // A destination is protected when it is a system folder itself, a not-yet-existing path under
  // one, or the drive root.
  EXPECT_EQ(recover("/data/x.dfi", "/usr", "pw-123"), StartRefusal::kProtected);
  EXPECT_EQ(recover("/data/x.dfi", "/usr/new", "pw-123"), StartRefusal::kProtected);
  EXPECT_EQ(recover("/data/x.dfi", "/", "pw-123"), StartRefusal::kProtected);
  // Setting the state by hand makes the job look busy without starting a worker; both starts must
  // then give kBusy. The state is set back to stopped afterwards.
  manager->backupJob.state = JOB_RUNNING;
  EXPECT_EQ(backup(ids, "/data/x.dfi", "pw-123"), StartRefusal::kBusy);
  EXPECT_EQ(recover("/data/x.dfi", "/data", "pw-123"), StartRefusal::kBusy);
  manager->backupJob.state = JOB_STOPPED;
  // No refused start may have created anything: /usr still holds only lib, and /data only the two
  // source files.
  EXPECT_EQ(test::Snapshot(env, "/usr"), (std::map<std::string, std::string>{{"lib", "<dir>"}}));
  EXPECT_EQ(test::Snapshot(env, "/data"), (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}}));
  // The job's command is still stopped, so no refused start sent a command to the job.
  EXPECT_EQ(manager->backupJob.command, JOB_STOPPED);
  EXPECT_EQ(test::Drain(*errors), Failures{});
}

// The Backup page's checks of the places a backup or recovery names, which
// the command-line tool applies too.
TEST_F(StartJobTest, ImagePlacesAreCheckedBeforeAnythingIsWritten) {
  const std::pair<std::string, std::string> names[] = {
      {"/d/x", "/d/x.dfi"},
      {"/d/x.dfi", "/d/x.dfi"},
      {"/d/x.DFI", "/d/x.DFI.dfi"},
      {"/d/x.dfi.bak", "/d/x.dfi.bak.dfi"},
  };
  // ".dfi" is appended unless the path already ends in lowercase ".dfi". So "x.DFI" and
  // "x.dfi.bak" both get another extension.
  for (const auto& [given, image] : names) EXPECT_EQ(WithImageExtension(given), image);

  // A folder with an image's name, and a symlink to an existing file, give the kIsFolder case and
  // show that a link counts as an existing file.
  ASSERT_TRUE(env.MakeDirs("/data/folder.dfi"));
  ASSERT_TRUE(env.MakeSymlink("/data/link.dfi", "/data/a.txt"));
  // A missing parent folder gives kFolderMissing, even several levels up. A 300-character name
  // gives kTooLong. Anything under /usr, under /opt/norvane or directly in "/" gives kProtected,
  // even /usr/new, whose folder is missing.
  const struct {
    std::string image;
    ImagePlace place;
  } cases[] = {
      {"/data/new.dfi", ImagePlace::kNew},
      {"/data/a.txt", ImagePlace::kExists},
      {"/data/link.dfi", ImagePlace::kExists},
      {"/data/folder.dfi", ImagePlace::kIsFolder},
      {"/nowhere/x.dfi", ImagePlace::kFolderMissing},
      {"/a/b/c/x.dfi", ImagePlace::kFolderMissing},
      {"/data/" + std::string(300, 'n') + ".dfi", ImagePlace::kTooLong},
      {"/usr/lib/x.dfi", ImagePlace::kProtected},
      {"/usr/new/x.dfi", ImagePlace::kProtected},
      {"/opt/norvane/x.dfi", ImagePlace::kProtected},
      {"/x.dfi", ImagePlace::kProtected},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckImagePlace(*manager, c.image), c.place) << c.image;
  // The kExists text names the full image path, while the kFolderMissing text names only the
  // parent folder.
  EXPECT_EQ(ImagePlaceText(ImagePlace::kExists, "/data/a.txt"),
            "/data/a.txt already exists. Do you want to replace it?");
  EXPECT_EQ(ImagePlaceText(ImagePlace::kFolderMissing, "/nowhere/x.dfi"), "/nowhere: no such folder");
  EXPECT_EQ(ImagePlaceText(ImagePlace::kProtected, "/usr/lib/x.dfi"),
            "Cannot write an image under system path or Norvane path.");
  // Checking places must write nothing.
  EXPECT_EQ(test::Snapshot(env, "/usr"), (std::map<std::string, std::string>{{"lib", "<dir>"}}));
}

// A missing image gives kInvalidImage even with a usable destination. Protected destinations give
// kProtectedDestination. A destination that is a file, or whose parent is missing, gives
// kInvalidDestination.
TEST_F(StartJobTest, RecoveryPlacesAreCheckedInThePageOrder) {
  const struct {
    std::string image, destination;
    RecoveryPlaces result;
  } cases[] = {
      {"/data/missing.dfi", "/data/r", RecoveryPlaces::kInvalidImage},
      {"/data/a.txt", "/usr", RecoveryPlaces::kProtectedDestination},
      {"/data/a.txt", "/usr/new", RecoveryPlaces::kProtectedDestination},
      {"/data/a.txt", "/", RecoveryPlaces::kProtectedDestination},
      {"/data/a.txt", "/data/b.txt", RecoveryPlaces::kInvalidDestination},
      {"/data/a.txt", "/gone/deeper", RecoveryPlaces::kInvalidDestination},
      {"/data/a.txt", "/data/restored", RecoveryPlaces::kReady},
      {"/data", "/data/restored", RecoveryPlaces::kReady},  // the job tells it is not an image
  };
  for (const auto& c : cases)
    EXPECT_EQ(PrepareRecoveryPlaces(*manager, c.image, c.destination), c.result) << c.image << " " << c.destination;
  EXPECT_EQ(test::Snapshot(env, "/usr"), (std::map<std::string, std::string>{{"lib", "<dir>"}}));
  // After the ready cases, /data/restored exists as a folder, so preparing a ready destination
  // creates it; nothing was made under /usr.
  EXPECT_EQ(test::Snapshot(env, "/data"),
            (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}, {"restored", "<dir>"}}));
}

TEST_F(StartJobTest, DestroyingTheManagerAbortsAndJoinsTheWorker) {
  // A 3 * 65536-byte file built by test::Pattern. The snapshot later compares it byte for byte to
  // show the source was left intact.
  ASSERT_TRUE(env.WriteFile("/data/big.bin", test::Pattern(3 * 65536, 1)));
  std::vector<uint32_t> ids = Add({"/data/big.bin"});
  // When the worker opens big.bin, the hook sets the job's command to paused from inside that
  // open. The pause therefore lands while the file is being backed up.
  fault.SetHook([this](FaultEnv::Op op, const std::string& path) {
    if (op == FaultEnv::Op::kOpen && path == "/data/big.bin") manager->backupJob.command = JOB_PAUSED;
  });
  ASSERT_TRUE(StartBackup(*manager, ids, "/data/big.dfi", "pw-123", errors));
  // Polls for about two seconds at most for the worker to report that it is paused.
  for (int i = 0; i < 2000 && manager->backupJob.state != JOB_PAUSED; ++i) SleepMs(1);
  ASSERT_EQ(manager->backupJob.state, JOB_PAUSED);
  // Destroying the manager must abort the paused worker and join it before reset returns.
  manager.reset();
  // big.dfi is absent from the snapshot, so the aborted job leaves no partial image behind, and
  // the sources are unchanged.
  EXPECT_EQ(test::Snapshot(env, "/data"),
            (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}, {"big.bin", test::Pattern(3 * 65536, 1)}}));
  // Every file the worker opened, source and image alike, must be closed by the time the manager
  // is gone.
  EXPECT_EQ(env.OpenFileCount(), 0u);
}

}  // namespace
}  // namespace nv
