// Writing images: what lands in the image, in which order, what a failure
// of an item or of the image itself leaves behind, and that the walk never
// follows a folder swapped for a link.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "backup/backup_job.h"
#include "backup/image_format.h"
#include "core/file_utils.h"
#include "core/messages.h"
#include "platform/clock.h"
#include "tests/support/fault_env.h"
#include "tests/backup/backup_test_util.h"

namespace nv {
namespace {

using test::Failures;

constexpr const char* kPassword = "secret-1";
constexpr const char* kImage = "/out/new.dfi";

class BackupJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mem.MakeDirs("/src/Docs/sub \xC3\xBC/deeper"));
    ASSERT_TRUE(mem.MakeDirs("/out"));
    ASSERT_TRUE(mem.WriteFile("/src/Docs/a.txt", "hello, image\n"));
    ASSERT_TRUE(mem.WriteFile("/src/Docs/empty.bin", ""));
    // 65537 bytes is one byte more than a 65536-byte block, so it is stored as blocks of 65536 and
    // 1, as the table below expects.
    ASSERT_TRUE(mem.WriteFile("/src/Docs/sub \xC3\xBC/big.bin", test::Pattern(65537, 1)));
    ASSERT_TRUE(mem.WriteFile("/src/Docs/sub \xC3\xBC/deeper/three.bin", test::Pattern(3 * 65536, 2)));
    // Mode 0444 makes the file read-only; it is stored with attribute 0x01 and comes back from a
    // restore marked " <ro>".
    ASSERT_TRUE(mem.WriteFile("/src/Docs/sub \xC3\xBC/readonly.txt", "keep me", 0444));
    ASSERT_TRUE(mem.WriteFile("/src/Docs/.hidden", "dot"));
    ASSERT_TRUE(mem.WriteFile("/src/top \xE2\x9C\x93.txt", test::Pattern(1000, 3)));
    job.pauseSleepMs = 5;
  }

  // Runs a whole backup into kImage, on the fixture's MemEnv unless a FaultEnv wrapping it is
  // passed. Failures go to the shared errors queue.
  bool Backup(const std::vector<std::string>& items, Env* env = nullptr) {
    return test::RunBackup(job, env ? env : &mem, items, kImage, kPassword, errors);
  }

  // Reads the image back from mem and parses it. A read or parse failure is recorded as a test
  // failure, and whatever was parsed is still returned.
  test::ParsedImage Parse(const std::string& image = kImage) {
    std::string bytes;
    EXPECT_TRUE(mem.ReadFile(image, &bytes));
    test::ParsedImage parsed;
    EXPECT_TRUE(test::ParseImage(bytes, &parsed));
    return parsed;
  }

  std::vector<std::u16string> Paths(const test::ParsedImage& image) {
    std::vector<std::u16string> paths;
    for (const auto& entry : image.entries) paths.push_back(entry.path);
    return paths;
  }

  // Recovers kImage into /restore and expects the recovery to queue no failure. Because it shares
  // the errors queue with the backup, callers drain the backup's failures first. It leaves
  // /restore in place, so a loop that restores again must remove it between runs.
  std::map<std::string, std::string> Restored() {
    mem.MakeDirs("/restore");
    EXPECT_TRUE(test::RunRecovery(job, &mem, kImage, "/restore", kPassword, errors));
    EXPECT_EQ(test::Drain(*errors), Failures{});
    return test::Snapshot(mem, "/restore");
  }

  MemEnv mem;
  BackupJob job;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();
};

// The total counts every file byte: a.txt 13, big.bin 65537, three.bin 3 * 65536, readonly.txt 7,
// .hidden 3, the top file 1000, and empty.bin 0.
TEST_F(BackupJobTest, TreeRestoresExactlyWithItsReadOnlyBit) {
  ASSERT_TRUE(Backup({"/src/Docs", "/src/top \xE2\x9C\x93.txt"}));
  EXPECT_EQ(test::Drain(*errors), Failures{});
  EXPECT_EQ(job.doneBytes, job.totalBytes);
  EXPECT_EQ(job.totalBytes, 13u + 65537 + 3 * 65536 + 7 + 3 + 1000);
  EXPECT_EQ(job.totalPercent, 100.0);
  EXPECT_EQ(job.createdFiles, std::vector<std::string>{kImage});

  // The snapshot of /src matches the restored tree, so folders, contents and the read-only mark
  // all survive a round trip.
  std::map<std::string, std::string> expected = test::Snapshot(mem, "/src");
  std::map<std::string, std::string> restored = Restored();
  EXPECT_EQ(restored, expected);
  EXPECT_EQ(restored["Docs/sub \xC3\xBC/readonly.txt"], "keep me <ro>");
}

