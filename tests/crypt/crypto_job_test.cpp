// The encrypt and decrypt job: whole items, completion, abort and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>

#include "core/file_utils.h"
#include "crypt/crypto_job.h"
#include "crypt/monitor_list.h"
#include "platform/clock.h"
#include "tests/support/fault_env.h"
#include "tests/crypt/crypt_test_util.h"

namespace nv {
namespace {

using testing::Exists;
using testing::ListNames;
using testing::RandomBytes;
using testing::ReadBytes;
using testing::WriteBytes;

using Failures = std::deque<std::pair<std::string, FILE_OPERATION_ERROR>>;
constexpr const char* kPassword = "tree-password";

class CryptoJobTest : public ::testing::Test {
 protected:
  CryptoJobTest() : env_(Env::Default()), fixture_(&env_) { job().pauseSleepMs = 5; }
  CCoreManager& manager() { return fixture_.manager(); }
  CryptoJob& job() { return manager().cryptoJob; }
  std::string Path(const std::string& name) { return fixture_.Path(name); }

  // A folder "tree" with files at three depths; returns name -> contents.
  std::map<std::string, std::string> MakeTree(size_t bigSize = 200000) {
    std::map<std::string, std::string> files = {
        {"tree/a.txt", "alpha"}, {"tree/sub/b.bin", RandomBytes(bigSize, 2)}, {"tree/sub/deep/c", ""}};
    for (const auto& [name, data] : files) WriteBytes(Path(name), data);
    return files;
  }
  uint32_t AddItem(const std::string& name) {
    return AddMonitorItem(manager(), Path(name), kPassword).value();
  }
  bool Run(uint32_t id, bool encrypt, const std::string& password = kPassword) {
    bool started = StartCryptoJob(manager(), id, encrypt, password, errors_);
    JoinWorker(job());
    return started;
  }
  Failures TakeFailures() {
    Failures failures;
    for (const FileFailure& failure : DrainErrors(*errors_)) failures.emplace_back(failure.path, failure.kind);
    return failures;
  }
  void ExpectPlain(const std::map<std::string, std::string>& files) {
    for (const auto& [name, data] : files) {
      EXPECT_EQ(ReadBytes(Path(name)), data) << name;
      EXPECT_FALSE(Exists(Path(name + ".dfc"))) << name;
    }
  }
  void ExpectEncrypted(const std::map<std::string, std::string>& files) {
    for (const auto& [name, data] : files) {
      EXPECT_FALSE(Exists(Path(name))) << name;
      EXPECT_TRUE(Exists(Path(name + ".dfc"))) << name;
    }
  }

  // Runs the job's body on this thread for every file below folder, as a
  // start would list them, on `workers` threads.
  void RunBody(const std::string& folder, bool encrypt, unsigned workers) {
    job().files.clear();
    uint64_t total = 0;
    Enumerate(&env_, Path(folder), &job().files, encrypt ? nullptr : ".dfc", true, &total, false);
    job().totalBytes = total;
    job().doneBytes = 0;
    job().root = Path(folder);
    job().encrypt = encrypt;
    job().errors = errors_;
    job().password.fill(0);
    std::memcpy(job().password.data(), kPassword, std::strlen(kPassword));
    job().passwordLength = static_cast<uint32_t>(std::strlen(kPassword));
    job().doneSources.clear();
    job().doneOutputs.clear();
    job().command = JOB_RUNNING;
    job().state = JOB_RUNNING;
    RunCryptoJob(&env_, job(), workers);
    job().command = JOB_STOPPED;
    job().state = JOB_STOPPED;
  }
  // Waits up to 10 s for condition.
  static bool WaitFor(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      SleepMs(1);
    }
    return true;
  }

