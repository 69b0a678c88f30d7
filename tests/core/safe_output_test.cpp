// New files that appear only complete, the clean-up of what a killed run
// left behind, and walking folders without ever entering a swapped-in link.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/folder_chain.h"
#include "core/pending_output.h"
#include "core/temp_files.h"
#include "tests/support/fault_env.h"
#include "tests/support/mem_env.h"

namespace nv {
namespace {

// mem_ is the in-memory file system and env_ wraps it to inject failures and watch operations;
// dir_ is opened through env_ so the code under test meets the faults, while the checks read mem_
// directly.
class SafeOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mem_.MakeDirs("/d"));
    dir_ = env_.OpenDir("/d", nullptr);
    ASSERT_TRUE(dir_);
  }

  std::string Contents(const std::string& path) {
    std::string data;
    return mem_.ReadFile(path, &data) ? data : "<none>";
  }

  // Entry names of a folder, read past the fault layer.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<DirEntry> entries;
    mem_.ListDir(folder, &entries);
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) names.push_back(entry.name);
    return names;
  }

  // Writes data through a PendingOutput and commits it; the commit's result.
  bool WriteAndCommit(const std::string& name, const std::string& data, bool replace, FsError* error) {
    // A failure to create or to write also returns false, before Commit is reached.
    PendingOutput output(*dir_, name, TempContent::kPlain);
    if (!output.Create(error)) return false;
    size_t written = 0;
    if (!output.file()->Write(data.data(), data.size(), &written)) return false;
    return output.Commit(kAttrArchive, replace, error) == FOE_NONE;
  }

  MemEnv mem_;
  FaultEnv env_{&mem_};
  std::unique_ptr<Dir> dir_;
};

TEST_F(SafeOutputTest, NothingAppearsUnderTheFinalNameUntilCommit) {
  PendingOutput output(*dir_, "out", TempContent::kPlain);
  ASSERT_TRUE(output.Create(nullptr));
  size_t written = 0;
  ASSERT_TRUE(output.file()->Write("data", 4, &written));
  // While the output is open the folder holds only a temporary name, and the final name does not
  // exist.
  std::vector<std::string> names = Names("/d");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(IsTempName(names[0]));
  EXPECT_EQ(Contents("/d/out"), "<none>");
  // Commit moves the data under the final name and applies the given attributes, leaving no
  // temporary file.
  ASSERT_EQ(output.Commit(kAttrReadOnly, false, nullptr), FOE_NONE);
  EXPECT_EQ(Names("/d"), std::vector<std::string>{"out"});
  EXPECT_EQ(Contents("/d/out"), "data");
  uint32_t attributes = 0;
  ASSERT_TRUE(mem_.GetAttributes("/d/out", &attributes));
  EXPECT_TRUE(attributes & kAttrReadOnly);
}

TEST_F(SafeOutputTest, AnExistingEntryIsKeptOrReplacedWholeButNeverWrittenThrough) {
  ASSERT_TRUE(mem_.WriteFile("/d/kept", "old"));
  FsError error = FsError::kOk;
  // Without replace, an existing file makes the commit fail with kExists and keeps its old
  // contents.
  EXPECT_FALSE(WriteAndCommit("kept", "new", false, &error));
  EXPECT_EQ(error, FsError::kExists);
  EXPECT_EQ(Contents("/d/kept"), "old");
  EXPECT_EQ(Names("/d"), std::vector<std::string>{"kept"}) << "the temporary file must go";

  // A symbolic link under the final name is replaced; its target stays.
  ASSERT_TRUE(mem_.MakeDirs("/elsewhere"));
  ASSERT_TRUE(mem_.WriteFile("/elsewhere/target", "outside"));
  ASSERT_TRUE(mem_.MakeSymlink("/d/link", "/elsewhere/target"));
  // With replace the link itself is swapped for the new file rather than followed, so the file
  // outside /d is untouched and /d/link becomes a regular file.
  ASSERT_TRUE(WriteAndCommit("link", "new", true, &error));
  EXPECT_EQ(Contents("/elsewhere/target"), "outside");
  EntryInfo info;
  ASSERT_TRUE(mem_.Stat("/d/link", &info));
  EXPECT_EQ(info.type, EntryType::kFile);
  EXPECT_EQ(Contents("/d/link"), "new");
}

