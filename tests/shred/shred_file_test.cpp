/*
 * Tests ShredOneFile on single files: the fixture puts a ShredJob in the state its worker runs in,
 * opens the file's folder through an Env and calls ShredOneFile, then checks the file's bytes and
 * names, the job's counters and the failures queued in its ErrorQueue. Calls go through a
 * RecordingEnv over a FaultEnv over the real file system, so a test can arm faults, act from the
 * hook before a call, and compare the order of seeks, writes and flushes. One test runs the same
 * code on a MemEnv instead.
 */
#include "shred/shred_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/job.h"
#include "tests/support/fault_env.h"
#include "tests/support/mem_env.h"
#include "shred/name_slots.h"
#include "shred/shred_passes.h"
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

// The 32-character name of dollar signs that the file is renamed to in the basic case; an entry
// already holding it must be left alone.
const std::string kDollars(32, '$');

class ShredOneFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

  // Puts the job in the state its worker runs in.
  void Prepare(ShredMethod method, uint64_t totalBytes = 0) {
    job.method = method;
    job.totalBytes = totalBytes;
    ASSERT_TRUE(PreparePasses(job));
    // The job queues its failures in the fixture's queue, which Failures reads back.
    job.errors = errors;
    job.pauseSleepMs = 5;
    job.command = JOB_RUNNING;
    job.state = JOB_RUNNING;
  }

  std::string Path(const std::string& name) const { return dir.path() + "/" + name; }

  // Shreds the file at path through its folder, opened as the job opens it.
  void Shred(Env& through, const std::string& path) {
    // ShredOneFile works through a Dir, so the folder is opened through the given Env and the file
    // is passed by base name along with its full path.
    std::unique_ptr<Dir> folder = through.OpenDir(ParentPath(path), nullptr);
    ASSERT_TRUE(folder) << path;
    ShredOneFile(job, *folder, BaseName(path), path);
  }

  // The positions, writes and flushes on one file, as "seek 0", "write N", "sync".
  std::vector<std::string> Io(const std::string& path) {
    std::vector<std::string> out;
    for (const FsEvent& event : env.Events()) {
      // Only events on this exact path count, so the churn files and the renamed name are left
      // out.
      if (event.path != path) continue;
      if (event.kind == FsEvent::kSeek) out.push_back("seek " + std::to_string(event.offset));
      if (event.kind == FsEvent::kWrite) out.push_back("write " + std::to_string(event.data.size()));
      if (event.kind == FsEvent::kSync) out.push_back("sync");
    }
    return out;
  }

  testing::TempDir dir;
  FaultEnv faults{Env::Default()};
  testing::RecordingEnv env{&faults};
  ShredJob job;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();
};

TEST_F(ShredOneFileTest, OverwritesEveryPassFromTheStartFlushesEachAndRemovesTheFile) {
  const uint64_t size = 65537;
  // 65537 bytes is one past 65536, so each pass is one 65536-byte write and one 1-byte write; this
  // method gives three passes.
  Prepare(SHRED_US_MILITARY, size);
  std::string path = Path("victim.bin");
  WriteBytes(path, Content(size));

  Shred(env, path);

  std::vector<std::string> onePass = {"seek 0", "write 65536", "write 1", "sync"};
  std::vector<std::string> expected;
  for (int pass = 0; pass < 3; ++pass) expected.insert(expected.end(), onePass.begin(), onePass.end());
  EXPECT_EQ(Io(path), expected);
  size_t write = 0;
  for (const FsEvent& event : env.EventsOf(FsEvent::kWrite)) {
    // Two writes per pass: writes 0 and 1 belong to pass 0, 2 and 3 to pass 1, and each compares
    // from the start of that pass's buffer.
    const std::vector<uint8_t>& buffer = job.passes[write / 2];
    EXPECT_EQ(0, std::memcmp(event.data.data(), buffer.data(), event.data.size())) << "write " << write;
    ++write;
  }
  // doneBytes counts every pass: 3 × 65537 = 196611.
  EXPECT_EQ(job.doneBytes, 3 * size);
  EXPECT_DOUBLE_EQ(job.filePercent, 100.0);
  EXPECT_DOUBLE_EQ(job.totalPercent, 100.0);
  EXPECT_EQ(GetCurrentFile(job), path);
  EXPECT_TRUE(Failures(*errors).empty());

  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(Names(dir.path()).empty()) << "no working or churn name may be left";
  std::vector<FsEvent> renames = env.EventsOf(FsEvent::kRename);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].to, Path(kDollars));
  // Successful opens under any other name are the churn files, and they must match ChurnNames in
  // order.
  std::vector<std::string> churned;
  for (const FsEvent& event : env.EventsOf(FsEvent::kOpen))
    if (event.path != path && event.ok) churned.push_back(BaseName(event.path));
  EXPECT_EQ(churned, ChurnNames());
}

