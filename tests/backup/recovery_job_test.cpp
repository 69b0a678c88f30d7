// Reading images back: password and header checks, what existing entries
// at the targets do, failures inside files, cut images, a full disk, and
// abort; older copies in the destination must never be lost or cut.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

#include "backup/backup_job.h"
#include "backup/image_format.h"
#include "backup/image_reader.h"
#include "tests/support/fault_env.h"
#include "tests/backup/backup_test_util.h"

namespace nv {
namespace {

using test::Failures;
using Tree = std::map<std::string, std::string>;

// The password every image here is built with; Recover uses it unless it is given another.
constexpr const char* kPassword = "secret-1";
// Store writes here by default, and recoveries that name no image read from here.
constexpr const char* kImage = "/img/saved.dfi";

class RecoveryJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mem.MakeDirs("/img"));
    ASSERT_TRUE(mem.MakeDirs("/dest"));
    ASSERT_TRUE(mem.MakeDirs("/outside"));
    ASSERT_TRUE(mem.WriteFile("/outside/victim.txt", "untouched"));
    job.pauseSleepMs = 5;
  }

  void Store(const std::string& bytes, const std::string& image = kImage) {
    ASSERT_TRUE(mem.WriteFile(image, bytes));
  }

  // A folder with a two-block file between two small files.
  std::string Sample() {
    // Entries in image order: the folder, first.txt, big.bin of 65636 bytes (one block of 65536
    // plus 100, so two blocks), then after.txt with attribute 0x01, which the snapshot shows as
    // "after <ro>".
    return test::ImageBuilder(kPassword)
        .Folder(u"Docs")
        .File(u"Docs\\first.txt", "first")
        .File(u"Docs\\big.bin", test::Pattern(65536 + 100, 1))
        .File(u"Docs\\after.txt", "after", 0x01)
        .bytes();
  }

  // Draining the queue into the returned list means the next call reports only its own failures.
  Failures Recover(const std::string& password = kPassword, Env* env = nullptr,
                   const std::string& image = kImage) {
    EXPECT_TRUE(test::RunRecovery(job, env ? env : &mem, image, "/dest", password, errors));
    return test::Drain(*errors);
  }

  MemEnv mem;
  BackupJob job;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();
};

TEST_F(RecoveryJobTest, RestoresFilesWithTheirAttributesAndProgress) {
  Store(Sample());
  EXPECT_EQ(Recover(), Failures{});
  EXPECT_EQ(test::Snapshot(mem, "/dest"), (Tree{{"Docs", "<dir>"},
                                                {"Docs/first.txt", "first"},
                                                {"Docs/big.bin", test::Pattern(65636, 1)},
                                                {"Docs/after.txt", "after <ro>"}}));
  EXPECT_EQ(job.doneBytes, job.totalBytes);
  // Progress is counted in image bytes, so the total equals the image's size and not the size of
  // the restored files.
  EXPECT_EQ(job.totalBytes, Sample().size());
  // The three files were new names, so each is listed as created; the folder is not counted.
  EXPECT_EQ(job.createdFiles.size(), 3u);
  EXPECT_EQ(mem.OpenFileCount(), 0u);
}