// Items are stored in the order given. Each folder entry comes before its children, and the
// children follow in byte order, so ".hidden" precedes "a.txt" and "big.bin" precedes "deeper".
// Paths are relative to the item's parent and are joined with backslashes.
TEST_F(BackupJobTest, ItemsAreStoredDepthFirstWithTheirBlocks) {
  ASSERT_TRUE(Backup({"/src/top \xE2\x9C\x93.txt", "/src/Docs"}));
  test::ParsedImage image = Parse();
  EXPECT_EQ(Paths(image), (std::vector<std::u16string>{
                              u"top \u2713.txt",
                              u"Docs",
                              u"Docs\\.hidden",
                              u"Docs\\a.txt",
                              u"Docs\\empty.bin",
                              u"Docs\\sub \u00fc",
                              u"Docs\\sub \u00fc\\big.bin",
                              u"Docs\\sub \u00fc\\deeper",
                              u"Docs\\sub \u00fc\\deeper\\three.bin",
                              u"Docs\\sub \u00fc\\readonly.txt",
                          }));
  struct Expect {
    uint32_t kind, attributes;
    std::vector<uint32_t> rawSizes;
  };
  // Kind 1 marks a file and kind 0 a folder, which has no blocks. Folders carry 0x10, .hidden
  // 0x02, readonly.txt 0x01, and other files 0x20. An empty file still gets one block, of raw size
  // 0.
  const Expect expected[] = {
      {1, 0x20, {1000}},         {0, 0x10, {}},           {1, 0x02, {3}},
      {1, 0x20, {13}},           {1, 0x20, {0}},          {0, 0x10, {}},
      {1, 0x20, {65536, 1}},     {0, 0x10, {}},           {1, 0x20, {65536, 65536, 65536}},
      {1, 0x01, {7}},
  };
  ASSERT_EQ(image.entries.size(), std::size(expected));
  for (size_t i = 0; i < image.entries.size(); ++i) {
    const test::ParsedEntry& entry = image.entries[i];
    EXPECT_EQ(entry.magic, DFI_MAGIC);
    EXPECT_TRUE(entry.pathZeroAfterTerminator);
    EXPECT_EQ(entry.kind, expected[i].kind) << i;
    EXPECT_EQ(entry.attributes, expected[i].attributes) << i;
    std::vector<uint32_t> rawSizes;
    for (size_t b = 0; b < entry.blocks.size(); ++b) {
      const test::ParsedBlock& block = entry.blocks[b];
      rawSizes.push_back(block.rawSize);
      EXPECT_EQ(block.magic, DFI_MAGIC);
      // Only the final block of an entry has the last flag set. For three.bin that gives 0, 0, 1.
      EXPECT_EQ(block.last, b + 1 == entry.blocks.size() ? 1u : 0u);
      EXPECT_LE(block.storedSize, 78655u);
    }
    EXPECT_EQ(rawSizes, expected[i].rawSizes) << i;
  }
}

// The image of one empty file is 80 + 532 + 16 + 8 bytes. The second term begins at offset 80, and
// the 16 bytes starting at offset 612 come before the 8-byte stream. In those 16 bytes, the words
// at offsets 4, 8 and 12 must read 0, 8 and 1.
TEST_F(BackupJobTest, EmptyFileImageHasTheDocumentedSize) {
  ASSERT_TRUE(Backup({"/src/Docs/empty.bin"}));
  std::string bytes;
  ASSERT_TRUE(mem.ReadFile(kImage, &bytes));
  ASSERT_EQ(bytes.size(), 80u + 532 + 16 + 8);  // the zlib stream of nothing is 8 bytes
  EXPECT_EQ(test::Le32(bytes, 612 + 4), 0u);
  EXPECT_EQ(test::Le32(bytes, 612 + 8), 8u);
  EXPECT_EQ(test::Le32(bytes, 612 + 12), 1u);
}