TEST_F(ShredOneFileTest, FileThatCannotBeDeletedKeepsItsNameAndLastPassAndIsReported) {
  Prepare(SHRED_NATO);
  std::string path = Path("kept.txt");
  WriteBytes(path, Content(1000));
  // The empty path arms the fault for this file's delete too, as the kept file shows.
  faults.FailDelete("");

  Shred(env, path);

  EXPECT_EQ(Failures(*errors), (FailureList{{path, FOE_READ_FAILED, "input/output error"}}));
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"kept.txt"});
  std::string data = ReadBytes(path);
  ASSERT_EQ(data.size(), 1000u);
  // The file keeps the last pass: the three-byte pattern restarts every 512 bytes, so byte 513
  // holds triple[(513 % 512) % 3], which is triple[1].
  const uint8_t triple[3] = {0x35, 0xCA, 0x97};
  for (size_t k = 0; k < data.size(); ++k)
    ASSERT_EQ(static_cast<uint8_t>(data[k]), triple[(k % 512) % 3]) << "byte " << k;
}

TEST_F(ShredOneFileTest, EmptyFileIsRemovedWithoutWrites) {
  Prepare(SHRED_US_MILITARY);
  std::string path = Path("empty");
  WriteBytes(path, "");

  Shred(env, path);

  // With a zero-byte file and totalBytes 0 nothing is written and both percentages stay at 0.0.
  EXPECT_TRUE(env.EventsOf(FsEvent::kWrite).empty());
  EXPECT_EQ(job.doneBytes, 0u);
  EXPECT_DOUBLE_EQ(job.filePercent, 0.0);
  EXPECT_DOUBLE_EQ(job.totalPercent, 0.0);
  EXPECT_TRUE(Failures(*errors).empty());
  EXPECT_TRUE(Names(dir.path()).empty());
}

// MemEnv refuses writes to read-only files as an unprivileged user's system would.
TEST_F(ShredOneFileTest, ReadOnlyFileIsShreddedAndALockedOneKeepsItsAttribute) {
  Prepare(SHRED_ZEROS);
  // Both files are made read-only with 0444; only the second is held open.
  MemEnv mem;
  ASSERT_TRUE(mem.MakeDirs("/d"));
  ASSERT_TRUE(mem.WriteFile("/d/ro.txt", Content(3000), 0444));
  ASSERT_TRUE(mem.WriteFile("/d/locked.txt", Content(3000), 0444));
  OpenOptions lock;
  lock.share = Share::kExclusive;
  // The exclusive open is held for the whole test, so locked.txt is in use while ShredOneFile
  // runs.
  std::unique_ptr<File> holder = mem.Open("/d/locked.txt", lock, nullptr);
  ASSERT_TRUE(holder);

  Shred(mem, "/d/ro.txt");
  Shred(mem, "/d/locked.txt");

  EntryInfo info;
  EXPECT_FALSE(mem.Stat("/d/ro.txt", &info));
  EXPECT_EQ(Failures(*errors), (FailureList{{"/d/locked.txt", FOE_READ_FAILED, "in use by another program"}}));
  uint32_t attributes = 0;
  ASSERT_TRUE(mem.GetAttributes("/d/locked.txt", &attributes));
  // The locked file must keep its read-only attribute and its first content.
  EXPECT_TRUE(attributes & kAttrReadOnly);
  std::string data;
  ASSERT_TRUE(mem.ReadFile("/d/locked.txt", &data));
  EXPECT_EQ(data, Content(3000));
}