TEST_F(SafeOutputTest, AFailedFlushOrMoveLeavesNoTemporaryFile) {
  ASSERT_TRUE(mem_.WriteFile("/d/out", "old"));
  FsError error = FsError::kOk;
  env_.FailSync("~norvane-");
  {
    PendingOutput output(*dir_, "out", TempContent::kPlain);
    ASSERT_TRUE(output.Create(nullptr));
    // A failed flush of the temporary file makes the commit report FOE_WRITE_FAILED with kIo.
    EXPECT_EQ(output.Commit(kAttrArchive, true, &error), FOE_WRITE_FAILED);
    EXPECT_EQ(error, FsError::kIo);
  }
  env_.Reset();
  env_.FailRename("/d/out");
  {
    PendingOutput output(*dir_, "out", TempContent::kPlain);
    ASSERT_TRUE(output.Create(nullptr));
    // A failed move onto the final name reports FOE_CREATE_FAILED.
    EXPECT_EQ(output.Commit(kAttrArchive, true, &error), FOE_CREATE_FAILED);
  }
  env_.Reset();
  env_.FailWritesAfter("~norvane-", 2);
  EXPECT_FALSE(WriteAndCommit("out", "new", true, &error));
  // After all three failures only the old file remains, so each failed output removed its
  // temporary file, including the two that merely went out of scope.
  EXPECT_EQ(Names("/d"), std::vector<std::string>{"out"});
  EXPECT_EQ(Contents("/d/out"), "old");
}

// A flush made ahead of the commit (on a flush thread) is the only one: the
// commit moves the file without flushing it again.
TEST_F(SafeOutputTest, AFlushAheadOfTheCommitIsNotRepeated) {
  PendingOutput output(*dir_, "out", TempContent::kPlain);
  ASSERT_TRUE(output.Create(nullptr));
  size_t written = 0;
  ASSERT_TRUE(output.file()->Write("data", 4, &written));
  // After this flush Commit does not flush again, as the failing flush set next shows.
  ASSERT_TRUE(output.Flush());
  env_.FailSync("~norvane-");  // a second flush would now fail the commit
  FsError error = FsError::kOk;
  EXPECT_EQ(output.Commit(kAttrArchive, false, &error), FOE_NONE);
  EXPECT_EQ(Contents("/d/out"), "data");
}