// Two backups of the same tree must match byte for byte once the 8 bytes at offset 16 are blanked.
// The test's name ties those bytes to the time.
TEST_F(BackupJobTest, SameDataGivesTheSameImageButForTheTime) {
  ASSERT_TRUE(Backup({"/src/Docs"}));
  std::string first, second;
  ASSERT_TRUE(mem.ReadFile(kImage, &first));
  ASSERT_TRUE(Backup({"/src/Docs"}));
  ASSERT_TRUE(mem.ReadFile(kImage, &second));
  ASSERT_EQ(first.size(), second.size());
  first.replace(16, 8, 8, '\0');
  second.replace(16, 8, 8, '\0');
  EXPECT_EQ(first, second);
}

// Random data does not compress. Its first block is stored larger than its 65536 raw bytes yet
// stays within the same stored limit as above, and 2 * 65536 + 5 bytes still give three blocks.
TEST_F(BackupJobTest, IncompressibleBlocksStayWithinTheStoredLimit) {
  std::string noise = test::Noise(2 * 65536 + 5, 7);
  ASSERT_TRUE(mem.WriteFile("/src/noise.bin", noise));
  ASSERT_TRUE(Backup({"/src/noise.bin"}));
  test::ParsedImage image = Parse();
  ASSERT_EQ(image.entries.size(), 1u);
  ASSERT_EQ(image.entries[0].blocks.size(), 3u);
  EXPECT_GT(image.entries[0].blocks[0].storedSize, 65536u);
  EXPECT_LE(image.entries[0].blocks[0].storedSize, 78655u);
  EXPECT_EQ(Restored()["noise.bin"], noise);
}

// Failures are queued in walk order, and the backup goes on after each one.
TEST_F(BackupJobTest, FailedItemsAreReportedAndTheRestIsStored) {
  // A name with a backslash is reported as FOE_BAD_FORMAT, and so is the undecodable byte in
  // bad\xFFname. For the folder back\slash only the folder is reported, and its file is lost with
  // it.
  ASSERT_TRUE(mem.WriteFile("/src/Docs/we\\ird.txt", "x"));
  ASSERT_TRUE(mem.MakeDirs("/src/Docs/back\\slash"));
  ASSERT_TRUE(mem.WriteFile("/src/Docs/back\\slash/inside.txt", "lost with its folder"));
  ASSERT_TRUE(mem.WriteFile("/src/Docs/bad\xFFname", "x"));
  // A link or special entry met inside a folder is skipped without a report. A link given as a
  // top-level item is reported as a read failure, as /src/toplink shows.
  ASSERT_TRUE(mem.MakeSymlink("/src/Docs/link", "/etc"));
  ASSERT_TRUE(mem.MakeSpecial("/src/Docs/fifo"));
  ASSERT_TRUE(mem.MakeSymlink("/src/toplink", "/src/Docs/a.txt"));
  ASSERT_TRUE(mem.WriteFile("/src/locked.txt", "x"));
  FaultEnv fault(&mem);
  fault.FailOpen("/src/locked.txt", FsError::kAccessDenied);

  ASSERT_TRUE(Backup({"/src/missing", "/src/Docs", "/src/toplink", "/src/locked.txt"}, &fault));
  EXPECT_EQ(test::Drain(*errors), (Failures{
                                     {"/src/missing", FOE_NOT_FOUND},
                                     {"/src/Docs/back\\slash", FOE_BAD_FORMAT},
                                     {"/src/Docs/bad\xFFname", FOE_BAD_FORMAT},
                                     {"/src/Docs/we\\ird.txt", FOE_BAD_FORMAT},
                                     {"/src/toplink", FOE_READ_FAILED},
                                     {"/src/locked.txt", FOE_READ_FAILED},
                                 }));
  // Nothing of the failed items is in the image; links and special entries are not followed.
  for (const std::u16string& path : Paths(Parse()))
    EXPECT_TRUE(path.find(u"link") == std::u16string::npos && path.find(u"fifo") == std::u16string::npos &&
                path.find(u"locked") == std::u16string::npos && path.find(u"slash") == std::u16string::npos)
        << std::string(path.begin(), path.end());
  EXPECT_EQ(Restored()["Docs/sub \xC3\xBC/big.bin"], test::Pattern(65537, 1));
}