TEST_F(ShredOneFileTest, FileLockedByAnotherOpenIsReportedAndUntouched) {
  Prepare(SHRED_ZEROS);
  std::string path = Path("locked.txt");
  WriteBytes(path, Content(5000));
  OpenOptions lock;
  lock.share = Share::kExclusive;
  // The holder opens through Env::Default, outside the recording, so Io shows only the shredder's
  // calls.
  std::unique_ptr<File> holder = Env::Default()->Open(path, lock, nullptr);
  ASSERT_TRUE(holder);

  Shred(env, path);

  EXPECT_EQ(Failures(*errors), (FailureList{{path, FOE_READ_FAILED, "in use by another program"}}));
  EXPECT_TRUE(Io(path).empty());
  EXPECT_EQ(ReadBytes(path), Content(5000));
  EXPECT_EQ(job.doneBytes, 0u);
}

TEST_F(ShredOneFileTest, WriteOrFlushFailureLeavesTheFileInPlaceAndIsReported) {
  struct Case {
    const char* name;
    std::function<void(FaultEnv&, const std::string&)> inject;
    const char* reason;
  };
  // Each file is 200000 bytes, so failing after 300000 written bytes lands in the second pass, and
  // failing after 0 stops the first write.
  const Case cases[] = {
      {"disk full in the second pass",
       [](FaultEnv& f, const std::string& p) { f.FailWritesAfter(p, 300000); }, "disk full"},
      {"no permission in the first pass",
       [](FaultEnv& f, const std::string& p) { f.FailWritesAfter(p, 0, FsError::kAccessDenied); },
       "permission denied"},
      {"flush fails", [](FaultEnv& f, const std::string& p) { f.FailSync(p); }, "input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(SHRED_US_MILITARY);
    {
      // The queue is emptied under its write lock so each case sees only its own failure.
      WriteAccess<std::deque<FileFailure>> queue(*errors);
      queue->clear();
    }
    std::string path = Path("stays.bin");
    WriteBytes(path, Content(200000));
    c.inject(faults, path);

    Shred(env, path);

    EXPECT_EQ(Failures(*errors), (FailureList{{path, FOE_READ_FAILED, c.reason}}));
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"stays.bin"});
    // The size stays 200000 whatever was overwritten, and no rename is recorded in any round
    // because each failure comes before it.
    EXPECT_EQ(std::filesystem::file_size(path), 200000u);
    EXPECT_TRUE(env.EventsOf(FsEvent::kRename).empty());
    faults.Reset();
  }
}

