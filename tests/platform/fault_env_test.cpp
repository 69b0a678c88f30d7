/*
 * Tests FaultEnv, a wrapper around another Env that breaks chosen file system calls. It counts
 * changing calls and fails a chosen one, gives each opened file a byte budget that ends in a short
 * write or read, and fails opens, renames, deletes and similar calls on paths that match a
 * pattern. It can also run a hook ahead of operations and replace the storage traits it reports.
 * Most tests wrap a MemEnv, set a rule, act through the FaultEnv or a Dir or file it hands out,
 * then read the MemEnv directly to see what really changed. Reset clears the rules, the call
 * counter and the last write error between phases.
 */
#include "tests/support/fault_env.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/mem_env.h"
#include "tests/platform/temp_dir.h"

namespace nv {
namespace {

// Builds open options with full sharing, so a second handle on the same path is never refused for
// sharing reasons.
OpenOptions Options(Access access, Disposition disposition) {
  OpenOptions options;
  options.access = access;
  options.disposition = disposition;
  options.share = Share::kShareAll;
  return options;
}

class FaultEnvTest : public ::testing::Test {
 protected:
  // Each fixture test works under /d, so a failure here stops the test before it acts.
  void SetUp() override { ASSERT_TRUE(mem_.MakeDirs("/d")); }

  std::string Contents(const std::string& path) {
    std::string data;
    return mem_.ReadFile(path, &data) ? data : "<none>";
  }

  MemEnv mem_;
  // Declared after mem_, so mem_ is built before the wrapper that points at it and outlives it.
  FaultEnv env_{&mem_};
};

// Changing calls are counted through the Env and its Dirs alike, and the
// chosen one fails with the chosen error, as a short write where asked.
TEST_F(FaultEnvTest, ChangingCallsAreCountedAndTheChosenOneFails) {
  // Succeeds only if the write, the sync and the rename all succeed. Only the rename's error lands
  // in renameError.
  const auto run = [this](FsError* renameError) {
    auto file = env_.Open("/d/a.bin", Options(Access::kWrite, Disposition::kCreateAlways), nullptr);
    size_t written = 0;
    // A failed write skips the Sync through short-circuiting, but the rename below still runs.
    const bool wrote = file && file->Write("123456", 6, &written) && file->Sync();
    std::unique_ptr<Dir> dir = env_.OpenDir("/d", nullptr);
    const bool renamed = dir && dir->Rename("a.bin", "b.bin", renameError);
    return wrote && renamed;
  };
  FsError why = FsError::kOk;
  EXPECT_TRUE(run(&why));
  EXPECT_EQ(env_.ChangingCalls(), 3u);  // write, flush, rename; opens change nothing

  env_.Reset();
  EXPECT_EQ(env_.ChangingCalls(), 0u);
  // Indexes count from zero: the write is 0, the sync is 1 and the rename is 2, so the rename
  // fails here and the file keeps its name.
  env_.FailChangingCall(2, FsError::kNoSpace);
  EXPECT_FALSE(run(&why));
  EXPECT_EQ(why, FsError::kNoSpace);
  EXPECT_EQ(Contents("/d/a.bin"), "123456");

  env_.Reset();
  // Index 0 is the write. The third argument makes it a short write, so part of the data reaches
  // storage before the error, here "123" of "123456".
  env_.FailChangingCall(0, FsError::kIo, true);
  EXPECT_FALSE(run(&why));
  // The error is recorded on the Env even though the failing call went through a file.
  EXPECT_EQ(env_.LastWriteError(), FsError::kIo);
  EXPECT_EQ(Contents("/d/a.bin"), "123");  // the rename finds b.bin taken since the first run
}

TEST_F(FaultEnvTest, WriteBudgetGivesAShortWriteThenFailures) {
  env_.FailWritesAfter("a.bin", 10);
  auto file = env_.Open("/d/a.bin", Options(Access::kWrite, Disposition::kCreateNew), nullptr);
  ASSERT_TRUE(file);
  size_t written = 0;
  EXPECT_TRUE(file->Write("123456", 6, &written));
  EXPECT_EQ(env_.LastWriteError(), FsError::kOk);
  // After 6 of the 10 bytes, 4 remain, so this write stores "789a" and then fails.
  EXPECT_FALSE(file->Write("789abc", 6, &written));
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(env_.LastWriteError(), FsError::kNoSpace);
  EXPECT_FALSE(file->Write("z", 1, &written));
  EXPECT_EQ(written, 0u);
  // Only writing is limited, so syncing and closing still succeed.
  EXPECT_TRUE(file->Sync());
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Contents("/d/a.bin"), "123456789a");