// With the limit between 257 and 264 units, only the longer file is refused. Its folder and its
// sibling are still stored.
TEST_F(BackupJobTest, PathsOverTheLimitAreSkippedAlone) {
  std::string folder = "/src/Long";
  for (int i = 0; i < 4; ++i) folder += "/" + std::string(60, 'a' + i);  // 4 + 4 * 61 = 248 units
  ASSERT_TRUE(mem.MakeDirs(folder));
  ASSERT_TRUE(mem.WriteFile(folder + "/fits.txt", "ok"));          // 248 + 9 = 257 units
  ASSERT_TRUE(mem.WriteFile(folder + "/is-too-long.txt", "no"));   // 248 + 16 = 264 units
  ASSERT_TRUE(Backup({"/src/Long"}));
  EXPECT_EQ(test::Drain(*errors), (Failures{{folder + "/is-too-long.txt", FOE_BAD_FORMAT}}));
  std::map<std::string, std::string> restored = Restored();
  // Six entries come back: Long, its four nested folders, and fits.txt. substr(9) drops the nine
  // characters of "/src/Long".
  EXPECT_EQ(restored.size(), 6u);
  EXPECT_EQ(restored["Long" + folder.substr(9) + "/fits.txt"], "ok");
}

// Reads of a.txt fail after 70000 bytes. The first 65536-byte block is already stored, so the
// entry ends with that one block flagged last. A restore gives back just those bytes, and the
// other files are unharmed.
TEST_F(BackupJobTest, FileThatFailsPartWayEndsWithAFinalBlock) {
  ASSERT_TRUE(mem.WriteFile("/src/Docs/a.txt", test::Pattern(200000, 9)));
  FaultEnv fault(&mem);
  fault.FailReadsAfter("/src/Docs/a.txt", 70000);
  ASSERT_TRUE(Backup({"/src/Docs"}, &fault));
  EXPECT_EQ(test::Drain(*errors), (Failures{{"/src/Docs/a.txt", FOE_READ_FAILED}}));
  test::ParsedImage image = Parse();
  // Index 2 is a.txt, after Docs and .hidden.
  ASSERT_EQ(image.entries[2].path, u"Docs\\a.txt");
  ASSERT_EQ(image.entries[2].blocks.size(), 1u);
  EXPECT_EQ(image.entries[2].blocks[0].last, 1u);
  EXPECT_EQ(job.doneBytes, job.totalBytes);  // a failed file still counts in full

  std::map<std::string, std::string> restored = Restored();
  EXPECT_EQ(restored["Docs/a.txt"], test::Pattern(65536, 9));
  EXPECT_EQ(restored["Docs/sub \xC3\xBC/big.bin"], test::Pattern(65537, 1));
}