  FaultEnv env_;
  testing::ManagerFixture fixture_;
  std::shared_ptr<ErrorQueue> errors_ = std::make_shared<ErrorQueue>();
};

TEST_F(CryptoJobTest, EncryptsAndDecryptsAWholeFolderItem) {
  auto files = MakeTree();
  uint32_t id = AddItem("tree");
  ASSERT_TRUE(Run(id, true));
  EXPECT_TRUE(TakeFailures().empty());
  ExpectEncrypted(files);
  EXPECT_EQ(job().state, JOB_STOPPED);
  EXPECT_EQ(job().command, JOB_STOPPED);
  EXPECT_EQ(job().doneBytes, job().totalBytes);
  EXPECT_DOUBLE_EQ(job().totalPercent, 100.0);
  EXPECT_TRUE(job().doneSources.empty());
  EXPECT_TRUE(HasEncryptedFiles(manager(), id));

  ASSERT_TRUE(Run(id, true)) << "the job runs and skips every encrypted file";
  EXPECT_TRUE(TakeFailures().empty());
  ExpectEncrypted(files);
  ASSERT_TRUE(Run(id, false));
  EXPECT_TRUE(TakeFailures().empty());
  ExpectPlain(files);
  EXPECT_FALSE(HasEncryptedFiles(manager(), id));
  EXPECT_FALSE(Run(id, false)) << "a folder without .dfc files";
}

TEST_F(CryptoJobTest, FileItemsDecryptTheirDfcFileAndNeverReplaceThePlainFile) {
  WriteBytes(Path("f.txt"), "original");
  uint32_t id = AddItem("f.txt");
  ASSERT_TRUE(Run(id, true));
  ExpectEncrypted({{"f.txt", ""}});

  WriteBytes(Path("f.txt"), "a new file of the same name");
  ASSERT_TRUE(Run(id, false));
  EXPECT_EQ(TakeFailures(), (Failures{{Path("f.txt.dfc"), FOE_CREATE_FAILED}}));
  EXPECT_EQ(ReadBytes(Path("f.txt")), "a new file of the same name");
  EXPECT_TRUE(Exists(Path("f.txt.dfc")));

  std::filesystem::remove(Path("f.txt"));
  ASSERT_TRUE(Run(id, false));
  EXPECT_TRUE(TakeFailures().empty());
  ExpectPlain({{"f.txt", "original"}});
}

TEST_F(CryptoJobTest, RefusesToStartWithoutAnythingToDo) {
  WriteBytes(Path("f"), "data");
  uint32_t file = AddItem("f");
  uint32_t missing = AddItem("gone");
  EXPECT_FALSE(Run(99, true)) << "no such item";
  EXPECT_FALSE(Run(missing, true)) << "no file";
  EXPECT_FALSE(Run(file, false)) << "no .dfc file";
  ASSERT_TRUE(Run(file, true));
  EXPECT_FALSE(Run(file, false, "seventeen-bytes-x")) << "password above 16 bytes";
  EXPECT_TRUE(Exists(Path("f.dfc")));
}

TEST_F(CryptoJobTest, AStartWhileRunningOrPausedIsRefusedAndChangesNothing) {
  auto files = MakeTree(2000000);
  uint32_t id = AddItem("tree");
  ASSERT_TRUE(StartCryptoJob(manager(), id, true, "", errors_));
  job().command = JOB_PAUSED;
  while (job().state != JOB_PAUSED) SleepMs(1);
  std::vector<std::string> jobFiles = job().files;
  EXPECT_FALSE(StartCryptoJob(manager(), id, false, kPassword, nullptr));
  EXPECT_EQ(job().files, jobFiles);
  EXPECT_TRUE(job().encrypt);
  EXPECT_EQ(job().errors, errors_);
  job().command = JOB_RUNNING;
  JoinWorker(job());
  ExpectEncrypted(files);
}

// The job's own loop, run on this thread with an abort already asked: the
// first file is finished, the abort is seen before the next one, then every
// output goes and every source stays. With one file that is the last file.
TEST_F(CryptoJobTest, AbortRollsBackEveryOutputWhateverFileItComesIn) {
  auto files = MakeTree();
  uint32_t id = AddItem("tree");
  for (bool encrypt : {true, false}) {
    for (size_t listed : {size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::to_string(encrypt) + " of " + std::to_string(listed));
      std::vector<std::string> all;
      Enumerate(&env_, Path("tree"), &all, encrypt ? nullptr : ".dfc", true, nullptr, false);
      ASSERT_EQ(all.size(), 3u);
      job().files.assign(all.begin(), all.begin() + static_cast<long>(listed));
      job().root = Path("tree");
      job().encrypt = encrypt;
      job().errors = errors_;
      std::string pw = kPassword;
      std::memcpy(job().password.data(), pw.data(), pw.size());
      job().passwordLength = static_cast<uint32_t>(pw.size());
      job().doneSources.clear();
      job().doneOutputs.clear();
      job().command = JOB_STOPPED;
      RunCryptoJob(&env_, job());
      EXPECT_TRUE(TakeFailures().empty());
      EXPECT_EQ(job().doneSources.size(), 1u);
      EXPECT_TRUE(job().doneOutputs.empty());
      if (encrypt) {
        ExpectPlain(files);
      } else {
        ExpectEncrypted(files);
      }
    }
    if (encrypt) {
      ASSERT_TRUE(Run(id, true));
    }
  }
}

TEST_F(CryptoJobTest, PauseResumeAndAbortOnTheWorker) {
  auto files = MakeTree(3000000);
  uint32_t id = AddItem("tree");
  ASSERT_TRUE(StartCryptoJob(manager(), id, true, "", errors_));
  job().command = JOB_PAUSED;
  while (job().state != JOB_PAUSED) SleepMs(1);
  double pausedAt = job().totalPercent;
  SleepMs(30);
  EXPECT_EQ(job().totalPercent, pausedAt) << "a paused job does no work";
  EXPECT_LT(pausedAt, 100.0);
  job().command = JOB_RUNNING;
  while (job().state == JOB_PAUSED) SleepMs(1);
  job().command = JOB_STOPPED;
  JoinWorker(job());
  EXPECT_EQ(job().state, JOB_STOPPED);
  ExpectPlain(files);
  EXPECT_EQ(ListNames(Path("tree/sub")), "b.bin deep");
}

TEST_F(CryptoJobTest, AJobWhereEveryFileFailsDeletesNothing) {
  auto files = MakeTree();
  uint32_t id = AddItem("tree");
  ASSERT_TRUE(Run(id, true));
  ASSERT_TRUE(Run(id, false, "wrong-password"));
  Failures failures = TakeFailures();
  EXPECT_EQ(failures.size(), 3u);
  for (const auto& failure : failures) EXPECT_EQ(failure.second, FOE_BAD_PASSWORD);
  ExpectEncrypted(files);
}

TEST_F(CryptoJobTest, AFullDiskFailsSomeFilesAndTheOthersComplete) {
  auto files = MakeTree();
  uint32_t id = AddItem("tree");
  env_.FailWritesAfter("/tree/sub/", 1000);
  ASSERT_TRUE(Run(id, true));
  env_.Reset();
  EXPECT_EQ(TakeFailures(), (Failures{{Path("tree/sub/b.bin"), FOE_WRITE_FAILED}}));
  ExpectEncrypted({{"tree/a.txt", ""}, {"tree/sub/deep/c", ""}});
  ExpectPlain({{"tree/sub/b.bin", files["tree/sub/b.bin"]}});
  EXPECT_EQ(ListNames(Path("tree/sub")), "b.bin deep") << "no temporary file is left";
}

TEST_F(CryptoJobTest, AReadOnlySourceIsEncryptedAndStillDeleted) {
  WriteBytes(Path("ro"), "read only");
  ::chmod(Path("ro").c_str(), 0444);
  uint32_t id = AddItem("ro");
  ASSERT_TRUE(Run(id, true));
  EXPECT_TRUE(TakeFailures().empty());
  EXPECT_FALSE(Exists(Path("ro")));
  uint32_t attributes = 0;
  ASSERT_TRUE(env_.GetAttributes(Path("ro.dfc"), &attributes));
  EXPECT_TRUE(attributes & kAttrReadOnly);
  ASSERT_TRUE(Run(id, false));
  ASSERT_TRUE(env_.GetAttributes(Path("ro"), &attributes));
  EXPECT_TRUE(attributes & kAttrReadOnly);
  EXPECT_FALSE(Exists(Path("ro.dfc")));
}

TEST_F(CryptoJobTest, ASourceThatCannotBeDeletedStaysBesideItsOutputAndIsReported) {
  WriteBytes(Path("f"), "data");
  uint32_t id = AddItem("f");
  env_.FailDelete("/f");
  ASSERT_TRUE(Run(id, true));
  env_.Reset();
  EXPECT_EQ(ReadBytes(Path("f")), "data");
  EXPECT_TRUE(Exists(Path("f.dfc")));
  EXPECT_EQ(TakeFailures(), (Failures{{Path("f"), FOE_WRITE_FAILED}}));
  EXPECT_EQ(job().keptFiles, std::vector<std::string>{Path("f")});
}

// A run killed after its outputs were in place but before the sources went
// leaves files in both forms. The next run finishes the work where both
// forms hold the same bytes, and refuses where they differ.
TEST_F(CryptoJobTest, TheNextRunCompletesOneKilledAfterItsOutputsWereInPlace) {
  auto files = MakeTree();
  uint32_t id = AddItem("tree");
  ASSERT_TRUE(Run(id, true));
  // Killed encryption: the plain files are back beside their .dfc files; one
  // of them has changed since.
  for (const auto& [name, data] : files) WriteBytes(Path(name), data);
  WriteBytes(Path("tree/a.txt"), "alpha, edited");
  const std::string dfcB = ReadBytes(Path("tree/sub/b.bin.dfc"));

  // An aborted run keeps every .dfc it found in place: they are not its outputs.
  job().files = {Path("tree/sub/b.bin")};
  job().root = Path("tree");
  job().doneSources.clear();
  job().doneOutputs.clear();
  job().command = JOB_STOPPED;
  RunCryptoJob(&env_, job());
  EXPECT_TRUE(TakeFailures().empty());
  EXPECT_EQ(ReadBytes(Path("tree/sub/b.bin")), files["tree/sub/b.bin"]);
  EXPECT_TRUE(ReadBytes(Path("tree/sub/b.bin.dfc")) == dfcB);

  ASSERT_TRUE(Run(id, true));
  std::vector<FileFailure> failures = DrainErrors(*errors_);
  EXPECT_EQ(failures, (std::vector<FileFailure>{{Path("tree/a.txt"), FOE_CREATE_FAILED, "already exists"}}));
  EXPECT_EQ(ReadBytes(Path("tree/a.txt")), "alpha, edited");
  ExpectEncrypted({{"tree/sub/b.bin", ""}, {"tree/sub/deep/c", ""}});
  EXPECT_TRUE(ReadBytes(Path("tree/sub/b.bin.dfc")) == dfcB) << "the .dfc found is kept as it was";

  // Killed decryption: the .dfc files are back beside their plain files.
  std::filesystem::remove(Path("tree/a.txt"));
  const std::string dfcA = ReadBytes(Path("tree/a.txt.dfc"));
  ASSERT_TRUE(Run(id, false));
  ASSERT_TRUE(TakeFailures().empty());
  WriteBytes(Path("tree/sub/b.bin.dfc"), dfcB);
  WriteBytes(Path("tree/a.txt.dfc"), dfcA);
  WriteBytes(Path("tree/a.txt"), "alpha, edited once more");
  ASSERT_TRUE(Run(id, false));
  EXPECT_EQ(TakeFailures(), (Failures{{Path("tree/a.txt.dfc"), FOE_CREATE_FAILED}}));
  EXPECT_EQ(ReadBytes(Path("tree/a.txt")), "alpha, edited once more");
  EXPECT_TRUE(Exists(Path("tree/a.txt.dfc")));
  ExpectPlain({{"tree/sub/b.bin", files["tree/sub/b.bin"]}, {"tree/sub/deep/c", ""}});
}

// A killed decryption leaves its temporary file, which holds plain text. The
// next run overwrites and removes it and never takes it for a user's file;
// one that a running job still writes is left alone.
TEST_F(CryptoJobTest, StaleTemporaryFilesAreWipedAndRemovedAndNeverEncrypted) {
  auto files = MakeTree();
  const std::string stale = Path("tree/sub/~norvane-0123456789abcdef.tmp");
  const std::string busy = Path("tree/~norvane-fedcba9876543210.enc.tmp");
  WriteBytes(stale, "plain text of a killed decryption");
  WriteBytes(busy, "cipher text still being written");
  OpenOptions peek;
  peek.share = Share::kShareAll;
  std::unique_ptr<File> staleData = env_.Open(stale, peek, nullptr);
  OpenOptions writer;
  writer.access = Access::kReadWrite;
  writer.share = Share::kExclusive;
  std::unique_ptr<File> held = env_.Open(busy, writer, nullptr);
  ASSERT_TRUE(staleData && held);

  uint32_t id = AddItem("tree");
  ASSERT_TRUE(Run(id, true));
  EXPECT_TRUE(TakeFailures().empty());
  ExpectEncrypted(files);
  EXPECT_EQ(ListNames(Path("tree/sub")), "b.bin.dfc deep");
  EXPECT_EQ(ReadBytes(busy), "cipher text still being written");
  char data[64] = {};
  size_t got = 0;
  ASSERT_TRUE(staleData->Read(data, sizeof data, &got));
  EXPECT_EQ(std::string(data, got), std::string(33, '\0')) << "overwritten before it went";
}

TEST_F(CryptoJobTest, DestroyingTheManagerAbortsAndJoinsTheWorker) {
  auto files = MakeTree(3000000);
  uint32_t id = AddItem("tree");
  ASSERT_TRUE(StartCryptoJob(manager(), id, true, "", nullptr));
  job().command = JOB_PAUSED;
  while (job().state != JOB_PAUSED) SleepMs(1);
  fixture_.Destroy();
  ExpectPlain(files);
}

// Many small files in several folders and a few of several chunks: with the
// chunks of many files in flight, each file still gets exactly its own
// bytes, whether one worker or four do the work.
TEST_F(CryptoJobTest, ATreeOfManyFilesRoundTripsWithOneAndWithFourWorkers) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 90; ++i) {
    const std::string name = "tree/d" + std::to_string(i % 6) + "/f" + std::to_string(i);
    files[name] = i % 3 == 0 ? std::string(static_cast<size_t>(i * 13), char('a' + i % 26))
                             : RandomBytes(static_cast<size_t>(i * 11), static_cast<uint32_t>(i));
  }
  files["tree/d2/big"] = RandomBytes(300000, 70);
  files["tree/d5/two-chunks-exactly"] = RandomBytes(2 * 65536, 71);
  files["tree/big-at-the-root"] = std::string(200000, 'z');
  for (const auto& [name, data] : files) WriteBytes(Path(name), data);
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    RunBody("tree", true, workers);
    EXPECT_TRUE(TakeFailures().empty());
    ExpectEncrypted(files);
    EXPECT_EQ(job().doneBytes, job().totalBytes);
    RunBody("tree", false, workers);
    EXPECT_TRUE(TakeFailures().empty());
    ExpectPlain(files);
    for (int d = 0; d < 6; ++d)
      EXPECT_EQ(ListNames(Path("tree/d" + std::to_string(d))).find("~norvane"), std::string::npos)
          << "no temporary file is left";
  }
}