// Outputs flushed together take one flush of their file system, after which
// no commit flushes again; a write-back failure of any of them, not only
// of the one the flush goes through, fails them all.
TEST_F(SafeOutputTest, OutputsFlushedTogetherShareOneFlush) {
  // Creates outputs a, b and c one after another; the entry that appears while b is created is b's
  // temporary name, found by comparing listings.
  auto writeThree = [this](std::vector<std::unique_ptr<PendingOutput>>* outputs, std::string* secondTemp) {
    for (const char* name : {"a", "b", "c"}) {
      std::vector<std::string> before = Names("/d");
      auto output = std::make_unique<PendingOutput>(*dir_, name, TempContent::kPlain);
      ASSERT_TRUE(output->Create(nullptr));
      size_t written = 0;
      ASSERT_TRUE(output->file()->Write(name, 1, &written));
      for (const std::string& entry : Names("/d"))
        if (std::find(before.begin(), before.end(), entry) == before.end() && *name == 'b') *secondTemp = entry;
      outputs->push_back(std::move(output));
    }
  };
  std::vector<std::unique_ptr<PendingOutput>> outputs;
  std::string secondTemp;
  writeThree(&outputs, &secondTemp);
  int flushes = 0;
  // Counts every flush that reaches the file system.
  env_.SetHook([&flushes](FaultEnv::Op op, const std::string&) { flushes += op == FaultEnv::Op::kSync; });
  FsError error = FsError::kIo;
  ASSERT_TRUE(FlushTogether({outputs[0].get(), outputs[1].get(), outputs[2].get()}, &error));
  EXPECT_EQ(error, FsError::kOk);
  // One flush served all three outputs.
  EXPECT_EQ(flushes, 1);
  env_.FailSync("~norvane-");
  // Flushes of the temporary files now fail, yet every commit succeeds, so none of them flushed
  // again.
  for (auto& output : outputs) EXPECT_EQ(output->Commit(kAttrArchive, false, &error), FOE_NONE);
  EXPECT_EQ(Contents("/d/b"), "b");
  env_.Reset();

  outputs.clear();
  writeThree(&outputs, &secondTemp);
  ASSERT_FALSE(secondTemp.empty());
  // Only b's temporary file fails to flush.
  env_.FailSync(secondTemp);
  EXPECT_FALSE(FlushTogether({outputs[0].get(), outputs[1].get(), outputs[2].get()}, &error));
  EXPECT_EQ(error, FsError::kIo);
  // None counts as flushed: a commit flushes again, and fails where the data may be lost.
  EXPECT_EQ(outputs[1]->Commit(kAttrArchive, true, &error), FOE_WRITE_FAILED);
  // Cleared while flushes still exists: locals are destroyed in reverse order, so outputs outlive
  // flushes and their clean-up could still reach the hook.
  env_.SetHook(nullptr);
}

TEST_F(SafeOutputTest, TemporaryNames) {
  // Plain and cipher contents get different suffixes, and two plain names differ, so each call
  // draws a fresh name.
  const std::string plain = NewTempName(TempContent::kPlain);
  const std::string cipher = NewTempName(TempContent::kCipher);
  EXPECT_TRUE(IsTempName(plain));
  EXPECT_TRUE(IsTempName(cipher));
  EXPECT_NE(plain, NewTempName(TempContent::kPlain));
  EXPECT_EQ(cipher.substr(cipher.size() - 8), ".enc.tmp");
  for (const char* name : {"~norvane-0123456789abcdef.tmp", "~norvane-0123456789abcdef.enc.tmp"})
    EXPECT_TRUE(IsTempName(name)) << name;
  // The accepted names carry sixteen lower-case hexadecimal digits after "~norvane-" and end in
  // ".tmp" or ".enc.tmp"; fifteen or seventeen digits, upper case, or any text before or after is
  // refused.
  for (const char* name : {"~norvane-0123456789abcde.tmp", "~norvane-0123456789ABCDEF.tmp",
                           "~norvane-0123456789abcdef.tmp.bak", "x~norvane-0123456789abcdef.tmp",
                           "report.tmp", "~norvane-0123456789abcdefg.tmp"})
    EXPECT_FALSE(IsTempName(name)) << name;
}