TEST_F(RecoveryJobTest, ImagesThatCannotBeReadRestoreNothing) {
  std::string good = Sample();
  std::string badVersion = good;
  // The image is otherwise intact, so the version byte alone must make the reader refuse it.
  badVersion[4] = 2;
  struct Case {
    const char* name;
    std::string path;
    std::string bytes;  // stored at path unless empty
    FILE_OPERATION_ERROR expected;
  };
  // Each case must fail on the image alone and leave /dest empty: the extension must be exactly
  // lower-case .dfi, the magic must match, and the image must not stop at three bytes or partway
  // through a header cut to 79 bytes.
  const Case cases[] = {
      {"missing", "/img/none.dfi", "", FOE_NOT_FOUND},
      {"upper-case extension", "/img/saved.DFI", good, FOE_BAD_FORMAT},
      {"other extension", "/img/saved.dfc", good, FOE_BAD_FORMAT},
      {"wrong magic", "/img/m.dfi", "\x5F\xC9\x5B\xD7" + good.substr(4), FOE_BAD_FORMAT},
      {"three bytes", "/img/3.dfi", good.substr(0, 3), FOE_BAD_FORMAT},
      {"short header", "/img/h.dfi", good.substr(0, 79), FOE_BAD_FORMAT},
      {"version 2", "/img/v.dfi", badVersion, FOE_BAD_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The missing case stores nothing, so its path stays absent and the failure is not-found.
    if (!c.bytes.empty()) Store(c.bytes, c.path);
    EXPECT_EQ(Recover(kPassword, &mem, c.path), (Failures{{c.path, c.expected}}));
    EXPECT_EQ(test::Snapshot(mem, "/dest"), Tree{});
  }
  // A folder with the right extension gives no bytes to read, so it counts as a bad format, not as
  // a missing file.
  ASSERT_TRUE(mem.MakeDirs("/img/folder.dfi"));
  EXPECT_EQ(Recover(kPassword, &mem, "/img/folder.dfi"), (Failures{{"/img/folder.dfi", FOE_BAD_FORMAT}}));
}

TEST_F(RecoveryJobTest, WrongPasswordCreatesNothingAtAll) {
  Store(Sample());
  // Near misses (a changed last character, one missing, one extra, and the empty password) must
  // each be refused before anything is created.
  for (const char* password : {"secret-2", "secret-", "secret-12", ""}) {
    EXPECT_EQ(Recover(password), (Failures{{kImage, FOE_BAD_PASSWORD}})) << password;
    EXPECT_EQ(test::Snapshot(mem, "/dest"), Tree{});
  }
}

TEST_F(RecoveryJobTest, UnreadableImageIsAReadFailure) {
  Store(Sample());
  FaultEnv fault(&mem);
  fault.FailOpen(kImage, FsError::kAccessDenied);
  // An image that cannot be opened is a bad format, not a read failure, because its magic was
  // never checked.
  EXPECT_EQ(Recover(kPassword, &fault), (Failures{{kImage, FOE_BAD_FORMAT}}));  // not even its magic
  fault.Reset();
  // Failing after 40 bytes cuts the header itself, so nothing is restored.
  fault.FailReadsAfter(kImage, 40);
  EXPECT_EQ(Recover(kPassword, &fault), (Failures{{kImage, FOE_READ_FAILED}}));
  EXPECT_EQ(test::Snapshot(mem, "/dest"), Tree{});
  // A read that fails between entries is not the end of the image.
  fault.Reset();
  // 80 header bytes, then the folder's 532-byte entry, then 100 bytes into first.txt's entry: the
  // folder already exists when the read fails, so it stays.
  fault.FailReadsAfter(kImage, 80 + 532 + 100);
  EXPECT_EQ(Recover(kPassword, &fault), (Failures{{kImage, FOE_READ_FAILED}}));
  EXPECT_EQ(test::Snapshot(mem, "/dest"), (Tree{{"Docs", "<dir>"}}));
}

TEST_F(RecoveryJobTest, HeaderAloneRestoresNothingAndSucceeds) {
  // An image with no entries restores nothing and reports no failure.
  Store(test::ImageBuilder(kPassword).bytes());
  EXPECT_EQ(Recover(), Failures{});
  EXPECT_EQ(test::Snapshot(mem, "/dest"), Tree{});
}

TEST_F(RecoveryJobTest, SecondRecoveryReusesFoldersAndReplacesFiles) {
  Store(Sample());
  ASSERT_EQ(Recover(), Failures{});
  ASSERT_TRUE(mem.WriteFile("/dest/Docs/first.txt", "edited since"));
  ASSERT_TRUE(mem.WriteFile("/dest/Docs/mine.txt", "not in the image"));
  // Clearing the attributes of after.txt lets the second run replace it.
  mem.SetAttributes("/dest/Docs/after.txt", 0);  // read-only files refuse to be replaced
  EXPECT_EQ(Recover(), Failures{});
  Tree tree = test::Snapshot(mem, "/dest");
  // first.txt is restored over the edit, while mine.txt, which is not in the image, is kept.
  EXPECT_EQ(tree["Docs/first.txt"], "first");
  EXPECT_EQ(tree["Docs/mine.txt"], "not in the image");
  EXPECT_TRUE(job.createdFiles.empty());  // every name existed before this run
}

TEST_F(RecoveryJobTest, StaleTemporaryFilesOfAKilledRunAreCleared) {
  Store(Sample());
  ASSERT_TRUE(mem.MakeDirs("/dest/Docs"));
  // Leftover temporaries with the ~norvane- prefix, at the top and in a subfolder, must be gone
  // after the run, whatever they hold.
  ASSERT_TRUE(mem.WriteFile("/dest/~norvane-0123456789abcdef.tmp", "half a file"));
  ASSERT_TRUE(mem.WriteFile("/dest/Docs/~norvane-fedcba9876543210.tmp", "plain text"));
  EXPECT_EQ(Recover(), Failures{});
  EXPECT_FALSE(test::HasTempFile(test::Snapshot(mem, "/dest")));
}

TEST_F(RecoveryJobTest, LinkUnderAnEntryNameIsReplacedNotWrittenThrough) {
  // /dest/victim.txt is a link to the outside file; the recovery must put a new file in its place
  // and leave /outside as it was.
  ASSERT_TRUE(mem.MakeSymlink("/dest/victim.txt", "/outside/victim.txt"));
  Store(test::ImageBuilder(kPassword).File(u"victim.txt", "restored").File(u"next.txt", "n").bytes());
  EXPECT_EQ(Recover(), Failures{});
  EXPECT_EQ(test::Snapshot(mem, "/dest"), (Tree{{"victim.txt", "restored"}, {"next.txt", "n"}}));
  EXPECT_EQ(test::Snapshot(mem, "/outside"), (Tree{{"victim.txt", "untouched"}}));
  // Only next.txt counts as created, since the link already held victim.txt's name.
  EXPECT_EQ(job.createdFiles, std::vector<std::string>{"/dest/next.txt"});
}

TEST_F(RecoveryJobTest, EmptyRelativePathIsTheDestinationItself) {
  // A folder with an empty relative path maps to /dest itself, so it adds no entry to the
  // snapshot.
  Store(test::ImageBuilder(kPassword).Folder(u"").File(u"a.txt", "root file").bytes());
  EXPECT_EQ(Recover(), Failures{});
  EXPECT_EQ(test::Snapshot(mem, "/dest"), (Tree{{"a.txt", "root file"}}));
}

TEST_F(RecoveryJobTest, ExistingEntriesThatAreNotWhatTheImageSaysStopTheRecovery) {
  struct Case {
    const char* name;
    std::string image;
    std::function<void()> prepare;
    FILE_OPERATION_ERROR expected;
  };
  // Each case must leave /dest exactly as prepared. A file or a link where a folder goes is a bad
  // format. A link on the way to a file, a read-only file, a folder where a file goes, or a
  // missing parent folder are failures to create. In every case the later next.txt is never
  // restored.
  const Case cases[] = {
      {"file where a folder goes", test::ImageBuilder(kPassword).Folder(u"Docs").File(u"Docs\\x", "x").bytes(),
       [this] { mem.WriteFile("/dest/Docs", "a file"); }, FOE_BAD_FORMAT},
      {"link where a folder goes", test::ImageBuilder(kPassword).Folder(u"Docs").File(u"Docs\\victim.txt", "x").bytes(),
       [this] { mem.MakeSymlink("/dest/Docs", "/outside"); }, FOE_BAD_FORMAT},
      {"link on the way to a file", test::ImageBuilder(kPassword).File(u"Docs\\victim.txt", "x").bytes(),
       [this] { mem.MakeSymlink("/dest/Docs", "/outside"); }, FOE_CREATE_FAILED},
      {"read-only file", test::ImageBuilder(kPassword).File(u"ro.txt", "x").File(u"next.txt", "n").bytes(),
       [this] { mem.WriteFile("/dest/ro.txt", "old", 0444); }, FOE_CREATE_FAILED},
      {"folder where a file goes", test::ImageBuilder(kPassword).File(u"sub", "x").File(u"next.txt", "n").bytes(),
       [this] { mem.MakeDirs("/dest/sub"); }, FOE_CREATE_FAILED},
      {"file without its folder", test::ImageBuilder(kPassword).File(u"none\\x.txt", "x").bytes(), [] {},
       FOE_CREATE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh /dest; the previous one is moved aside under a name built from the
    // case's name, so no case sees another's leftovers.
    ASSERT_TRUE(mem.MakeDirs("/fresh"));
    FsError ignored;
    mem.Rename("/dest", "/old-" + std::string(c.name), &ignored);
    mem.Rename("/fresh", "/dest", &ignored);
    c.prepare();
    // Taken after prepare, so the check below compares against the prepared state.
    Tree before = test::Snapshot(mem, "/dest");
    Store(c.image);
    EXPECT_EQ(Recover(), (Failures{{kImage, c.expected}}));
    EXPECT_EQ(test::Snapshot(mem, "/dest"), before);  // the recovery stopped there
    // No case may follow a link into /outside.
    EXPECT_EQ(test::Snapshot(mem, "/outside"), (Tree{{"victim.txt", "untouched"}}));
  }
}

// Older copies of the sample's files, as a destination holds them after an
// earlier recovery.
void PutOlderCopies(MemEnv& mem) {
  // These contents differ from the sample's, so a snapshot shows which files were replaced.
  ASSERT_TRUE(mem.MakeDirs("/dest/Docs"));
  ASSERT_TRUE(mem.WriteFile("/dest/Docs/first.txt", "old first"));
  ASSERT_TRUE(mem.WriteFile("/dest/Docs/big.bin", "old big"));
  ASSERT_TRUE(mem.WriteFile("/dest/Docs/after.txt", "old after"));
}

TEST_F(RecoveryJobTest, FirstWriteFailureStopsTheRecoveryAndKeepsOlderCopies) {
  Store(Sample());
  struct Case {
    const char* name;
    std::function<void(FaultEnv&)> fault;
    FileFailure expected;
    Tree restored;  // Docs in a destination that held older copies
  };
  // Only files written and moved before the failure take their new contents; the rest keep their
  // older copies. With the higher write limit first.txt is replaced and big.bin is not; with the
  // lower one even first.txt, a file of one block, stays old. A failed move of big.bin leaves
  // first.txt already replaced.
  const Case cases[] = {
      {"disk full", [](FaultEnv& f) { f.FailWritesAfter("/dest/", 1000, FsError::kNoSpace); },
       {kImage, FOE_WRITE_FAILED, "disk full"},
       {{"first.txt", "first"}, {"big.bin", "old big"}, {"after.txt", "old after"}}},
      {"disk full in a file of one block", [](FaultEnv& f) { f.FailWritesAfter("/dest/", 3, FsError::kNoSpace); },
       {kImage, FOE_WRITE_FAILED, "disk full"},
       {{"first.txt", "old first"}, {"big.bin", "old big"}, {"after.txt", "old after"}}},
      {"cannot create", [](FaultEnv& f) { f.FailOpen("/dest/Docs/~norvane-", FsError::kAccessDenied); },
       {kImage, FOE_CREATE_FAILED, "permission denied"},
       {{"first.txt", "old first"}, {"big.bin", "old big"}, {"after.txt", "old after"}}},
      {"flush fails", [](FaultEnv& f) { f.FailSync("/dest/Docs/"); },
       {kImage, FOE_WRITE_FAILED, "input/output error"},
       {{"first.txt", "old first"}, {"big.bin", "old big"}, {"after.txt", "old after"}}},
      {"move fails", [](FaultEnv& f) { f.FailRename("/dest/Docs/big.bin"); },
       {kImage, FOE_CREATE_FAILED, "input/output error"},
       {{"first.txt", "first"}, {"big.bin", "old big"}, {"after.txt", "old after"}}},
  };
  for (const Case& c : cases) {
    for (bool older : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (older ? " over older copies" : " into an empty folder"));
      test::RemoveTree(mem, "/dest");
      ASSERT_TRUE(mem.MakeDirs("/dest"));
      if (older) PutOlderCopies(mem);
      FaultEnv fault(&mem);
      c.fault(fault);
      EXPECT_TRUE(test::RunRecovery(job, &fault, kImage, "/dest", kPassword, errors));
      EXPECT_EQ(DrainErrors(*errors), std::vector<FileFailure>{c.expected});
      Tree expected{{"Docs", "<dir>"}};
      // Without older copies, the entries listed with "old " contents are expected to be absent
      // rather than present.
      for (const auto& [name, content] : c.restored)
        if (older || content.rfind("old ", 0) != 0) expected["Docs/" + name] = content;
      EXPECT_EQ(test::Snapshot(mem, "/dest"), expected);  // nothing empty, nothing cut, no temp
      // Every handle, temporaries included, must be closed after a failure.
      EXPECT_EQ(mem.OpenFileCount(), 0u);
    }
  }
}

TEST_F(RecoveryJobTest, FileWhoseBlocksDoNotDecodeIsLeftOutAndTheNextOneFollows) {
  const std::string sample = Sample();
  test::ParsedImage parsed;
  ASSERT_TRUE(test::ParseImage(sample, &parsed));
  // Entry 2 is big.bin, the file of two blocks; its first block is the one damaged.
  ASSERT_EQ(parsed.entries[2].path, u"Docs\\big.bin");
  const test::ParsedBlock& block = parsed.entries[2].blocks[0];
  struct Case {
    const char* name;
    size_t offset;  // of the byte changed
    const char* reason;
  };
  // The first case flips a byte 40 bytes into the block's stored data, which starts 16 bytes after
  // the block's offset; the second flips byte 5 of the block, inside the field the case names
  // rawSize.
  const Case cases[] = {
      {"does not decompress", block.offset + 16 + 40, "a block does not decompress"},
      {"rawSize does not add up", block.offset + 4 + 1, "a block's size does not match its contents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RemoveTree(mem, "/dest");
    PutOlderCopies(mem);
    std::string bytes = sample;
    bytes[c.offset] ^= 0x55;
    Store(bytes);
    EXPECT_TRUE(test::RunRecovery(job, &mem, kImage, "/dest", kPassword, errors));
    EXPECT_EQ(DrainErrors(*errors), (std::vector<FileFailure>{{kImage, FOE_BAD_FORMAT, c.reason}}));
    // Only big.bin keeps its older copy; first.txt and after.txt around it are restored, so a
    // damaged file does not stop the recovery.
    EXPECT_EQ(test::Snapshot(mem, "/dest"), (Tree{{"Docs", "<dir>"},
                                                  {"Docs/first.txt", "first"},
                                                  {"Docs/big.bin", "old big"},
                                                  {"Docs/after.txt", "after <ro>"}}));
  }
}

TEST_F(RecoveryJobTest, ImageThatEndsInsideAFileFailsAndLeavesNoShortFile) {
  const std::string sample = Sample();
  test::ParsedImage parsed;
  ASSERT_TRUE(test::ParseImage(sample, &parsed));
  const test::ParsedBlock& finalBlock = parsed.entries[2].blocks[1];
  std::string noLastBlock = sample;
  // Clearing byte 12 of big.bin's final block takes away its last mark, so the reader expects more
  // blocks.
  noLastBlock[finalBlock.offset + 12] = 0;
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // The first case drops big.bin's final block; the second ends right after big.bin's 532-byte
  // entry, before any block; the third has no block marked last and ends where after.txt's entry
  // would start.
  const Case cases[] = {
      {"cut at a block boundary", sample.substr(0, finalBlock.offset), "the image ends inside a file"},
      {"cut before the first block", sample.substr(0, parsed.entries[2].offset + 532),
       "the image ends inside a file"},
      {"no block marked last, at the end", noLastBlock.substr(0, parsed.entries[3].offset),
       "the image ends inside a file"},
      // The next entry is then taken for a block, which does not decode.
      {"no block marked last, then more entries", noLastBlock, nullptr},
  };
  for (const Case& c : cases) {
    for (bool older : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (older ? " over an older copy" : ""));
      test::RemoveTree(mem, "/dest");
      ASSERT_TRUE(mem.MakeDirs("/dest/Docs"));
      if (older) {
        ASSERT_TRUE(mem.WriteFile("/dest/Docs/big.bin", "old big"));
      }
      Store(c.bytes);
      EXPECT_TRUE(test::RunRecovery(job, &mem, kImage, "/dest", kPassword, errors));
      std::vector<FileFailure> failures = DrainErrors(*errors);
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0].kind, FOE_BAD_FORMAT);
      // A null reason leaves the message unchecked, since it depends on how the next entry fails
      // to decode as a block.
      if (c.reason) {
        EXPECT_EQ(failures[0].reason, c.reason);
      }
      // first.txt precedes big.bin and is whole; big.bin is never left short: it keeps its older
      // copy or is absent, and after.txt is never reached.
      Tree expected{{"Docs", "<dir>"}, {"Docs/first.txt", "first"}};
      if (older) expected["Docs/big.bin"] = "old big";
      EXPECT_EQ(test::Snapshot(mem, "/dest"), expected);
    }
  }
}