// A disk that fills in the second chunk of one file, while chunks of the
// files before and after it are in flight: that file alone fails and keeps
// its source, and nothing of it is left behind.
TEST_F(CryptoJobTest, AWriteFailureAmidFilesInFlightFailsOnlyThatFile) {
  std::map<std::string, std::string> files;
  for (const char* folder : {"tree/a/", "tree/c/"})
    for (int i = 0; i < 20; ++i) files[folder + std::to_string(i)] = RandomBytes(30000, static_cast<uint32_t>(i));
  files["tree/b/big"] = RandomBytes(400000, 9);
  for (const auto& [name, data] : files) WriteBytes(Path(name), data);
  env_.FailWritesAfter("/tree/b/", 100000);
  RunBody("tree", true, 2);
  env_.Reset();
  EXPECT_EQ(TakeFailures(), (Failures{{Path("tree/b/big"), FOE_WRITE_FAILED}}));
  EXPECT_EQ(ListNames(Path("tree/b")), "big");
  EXPECT_EQ(ReadBytes(Path("tree/b/big")), files["tree/b/big"]);
  files.erase("tree/b/big");
  ExpectEncrypted(files);
}

// Pause, resume and abort land in the middle of a file of many chunks while
// later chunks are in flight on the workers: a paused job writes and counts
// nothing more; an aborted one leaves no output, no temporary file and every
// source; a resumed one finishes with the right bytes.
TEST_F(CryptoJobTest, PauseResumeAndAbortInTheMiddleOfAMultiChunkFile) {
  const std::map<std::string, std::string> files = {{"tree/a.bin", RandomBytes(20 * 65536 + 100, 5)},
                                                    {"tree/b.bin", RandomBytes(20 * 65536, 6)}};
  for (const auto& [name, data] : files) WriteBytes(Path(name), data);
  uint32_t id = AddItem("tree");
  std::atomic<int> writes{0};
  std::atomic<int> abortAt{0};
  env_.SetHook([&](FaultEnv::Op op, const std::string& path) {
    if (op != FaultEnv::Op::kWrite || path.find("~norvane") == std::string::npos) return;
    const int n = ++writes;
    if (n == 4) job().command = JOB_PAUSED;  // the header and two chunks are out
    if (n == abortAt) job().command = JOB_STOPPED;
  });
  auto pauseMidFile = [&] {
    ASSERT_TRUE(WaitFor([&] { return job().state == JOB_PAUSED; }));
    const uint64_t done = job().doneBytes;
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, 20u * 65536);
    SleepMs(30);
    EXPECT_EQ(writes.load(), 4) << "a paused job writes nothing";
    EXPECT_EQ(job().doneBytes, done);
    EXPECT_NE(ListNames(Path("tree")).find("~norvane"), std::string::npos) << "the output is still pending";
  };

  ASSERT_TRUE(StartCryptoJob(manager(), id, true, "", errors_));
  pauseMidFile();
  abortAt = 7;
  job().command = JOB_RUNNING;
  JoinWorker(job());
  EXPECT_EQ(writes.load(), 7);
  EXPECT_TRUE(TakeFailures().empty());
  EXPECT_EQ(ListNames(Path("tree")), "a.bin b.bin");
  ExpectPlain(files);

  for (bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt);
    writes = 0;
    abortAt = 0;
    ASSERT_TRUE(StartCryptoJob(manager(), id, encrypt, kPassword, errors_));
    pauseMidFile();
    job().command = JOB_RUNNING;
    JoinWorker(job());
    EXPECT_TRUE(TakeFailures().empty());
    EXPECT_DOUBLE_EQ(job().totalPercent, 100.0);
  }
  ExpectPlain(files);
}

}  // namespace
}  // namespace nv