TEST_F(SafeOutputTest, StaleTemporaryFilesAreWipedAndRemovedButHeldOnesStay) {
  const std::string stalePlain = "~norvane-00000000000000aa.tmp";
  const std::string staleCipher = "~norvane-00000000000000bb.enc.tmp";
  ASSERT_TRUE(mem_.WriteFile("/d/" + stalePlain, "secret plain text", 0400));
  ASSERT_TRUE(mem_.WriteFile("/d/" + staleCipher, "cipher"));
  ASSERT_TRUE(mem_.WriteFile("/d/user.tmp", "the user's"));
  // live holds a temporary file of its own, which the sweep must leave alone.
  PendingOutput live(*dir_, "live", TempContent::kPlain);
  ASSERT_TRUE(live.Create(nullptr));

  std::vector<std::string> wrote;
  env_.SetHook([&](FaultEnv::Op op, const std::string& path) {
    if (op == FaultEnv::Op::kWrite) wrote.push_back(path);
  });
  // Counts what was removed: the two stale files, the read-only one included, but not user.tmp nor
  // live's temporary file.
  EXPECT_EQ(SweepStaleTemps(*dir_), 2u);
  EXPECT_EQ(wrote, std::vector<std::string>{"/d/" + stalePlain}) << "only plain text is overwritten first";
  std::vector<std::string> names = Names("/d");
  // What remains is user.tmp and live's temporary file.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(Contents("/d/user.tmp"), "the user's");
  EXPECT_NE(std::find(names.begin(), names.end(), "user.tmp"), names.end());
  EXPECT_EQ(live.Commit(kAttrArchive, false, nullptr), FOE_NONE) << "a file being written is left alone";
}

TEST(FolderChainTest, ReachesFoldersByNameAndNeverEntersALink) {
  MemEnv mem;
  ASSERT_TRUE(mem.MakeDirs("/r/a/b"));
  ASSERT_TRUE(mem.MakeDirs("/r/c"));
  ASSERT_TRUE(mem.MakeDirs("/outside/b"));
  FaultEnv env(&mem);
  std::vector<std::string> opened;
  env.SetHook([&](FaultEnv::Op op, const std::string& path) {
    if (op == FaultEnv::Op::kOpenDir) opened.push_back(path);
  });
  // The chain starts from an open root; Reach opens the named folders below it one at a time.
  FolderChain chain(env.OpenDir("/r", nullptr));
  FsError error = FsError::kOk;
  ASSERT_TRUE(chain.Reach({"a", "b"}, &error));
  ASSERT_TRUE(chain.Reach({"a"}, &error));
  EXPECT_EQ(chain.Reach({}, &error), &chain.root());
  ASSERT_TRUE(chain.Reach({"c"}, &error));
  // "/r" is opened once for the root, and reaching "a" after "a/b" opens nothing new.
  EXPECT_EQ(opened, (std::vector<std::string>{"/r", "/r/a", "/r/a/b", "/r/c"})) << "reuses what is open";

  // "a" is swapped for a link to another tree between two files.
  ASSERT_TRUE(mem.Rename("/r/a", "/r/a-moved", nullptr));
  ASSERT_TRUE(mem.MakeSymlink("/r/a", "/outside"));
  // The chain finds the link where "a" was and fails with kIsLink instead of following it into
  // /outside/b.
  EXPECT_FALSE(chain.Reach({"a", "b"}, &error));
  EXPECT_EQ(error, FsError::kIsLink);
  EXPECT_FALSE(chain.Reach({"missing"}, &error));
  EXPECT_EQ(error, FsError::kNotFound);
}

TEST(FolderChainTest, SplitsAPathBelowItsRoot) {
  // SplitBelow splits a path below root into its folder names and final name; it refuses the root
  // itself, a sibling that only shares leading text, empty components and a trailing slash.
  const struct {
    std::string root, path;
    bool ok;
    std::vector<std::string> folders;
    std::string name;
  } cases[] = {
      {"/r", "/r/f", true, {}, "f"},
      {"/r", "/r/a/b/f", true, {"a", "b"}, "f"},
      {"/", "/f", true, {}, "f"},
      {"/r/", "/r/a/f", true, {"a"}, "f"},
      {"/r", "/r", false, {}, ""},
      {"/r", "/rx/f", false, {}, ""},
      {"/r", "/r/a//f", false, {}, ""},
      {"/r", "/r/a/", false, {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> folders;
    std::string name;
    EXPECT_EQ(SplitBelow(c.root, c.path, &folders, &name), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(folders, c.folders) << c.path;
      EXPECT_EQ(name, c.name) << c.path;
    }
  }
}

}  // namespace
}  // namespace nv