TEST_F(RecoveryJobTest, AbortRemovesOnlyNewFilesAndNeverLeavesOneCut) {
  ASSERT_TRUE(mem.MakeDirs("/dest/Docs"));
  ASSERT_TRUE(mem.WriteFile("/dest/mine.txt", "the user's"));
  ASSERT_TRUE(mem.WriteFile("/dest/Docs/a.txt", "old a"));
  ASSERT_TRUE(mem.WriteFile("/dest/Docs/big.bin", "old big"));
  Store(test::ImageBuilder(kPassword)
            .Folder(u"Docs")
            .File(u"Docs\\a.txt", "new a")
            .File(u"Docs\\ro.txt", "ro", 0x01)
            .File(u"Docs\\big.bin", test::Pattern(3 * 65536, 2))
            .File(u"Docs\\c.txt", "c")
            .bytes());
  FaultEnv fault(&mem);
  std::mutex mutex;  // small files are written on the flush thread
  std::map<std::string, int> writesTo;
  // The hook runs on every operation and may run on two threads, so the counts are kept under the
  // mutex.
  fault.SetHook([&](FaultEnv::Op op, const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex);
    if (op == FaultEnv::Op::kWrite && ++writesTo[path] == 2) job.command = JOB_STOPPED;  // big.bin's second block
  });
  // An abort reports no failure.
  EXPECT_EQ(Recover(kPassword, &fault), Failures{});
  // ro.txt was a new name, so the abort removes it; c.txt is never written.
  EXPECT_EQ(test::Snapshot(mem, "/dest"), (Tree{{"Docs", "<dir>"},
                                                {"Docs/a.txt", "new a"},  // replaced whole, kept
                                                {"Docs/big.bin", "old big"},
                                                {"mine.txt", "the user's"}}));
  // The new files were removed, so none stays listed as created.
  EXPECT_TRUE(job.createdFiles.empty());
}