// Each case puts an earlier image at kImage first. When writing the new image fails, /out must
// still hold only that earlier image: no temporary file is left, createdFiles is empty and no file
// stays open. A write failure within an item is queued both for the item and for the image.
TEST_F(BackupJobTest, ImageFailuresLeaveNoImageAndKeepTheEarlierOne) {
  ASSERT_TRUE(mem.WriteFile("/src/noise.bin", test::Noise(3 * 65536, 5)));
  struct Case {
    const char* name;
    std::function<void(FaultEnv&)> fault;
    std::vector<FileFailure> expected;
  };
  // The fault is set on the temporary image, which is written under /out with this prefix and then
  // moved onto kImage.
  constexpr const char* kTemp = "/out/~norvane-";
  const Case cases[] = {
      {"cannot create", [=](FaultEnv& f) { f.FailOpen(kTemp, FsError::kAccessDenied); },
       {{kImage, FOE_CREATE_FAILED, "permission denied"}}},
      {"header cut short", [=](FaultEnv& f) { f.FailWritesAfter(kTemp, 40); },
       {{kImage, FOE_CREATE_FAILED, "disk full"}}},
      {"disk fills at an entry", [=](FaultEnv& f) { f.FailWritesAfter(kTemp, 80 + 10); },
       {{"/src/noise.bin", FOE_WRITE_FAILED, "disk full"}, {kImage, FOE_WRITE_FAILED, "disk full"}}},
      {"disk fills in a file", [=](FaultEnv& f) { f.FailWritesAfter(kTemp, 80 + 532 + 100000); },
       {{"/src/noise.bin", FOE_WRITE_FAILED, "disk full"}, {kImage, FOE_WRITE_FAILED, "disk full"}}},
      {"flush fails", [=](FaultEnv& f) { f.FailSync(kTemp); }, {{kImage, FOE_WRITE_FAILED, "input/output error"}}},
      {"move fails", [=](FaultEnv& f) { f.FailRename(kTemp); }, {{kImage, FOE_CREATE_FAILED, "input/output error"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(mem.WriteFile(kImage, "the earlier image"));
    FaultEnv fault(&mem);
    c.fault(fault);
    ASSERT_TRUE(Backup({"/src/noise.bin", "/src/Docs"}, &fault));
    EXPECT_EQ(DrainErrors(*errors), c.expected);
    EXPECT_EQ(test::Snapshot(mem, "/out"), (std::map<std::string, std::string>{{"new.dfi", "the earlier image"}}));
    EXPECT_TRUE(job.createdFiles.empty());
    EXPECT_EQ(mem.OpenFileCount(), 0u);
  }
}

// A folder at the image path is reported as a create failure and left as it is.
TEST_F(BackupJobTest, ImagePathThatIsAFolderIsNotReplaced) {
  ASSERT_TRUE(mem.MakeDirs(kImage));
  ASSERT_TRUE(Backup({"/src/Docs"}));
  EXPECT_EQ(test::Drain(*errors), (Failures{{kImage, FOE_CREATE_FAILED}}));
  EXPECT_EQ(test::Snapshot(mem, "/out"), (std::map<std::string, std::string>{{"new.dfi", "<dir>"}}));
}

// The image being written inside the backed-up folder never appears among its own entries.
TEST_F(BackupJobTest, ImageInsideTheBackedUpFolderDoesNotStoreItself) {
  const std::string image = "/src/Docs/self.dfi";
  ASSERT_TRUE(test::RunBackup(job, &mem, {"/src/Docs"}, image, kPassword, errors));
  EXPECT_EQ(test::Drain(*errors), Failures{});
  for (const std::u16string& path : Paths(Parse(image)))
    EXPECT_EQ(path.find(u"self"), std::u16string::npos);
}

// The stop request comes when a.txt is opened, in the middle of the walk. Stopping queues no
// failure, keeps the earlier image and ends in JOB_STOPPED.
TEST_F(BackupJobTest, AbortLeavesNothingBehindAndQueuesNothing) {
  ASSERT_TRUE(mem.WriteFile(kImage, "the earlier image"));
  FaultEnv fault(&mem);
  fault.SetHook([this](FaultEnv::Op op, const std::string& path) {
    if (op == FaultEnv::Op::kOpen && path == "/src/Docs/a.txt") job.command = JOB_STOPPED;
  });
  ASSERT_TRUE(Backup({"/src/Docs", "/src/top \xE2\x9C\x93.txt"}, &fault));
  EXPECT_EQ(test::Drain(*errors), Failures{});
  EXPECT_EQ(test::Snapshot(mem, "/out"), (std::map<std::string, std::string>{{"new.dfi", "the earlier image"}}));
  EXPECT_TRUE(job.createdFiles.empty());
  EXPECT_EQ(job.state, JOB_STOPPED);
  EXPECT_EQ(mem.OpenFileCount(), 0u);
}

// The folder is replaced by a link to /elsewhere just before the chosen operation. If the swap
// comes before the folder is opened, the folder is reported and none of its files are stored. If
// it comes after, the already open folder is still read, so big.bin is restored. In both cases
// secret.txt is never stored.
TEST_F(BackupJobTest, FolderSwappedForALinkIsNeverFollowed) {
  ASSERT_TRUE(mem.MakeDirs("/elsewhere"));
  ASSERT_TRUE(mem.WriteFile("/elsewhere/secret.txt", "not to be stored"));
  const std::string sub = "/src/Docs/sub \xC3\xBC";
  struct Case {
    const char* name;
    FaultEnv::Op op;  // the swap happens right before this operation on the folder
    Failures expected;
  };
  const Case cases[] = {
      {"before it is opened", FaultEnv::Op::kOpenDir, {{sub, FOE_READ_FAILED}}},
      {"once it is open", FaultEnv::Op::kList, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultEnv fault(&mem);
    // The hook arms only once the temporary image is opened. This keeps the listing done during
    // preparation from triggering the swap.
    bool writing = false;  // the preparation lists the folder too
    bool swapped = false;
    fault.SetHook([&](FaultEnv::Op op, const std::string& path) {
      if (op == FaultEnv::Op::kOpen && path.find("/out/~norvane-") == 0) writing = true;
      if (!writing || swapped || op != c.op || path != sub) return;
      swapped = true;
      FsError ignored;
      ASSERT_TRUE(mem.Rename(sub, "/src/moved", &ignored));
      ASSERT_TRUE(mem.MakeSymlink(sub, "/elsewhere"));
    });
    ASSERT_TRUE(Backup({"/src/Docs"}, &fault));
    EXPECT_TRUE(swapped);
    EXPECT_EQ(test::Drain(*errors), c.expected);
    for (const std::u16string& path : Paths(Parse())) EXPECT_EQ(path.find(u"secret"), std::u16string::npos);
    std::map<std::string, std::string> restored = Restored();
    EXPECT_EQ(restored.count("Docs/sub \xC3\xBC/secret.txt"), 0u);
    EXPECT_EQ(restored.count("Docs/sub \xC3\xBC/big.bin"), c.expected.empty() ? 1u : 0u);
    // The tree is undone after each case: /restore is removed and the link is replaced by the
    // moved folder, so the next case starts from the same state.
    test::RemoveTree(mem, "/restore");
    FsError ignored;
    ASSERT_TRUE(mem.DeleteFile(sub, &ignored));
    ASSERT_TRUE(mem.Rename("/src/moved", sub, &ignored));
  }
}

// The file inside a system folder is refused with the protected reason and is not stored. Progress
// still reaches its total, and the other item is stored alone.
TEST_F(BackupJobTest, ItemsTheGuardRefusesAreQueuedNotStored) {
  SpecialFolders folders;
  folders.systemFolders = {"/src/Docs/sub \xC3\xBC"};
  ASSERT_TRUE(test::RunBackup(job, &mem, {"/src/Docs/sub \xC3\xBC/big.bin", "/src/Docs/a.txt"}, kImage, kPassword,
                              errors, folders));
  EXPECT_EQ(DrainErrors(*errors),
            (std::vector<FileFailure>{
                {"/src/Docs/sub \xC3\xBC/big.bin", FOE_READ_FAILED, msg::kReasonProtected}}));
  EXPECT_EQ(Paths(Parse()), std::vector<std::u16string>{u"a.txt"});
  EXPECT_EQ(job.doneBytes, job.totalBytes);
}

// Leftover files with the temporary prefix are removed from /out and from the source tree, and
// none of them is stored.
TEST_F(BackupJobTest, StaleTemporaryFilesAreClearedAndNeverStored) {
  ASSERT_TRUE(mem.WriteFile("/out/~norvane-0123456789abcdef.enc.tmp", "an image cut short"));
  ASSERT_TRUE(mem.WriteFile("/src/Docs/~norvane-fedcba9876543210.tmp", "plain text of a killed job"));
  ASSERT_TRUE(Backup({"/src/Docs"}));
  EXPECT_EQ(test::Drain(*errors), Failures{});
  EXPECT_FALSE(test::HasTempFile(test::Snapshot(mem, "/out")));
  EXPECT_FALSE(test::HasTempFile(test::Snapshot(mem, "/src")));
  for (const std::u16string& path : Paths(Parse())) EXPECT_EQ(path.find(u"~norvane"), std::u16string::npos);
}

// The pause is requested when big.bin is opened. The worker stops after its first 65536-byte
// block, and doneBytes stays there for 50 ms until the command returns to running.
TEST_F(BackupJobTest, PauseHoldsTheWorkerAtABlockBoundaryUntilResumed) {
  ASSERT_TRUE(mem.WriteFile("/src/big.bin", test::Pattern(4 * 65536, 4)));
  FaultEnv fault(&mem);
  fault.SetHook([this](FaultEnv::Op op, const std::string& path) {
    if (op == FaultEnv::Op::kOpen && path == "/src/big.bin") job.command = JOB_PAUSED;
  });
  ASSERT_TRUE(PrepareBackupJob(job, &fault, SpecialFolders(), true, {"/src/big.bin"}, kImage, "", kPassword, errors));
  ASSERT_TRUE(LaunchWorker(job, [this, &fault] { BackupThread(job, &fault); }));
  // The worker gets about two seconds to reach the paused state.
  for (int i = 0; i < 2000 && job.state != JOB_PAUSED; ++i) SleepMs(1);
  ASSERT_EQ(job.state, JOB_PAUSED);
  uint64_t held = job.doneBytes;
  EXPECT_EQ(held, 65536u);
  SleepMs(50);
  EXPECT_EQ(job.doneBytes, held);
  job.command = JOB_RUNNING;
  JoinWorker(job);
  EXPECT_EQ(test::Drain(*errors), Failures{});
  EXPECT_EQ(job.doneBytes, 4u * 65536);
}

TEST_F(BackupJobTest, PreparationRefusesWithoutChangingTheJob) {
  SpecialFolders folders;
  folders.systemFolders = {"/sys"};
  ASSERT_TRUE(mem.MakeDirs("/sys"));
  ASSERT_TRUE(PrepareBackupJob(job, &mem, folders, true, {"/src/Docs"}, kImage, "", kPassword, errors));
  const std::string longPassword(17, 'p');
  struct Case {
    const char* name;
    bool isBackup;
    std::vector<std::string> items;
    std::string image, destination, password;
    StartRefusal expected;
  };
  const Case cases[] = {
      {"no item", true, {}, "/out/x.dfi", "", kPassword, StartRefusal::kNothingToDo},
      {"no image", true, {"/src"}, "", "", kPassword, StartRefusal::kNothingToDo},
      {"no destination", false, {}, "/out/x.dfi", "", kPassword, StartRefusal::kNothingToDo},
      {"long password", true, {"/src"}, "/out/x.dfi", "", longPassword, StartRefusal::kPasswordRefused},
      {"image in a system folder", true, {"/src"}, "/sys/x.dfi", "", kPassword, StartRefusal::kProtected},
      {"destination in a system folder", false, {}, kImage, "/sys/new", kPassword, StartRefusal::kProtected},
      {"system folder as destination", false, {}, kImage, "/sys", kPassword, StartRefusal::kProtected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRefusal why = StartRefusal::kNone;
    EXPECT_FALSE(PrepareBackupJob(job, &mem, folders, c.isBackup, c.items, c.image, c.destination, c.password,
                                  errors, &why));
    EXPECT_EQ(why, c.expected);
  }
  // A job that is not stopped refuses any new preparation with kBusy.
  job.state = JOB_PAUSED;
  StartRefusal why = StartRefusal::kNone;
  EXPECT_FALSE(PrepareBackupJob(job, &mem, folders, true, {"/src"}, "/out/x.dfi", "", kPassword, errors, &why));
  EXPECT_EQ(why, StartRefusal::kBusy);
  job.state = JOB_STOPPED;
  EXPECT_EQ(job.imagePath, kImage);
  EXPECT_EQ(job.items, std::vector<std::string>{"/src/Docs"});
  // A 16-character password is accepted, while the 17-character one above was refused.
  EXPECT_TRUE(PrepareBackupJob(job, &mem, folders, true, {"/src"}, "/out/x.dfi", "", std::string(16, 'p'), errors));
  EXPECT_EQ(job.passwordLength, 16u);
}

// With no bytes to copy, the percentage stays at 0 and does not jump to 100.
TEST_F(BackupJobTest, EmptyFilesOnlyKeepTheProgressAtZero) {
  ASSERT_TRUE(Backup({"/src/Docs/empty.bin"}));
  EXPECT_EQ(job.totalBytes, 0u);
  EXPECT_EQ(job.totalPercent, 0.0);
}

}  // namespace
}  // namespace nv