TEST_F(ShredOneFileTest, PauseTakesEffectAfterThePassAndAbortLeavesTheFileWithoutError) {
  const size_t size = 100000;
  Prepare(SHRED_US_MILITARY);
  std::string path = Path("paused.bin");
  WriteBytes(path, Content(size));
  std::atomic<bool> paused{false};
  // Runs on the worker before each call; exchange makes only the first write set the pause
  // command.
  env.before = [&](const FsEvent& event) {
    if (event.kind == FsEvent::kWrite && !paused.exchange(true)) job.command = JOB_PAUSED;
  };

  // ShredOneFile runs on its own thread because a paused job waits for a new command; the test
  // polls until the worker reports the paused state.
  std::thread worker([&] { Shred(env, path); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (job.state != JOB_PAUSED && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(job.state, JOB_PAUSED);
  std::string afterFirstPass = ReadBytes(path);
  // Stopping the paused job aborts it, leaving the file with only the first pass on it.
  job.command = JOB_STOPPED;
  worker.join();

  EXPECT_EQ(afterFirstPass, std::string(size, '\0')) << "the pass under way completes";
  EXPECT_EQ(ReadBytes(path), std::string(size, '\0')) << "no later pass is written";
  // One full pass was counted: 100000 bytes.
  EXPECT_EQ(job.doneBytes, size);
  EXPECT_TRUE(Failures(*errors).empty());
  EXPECT_TRUE(env.EventsOf(FsEvent::kRename).empty());
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"paused.bin"});
  EXPECT_EQ(job.partialFile, path) << "the abort says which file it cut short";
  EXPECT_EQ(job.partialPasses, 1u);
}

TEST_F(ShredOneFileTest, EntriesUnderWorkingAndChurnNamesAreNeverTouched) {
  Prepare(SHRED_ZEROS);
  // Two 32-character names of a leading letter or two and dollar signs, the shape of churn names,
  // placed beside the taken working name.
  std::string churnFile = "A" + std::string(31, '$');
  std::string churnFolder = "Zq" + std::string(30, '$');
  WriteBytes(Path(kDollars), "working name taken");
  WriteBytes(Path(churnFile), "churn name taken");
  std::filesystem::create_directory(Path(churnFolder));
  WriteBytes(Path(churnFolder) + "/inside", "kept");
  std::string path = Path("victim");
  WriteBytes(path, Content(10));

  Shred(env, path);

  EXPECT_TRUE(Failures(*errors).empty());
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{kDollars, churnFile, churnFolder}));
  EXPECT_EQ(ReadBytes(Path(kDollars)), "working name taken");
  EXPECT_EQ(ReadBytes(Path(churnFile)), "churn name taken");
  EXPECT_EQ(ReadBytes(Path(churnFolder) + "/inside"), "kept");
  std::vector<FsEvent> renames = env.EventsOf(FsEvent::kRename);
  ASSERT_FALSE(renames.empty());
  EXPECT_TRUE(renames.back().ok);
  // The last rename still goes to a 32-character name, but not to the taken working name.
  EXPECT_EQ(BaseName(renames.back().to).size(), 32u);
  EXPECT_NE(renames.back().to, Path(kDollars));
}

TEST_F(ShredOneFileTest, FailedRenameStillDeletesTheOverwrittenFile) {
  Prepare(SHRED_ZEROS);
  std::string path = Path("unmovable");
  WriteBytes(path, Content(100));
  // With the rename failing, the overwritten file is still deleted and nothing is reported.
  faults.FailRename("");

  Shred(env, path);

  EXPECT_TRUE(Failures(*errors).empty());
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST_F(ShredOneFileTest, WorkingNameBeyondThePathLimitSkipsRenameAndChurnButDeletes) {
  Prepare(SHRED_ZEROS);
  // A folder so deep that a 32-character name no longer fits beside a 1-character one.
  std::string folder = dir.path();
  while (folder.size() + 251 < 4080) folder += "/" + std::string(250, 'd');
  // The last segment brings the folder to exactly 4080 characters, so the file's path is 4082
  // while a 32-character name beside it would make 4113.
  folder += "/" + std::string(4080 - folder.size() - 1, 'e');
  ASSERT_EQ(folder.size(), 4080u);
  std::filesystem::create_directories(folder);
  std::string path = folder + "/f";
  WriteBytes(path, Content(100));
  ASSERT_TRUE(PathFits(path));
  ASSERT_FALSE(WorkingNameFits(path));

  Shred(env, path);

  EXPECT_TRUE(Failures(*errors).empty());
  EXPECT_TRUE(Names(folder).empty());
  EXPECT_TRUE(env.EventsOf(FsEvent::kRename).empty());
  // The only open is of the file itself.
  EXPECT_EQ(env.EventsOf(FsEvent::kOpen).size(), 1u) << "no churn file is created";
}

}  // namespace
}  // namespace nv