TEST_F(RecoveryJobTest, EntryNamingTheImageCannotReplaceIt) {
  const std::string image = "/dest/saved.dfi";
  // The image lies inside the destination and holds an entry with its own name.
  std::string bytes = test::ImageBuilder(kPassword).File(u"saved.dfi", "overwritten").bytes();
  Store(bytes, image);
  EXPECT_TRUE(test::RunRecovery(job, &mem, image, "/dest", kPassword, errors));
  EXPECT_EQ(DrainErrors(*errors),
            (std::vector<FileFailure>{{image, FOE_CREATE_FAILED, "it is the image being read"}}));
  // The image is left byte for byte as it was, and nothing else is created.
  EXPECT_EQ(test::Snapshot(mem, "/dest"), (Tree{{"saved.dfi", bytes}}));
}

TEST(IsBackupImage, NeedsTheExactExtensionAndTheMagic) {
  MemEnv mem;
  ASSERT_TRUE(mem.MakeDirs("/i"));
  std::string header = test::ImageBuilder("pw").bytes();
  for (const char* name : {"/i/a.dfi", "/i/.dfi", "/i/a.DFI", "/i/a.dfi.bak", "/i/short.dfi"})
    ASSERT_TRUE(mem.WriteFile(name, std::string(name) == "/i/short.dfi" ? header.substr(0, 3) : header));
  EXPECT_TRUE(IsBackupImage(&mem, "/i/a.dfi"));
  // A bare .dfi name still counts.
  EXPECT_TRUE(IsBackupImage(&mem, "/i/.dfi"));
  // The extension must match in case and come last.
  EXPECT_FALSE(IsBackupImage(&mem, "/i/a.DFI"));
  EXPECT_FALSE(IsBackupImage(&mem, "/i/a.dfi.bak"));
  EXPECT_FALSE(IsBackupImage(&mem, "/i/short.dfi"));
  // A missing file and a name with no .dfi extension are both refused.
  EXPECT_FALSE(IsBackupImage(&mem, "/i/none.dfi"));
  EXPECT_FALSE(IsBackupImage(&mem, "dfi"));
}

}  // namespace
}  // namespace nv