  // Other paths write freely; each matching file gets a budget of its own.
  auto other = env_.Open("/d/b.bin", Options(Access::kWrite, Disposition::kCreateNew), nullptr);
  EXPECT_TRUE(other->Write("123456789abc", 12, &written));
  auto again = env_.Open("/d/a.bin", Options(Access::kWrite, Disposition::kCreateAlways), nullptr);
  // A new open of a matching path starts a fresh 10-byte budget. Using it exactly is a success,
  // and the next byte fails.
  EXPECT_TRUE(again->Write("123456789a", 10, &written));
  EXPECT_FALSE(again->Write("b", 1, &written));
}

TEST_F(FaultEnvTest, WriteBudgetReportsTheChosenError) {
  // The empty pattern matches every path, and a zero budget fails the first write without storing
  // a byte.
  env_.FailWritesAfter("", 0, FsError::kIo);
  auto file = env_.Open("/d/f", Options(Access::kWrite, Disposition::kCreateNew), nullptr);
  ASSERT_TRUE(file);
  // Starts at 1 so the check below proves that a failed write resets the count to 0.
  size_t written = 1;
  EXPECT_FALSE(file->Write("x", 1, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(env_.LastWriteError(), FsError::kIo);
  env_.Reset();
  EXPECT_EQ(env_.LastWriteError(), FsError::kOk);
}

TEST_F(FaultEnvTest, ReadBudgetGivesAShortReadThenFailures) {
  ASSERT_TRUE(mem_.WriteFile("/d/big", std::string(20, 'x')));
  ASSERT_TRUE(mem_.WriteFile("/d/small", "abcd"));
  // An 8-byte budget: 5 bytes are read, then 3 of the next 5, then nothing.
  env_.FailReadsAfter("/d/", 8);
  char buffer[16];
  size_t got = 0;
  auto big = env_.Open("/d/big", Options(Access::kRead, Disposition::kOpenExisting), nullptr);
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->Read(buffer, 5, &got));
  EXPECT_FALSE(big->Read(buffer, 5, &got));
  EXPECT_EQ(got, 3u);
  EXPECT_FALSE(big->Read(buffer, 5, &got));
  EXPECT_EQ(got, 0u);

  // Reaching the end of a file within the budget is no failure.
  auto small = env_.Open("/d/small", Options(Access::kRead, Disposition::kOpenExisting), nullptr);
  ASSERT_TRUE(small);
  // This open gets its own 8-byte budget. The file holds only 4 bytes, so the read stops at the
  // end well inside the budget.
  EXPECT_TRUE(small->Read(buffer, 6, &got));
  EXPECT_EQ(got, 4u);
}

TEST_F(FaultEnvTest, FailedOpenCreatesAndTruncatesNothing) {
  ASSERT_TRUE(mem_.WriteFile("/d/keep", "data"));
  env_.FailOpen("/d/", FsError::kAccessDenied);
  FsError error = FsError::kOk;
  // The open fails before reaching mem_, so kCreateAlways neither creates /d/new nor truncates
  // /d/keep, as the checks below show.
  EXPECT_FALSE(env_.Open("/d/new", Options(Access::kWrite, Disposition::kCreateAlways), &error));
  EXPECT_EQ(error, FsError::kAccessDenied);
  EXPECT_FALSE(env_.Open("/d/keep", Options(Access::kWrite, Disposition::kCreateAlways), &error));
  EXPECT_EQ(Contents("/d/new"), "<none>");
  EXPECT_EQ(Contents("/d/keep"), "data");

  env_.Reset();
  EXPECT_TRUE(env_.Open("/d/keep", Options(Access::kRead, Disposition::kOpenExisting), &error));
  // A successful open writes kOk into the error, overwriting the kAccessDenied left above.
  EXPECT_EQ(error, FsError::kOk);
}

TEST_F(FaultEnvTest, RenameFailsWhenEitherPathMatches) {
  ASSERT_TRUE(mem_.WriteFile("/d/a", "A"));
  ASSERT_TRUE(mem_.WriteFile("/d/b", "B"));
  // With no error given, a matching rename reports kIo. The pattern is checked against both the
  // source and the destination.
  env_.FailRename("victim");
  FsError error = FsError::kOk;
  EXPECT_FALSE(env_.Rename("/d/a", "/d/victim", &error));
  EXPECT_EQ(error, FsError::kIo);
  EXPECT_FALSE(env_.Replace("/d/a", "/d/victim", &error));
  // Goes straight to mem_, so the rule does not stop it and victim exists as a source.
  ASSERT_TRUE(mem_.Rename("/d/b", "/d/victim", nullptr));
  EXPECT_FALSE(env_.Rename("/d/victim", "/d/c", &error));
  EXPECT_FALSE(env_.Replace("/d/victim", "/d/a", &error));
  EXPECT_EQ(Contents("/d/a"), "A");
  EXPECT_EQ(Contents("/d/victim"), "B");
  // Neither path contains "victim", so the rename goes through.
  EXPECT_TRUE(env_.Rename("/d/a", "/d/c", &error));
  EXPECT_EQ(Contents("/d/c"), "A");
}

// Each rule against the operation it breaks: it fails on a matching path only,
// changes nothing, and works again after Reset.
TEST_F(FaultEnvTest, EachRuleBreaksItsOperationOnMatchingPaths) {
  struct Case {
    const char* name;
    std::function<void(FaultEnv&)> rule;
    std::function<bool(Env&, const std::string& folder)> operation;
  };
  // Each case gets an empty directory to remove, a file to delete, rename, open or change, and no
  // "new" entry, so the checks below can tell whether anything changed.
  auto prepare = [this](const std::string& folder) {
    ASSERT_TRUE(mem_.MakeDirs(folder + "/empty"));
    ASSERT_TRUE(mem_.WriteFile(folder + "/file", "x"));
  };
  const Case cases[] = {
      {"delete", [](FaultEnv& e) { e.FailDelete("hit"); },
       [](Env& e, const std::string& f) { return e.DeleteFile(f + "/file", nullptr); }},
      {"create dir", [](FaultEnv& e) { e.FailCreateDir("hit"); },
       [](Env& e, const std::string& f) { return e.CreateDir(f + "/new", 0755, nullptr); }},
      {"remove dir", [](FaultEnv& e) { e.FailRemoveDir("hit"); },
       [](Env& e, const std::string& f) { return e.RemoveDir(f + "/empty", nullptr); }},
      {"attributes", [](FaultEnv& e) { e.FailSetAttributes("hit"); },
       [](Env& e, const std::string& f) { return e.SetAttributes(f + "/file", kAttrReadOnly); }},
      {"sync dir", [](FaultEnv& e) { e.FailSync("hit"); },
       [](Env& e, const std::string& f) { return e.SyncDir(f); }},
      // The same rules reach the operations of a Dir, matched on its path and the name.
      {"delete in a dir", [](FaultEnv& e) { e.FailDelete("hit"); },
       [](Env& e, const std::string& f) { return e.OpenDir(f, nullptr)->DeleteFile("file", nullptr); }},
      {"create dir in a dir", [](FaultEnv& e) { e.FailCreateDir("hit"); },
       [](Env& e, const std::string& f) { return e.OpenDir(f, nullptr)->CreateDir("new", 0755, nullptr); }},
      {"remove dir in a dir", [](FaultEnv& e) { e.FailRemoveDir("hit"); },
       [](Env& e, const std::string& f) { return e.OpenDir(f, nullptr)->RemoveDir("empty", nullptr); }},
      {"attributes in a dir", [](FaultEnv& e) { e.FailSetAttributes("hit"); },
       [](Env& e, const std::string& f) { return e.OpenDir(f, nullptr)->SetAttributes("file", kAttrReadOnly); }},
      {"rename in a dir", [](FaultEnv& e) { e.FailRename("hit"); },
       [](Env& e, const std::string& f) {
         std::unique_ptr<Dir> dir = e.OpenDir(f, nullptr);
         return dir->Rename("file", "moved", nullptr) && dir->Rename("moved", "file", nullptr);
       }},
      {"open in a dir", [](FaultEnv& e) { e.FailOpen("hit", FsError::kAccessDenied); },
       [](Env& e, const std::string& f) {
         return e.OpenDir(f, nullptr)->Open("file", Options(Access::kRead, Disposition::kOpenExisting), nullptr) !=
                nullptr;
       }},
      {"sync of a dir", [](FaultEnv& e) { e.FailSync("hit"); },
       [](Env& e, const std::string& f) { return e.OpenDir(f, nullptr)->Sync(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the rule of the previous case, which also matches "hit", so only this case's rule is
    // in force.
    env_.Reset();
    // Folders are named after the case, so changes left by an earlier case's miss run don't affect
    // this one. A case name containing "hit" would make its miss folder match as well.
    std::string hit = std::string("/hit-") + c.name;
    std::string miss = std::string("/miss-") + c.name;
    prepare(hit);
    prepare(miss);
    c.rule(env_);
    EXPECT_FALSE(c.operation(env_, hit));
    EXPECT_EQ(Contents(hit + "/file"), "x");
    // kAttrArchive is what a file written by mem_ reports, so any other value would mean the
    // attribute change went through.
    uint32_t attributes = 0;
    EXPECT_TRUE(mem_.GetAttributes(hit + "/file", &attributes));
    EXPECT_EQ(attributes, kAttrArchive);
    EXPECT_TRUE(mem_.GetAttributes(hit + "/empty", &attributes));
    EXPECT_FALSE(mem_.GetAttributes(hit + "/new", &attributes));
    // The same rule leaves a folder without "hit" in its path alone.
    EXPECT_TRUE(c.operation(env_, miss));
    env_.Reset();
    // The hit folder is still as prepared, so after Reset the very same call succeeds, showing the
    // rule alone caused the failure.
    EXPECT_TRUE(c.operation(env_, hit));
  }
}

TEST_F(FaultEnvTest, FilesTellWhyTheyFailed) {
  // Each file matches only its own rule. The first uses the default kNoSpace, the second kIo with
  // no budget at all.
  env_.FailWritesAfter("/d/full", 2);
  env_.FailWritesAfter("/d/broken", 0, FsError::kIo);
  std::unique_ptr<Dir> dir = env_.OpenDir("/d", nullptr);
  ASSERT_TRUE(dir);
  // A file opened through a Dir is matched on the joined path "/d/full".
  auto full = dir->Open("full", Options(Access::kWrite, Disposition::kCreateNew), nullptr);
  auto broken = env_.Open("/d/broken", Options(Access::kWrite, Disposition::kCreateNew), nullptr);
  ASSERT_TRUE(full && broken);
  size_t written = 0;
  EXPECT_FALSE(full->Write("abc", 3, &written));
  EXPECT_EQ(full->LastError(), FsError::kNoSpace);
  EXPECT_FALSE(broken->Write("abc", 3, &written));
  EXPECT_EQ(broken->LastError(), FsError::kIo);
  // Set after the open, yet it reaches the file already open.
  env_.FailSync("/d/broken");
  EXPECT_FALSE(broken->Sync());
  EXPECT_EQ(broken->LastError(), FsError::kIo);
}

TEST_F(FaultEnvTest, HookSeesEachChangingCallBeforeItHappens) {
  std::vector<std::string> seen;
  // Dir calls reach the hook with the joined path, and opens are reported too, though they don't
  // count as changing calls.
  env_.SetHook([&](FaultEnv::Op op, const std::string& path) {
    seen.push_back(std::to_string(static_cast<int>(op)) + " " + path);
    // The hook may change the file system; the call then meets the change.
    if (op == FaultEnv::Op::kDelete) mem_.WriteFile("/d/made-by-hook", "");
  });
  std::unique_ptr<Dir> dir = env_.OpenDir("/d", nullptr);
  auto file = dir->Open("f", Options(Access::kWrite, Disposition::kCreateNew), nullptr);
  size_t written = 0;
  ASSERT_TRUE(file->Write("x", 1, &written));
  ASSERT_TRUE(dir->DeleteFile("f", nullptr));
  // Turns an Op into text the same way the hook does, so both lists compare equal.
  auto op = [](FaultEnv::Op o) { return std::to_string(static_cast<int>(o)); };
  EXPECT_EQ(seen, (std::vector<std::string>{op(FaultEnv::Op::kOpenDir) + " /d", op(FaultEnv::Op::kOpen) + " /d/f",
                                            op(FaultEnv::Op::kWrite) + " /d/f", op(FaultEnv::Op::kDelete) + " /d/f"}));
  EXPECT_EQ(Contents("/d/made-by-hook"), "");
}

TEST_F(FaultEnvTest, SyncRuleReachesFilesAlreadyOpen) {
  auto file = env_.Open("/d/f", Options(Access::kWrite, Disposition::kCreateNew), nullptr);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Sync());
  // Rules are checked when a call is made, not when the file was opened.
  env_.FailSync("/d/f");
  EXPECT_FALSE(file->Sync());
  size_t written = 0;
  EXPECT_TRUE(file->Write("x", 1, &written));  // only syncing is broken
  env_.Reset();
  EXPECT_TRUE(file->Sync());
}

TEST_F(FaultEnvTest, PassesQueriesThrough) {
  ASSERT_TRUE(mem_.WriteFile("/d/f", "abc"));
  ASSERT_TRUE(mem_.MakeSymlink("/d/l", "/d/f"));
  // Matches every path, yet none of the queries below fail, since they don't open files.
  env_.FailOpen("", FsError::kIo);
  EntryInfo info;
  ASSERT_TRUE(env_.Stat("/d/f", &info));
  EXPECT_EQ(info.size, 3u);
  uint32_t attributes = 0;
  ASSERT_TRUE(env_.GetAttributes("/d/l", &attributes));
  // Reports the link itself, not its target.
  EXPECT_EQ(attributes, kAttrReparsePoint);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(env_.ListDir("/d", &entries));
  // The two entries are f and the link l.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(env_.LongForm("/d/l"), "/d/f");
}

// Storage set for matching paths hides what the wrapped Env says until Reset;
// the latest matching rule wins, so a test can set a default first.
TEST_F(FaultEnvTest, StorageTraitsOfMatchingPathsAreReplaced) {
  const StorageTraits disk{StorageMedium::kRotational, FileSystemKind::kInPlace, "ext4"};
  const StorageTraits ssd{StorageMedium::kSolidState, FileSystemKind::kInPlace, "ext4"};
  const StorageTraits btrfs{StorageMedium::kUnknown, FileSystemKind::kCopyOnWrite, "btrfs"};
  ASSERT_TRUE(mem_.WriteFile("/d/a", "x"));
  ASSERT_TRUE(mem_.WriteFile("/d/b", "x"));
  mem_.SetStorageTraits("/", disk);
  // The empty pattern matches every path and acts as the default. The later "/d/b" rule wins for
  // that path.
  env_.SetStorageTraits("", ssd);
  env_.SetStorageTraits("/d/b", btrfs);
  EXPECT_EQ(env_.GetStorageTraits("/d/a"), ssd);
  EXPECT_EQ(env_.GetStorageTraits("/d/b"), btrfs);
  env_.Reset();
  // After Reset, the traits set on mem_ show through again.
  EXPECT_EQ(env_.GetStorageTraits("/d/b"), disk);
}

TEST(FaultEnvRealTest, ShortWriteOnTheRealFileSystem) {
  testing::TempDir dir;
  // Wraps the real file system. The pattern "/victim" matches the file's path inside the temporary
  // directory.
  FaultEnv env(Env::Default());
  env.FailWritesAfter("/victim", 3);
  const std::string path = dir.path() + "/victim";
  auto file = env.Open(path, Options(Access::kWrite, Disposition::kCreateNew), nullptr);
  ASSERT_TRUE(file);
  size_t written = 0;
  EXPECT_FALSE(file->Write("abcdef", 6, &written));
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(file->Sync());
  ASSERT_TRUE(file->Close());
  EntryInfo info;
  // Stat confirms that only the 3 bytes within the budget reached the disk.
  ASSERT_TRUE(env.Stat(path, &info));
  EXPECT_EQ(info.size, 3u);
}

}  // namespace
}  // namespace nv
