// Backups and recoveries with their blocks transformed on several threads:
// the image does not depend on the number of workers, every block inflates
// with zlib itself, and pause, resume and abort in the middle of a file of
// several blocks, with later files already read ahead, end as they would
// block by block.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backup/backup_job.h"
#include "crypt/cipher.h"
#include "platform/clock.h"
#include "tests/backup/backup_test_util.h"
#include "tests/support/fault_env.h"

namespace nv {
namespace {

using test::Failures;
using Tree = std::map<std::string, std::string>;

constexpr const char* kPassword = "pipe-pass";
constexpr const char* kImage = "/out/tree.dfi";
constexpr const char* kTempPrefix = "/out/~norvane-";
constexpr size_t kBlock = 65536;
constexpr uint64_t kBigSize = 5 * kBlock + 300;

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mem.MakeDirs("/out"));
    ASSERT_TRUE(mem.MakeDirs("/dest"));
    ASSERT_TRUE(mem.MakeDirs("/src"));
    ASSERT_TRUE(mem.WriteFile("/src/big.bin", test::Pattern(kBigSize, 11)));
    // Many small files of every kind, and a few of several blocks among them.
    for (uint32_t i = 0; i < 240; ++i) {
      std::string folder = "/src/Tree/part" + std::to_string(i / 40);
      if (i % 40 == 0) {
        ASSERT_TRUE(mem.MakeDirs(folder));
      }
      size_t size = (i * 977) % 6000;
      std::string data = i % 3 ? test::Pattern(size, i) : test::Noise(size, i);
      ASSERT_TRUE(mem.WriteFile(folder + "/f" + std::to_string(i), data, i % 7 ? 0644 : 0444));
    }
    ASSERT_TRUE(mem.MakeDirs("/src/Tree/empty folder"));
    ASSERT_TRUE(mem.WriteFile("/src/Tree/part2/exact.bin", test::Pattern(2 * kBlock, 5)));
    ASSERT_TRUE(mem.WriteFile("/src/Tree/part4/noise.bin", test::Noise(3 * kBlock + 1, 6)));
    job.pauseSleepMs = 2;
  }

  void Run(Env* env, unsigned workers) {
    ASSERT_TRUE(LaunchWorker(job, [this, env, workers] { BackupThread(job, env, workers); }));
    JoinWorker(job);
  }

  void Backup(unsigned workers, std::vector<std::string> items = {"/src/big.bin", "/src/Tree"}) {
    ASSERT_TRUE(PrepareBackupJob(job, &mem, SpecialFolders(), true, items, kImage, "", kPassword, errors));
    Run(&mem, workers);
  }

  void Recover(unsigned workers, Env* env = nullptr) {
    env = env ? env : &mem;
    ASSERT_TRUE(PrepareBackupJob(job, env, SpecialFolders(), false, {}, kImage, "/dest", kPassword, errors));
    Run(env, workers);
  }

  // The destination emptied, then holding older copies of two stored files
  // and a file of the user's.
  void PrepareDestination() {
    test::RemoveTree(mem, "/dest");
    ASSERT_TRUE(mem.MakeDirs("/dest/Tree/part4"));
    ASSERT_TRUE(mem.WriteFile("/dest/big.bin", "old big"));
    ASSERT_TRUE(mem.WriteFile("/dest/Tree/part4/noise.bin", "old noise"));
    ASSERT_TRUE(mem.WriteFile("/dest/mine.txt", "the user's"));
  }

  // The files of the destination, without the folders.
  Tree DestinationFiles() {
    Tree files;
    for (const auto& [path, content] : test::Snapshot(mem, "/dest"))
      if (content != "<dir>") files[path] = content;
    return files;
  }

  // The sources as a complete recovery over PrepareDestination leaves them.
  Tree Recovered() {
    Tree expected = test::Snapshot(mem, "/src");
    expected["mine.txt"] = "the user's";
    return expected;
  }

  // The image with its creation time blanked.
  std::string ImageBytes() {
    std::string bytes;
    EXPECT_TRUE(mem.ReadFile(kImage, &bytes));
    if (bytes.size() >= 24) bytes.replace(16, 8, 8, '\0');
    return bytes;
  }

  MemEnv mem;
  BackupJob job;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();
};

// Deciphers and inflates one block with zlib's own one-shot decoder.
bool InflatesWithZlib(const std::string& image, const test::ParsedBlock& block, std::string* plain) {
  std::vector<uint8_t> clear(block.storedSize);
  DecryptBuffer(static_cast<uint32_t>(std::string(kPassword).size()),
                reinterpret_cast<const uint8_t*>(kPassword),
                reinterpret_cast<const uint8_t*>(image.data() + block.offset + 16), block.storedSize, clear.data());
  std::vector<uint8_t> out(kBlock);
  uLongf length = out.size();
  if (uncompress(out.data(), &length, clear.data(), clear.size()) != Z_OK) return false;
  plain->assign(reinterpret_cast<const char*>(out.data()), length);
  return true;
}

TEST_F(PipelineTest, ImageIsTheSameWhateverTheWorkersAndInflatesWithZlib) {
  std::map<unsigned, std::string> images;
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    Backup(workers);
    EXPECT_EQ(test::Drain(*errors), Failures{});
    EXPECT_EQ(job.doneBytes, job.totalBytes);
    images[workers] = ImageBytes();
  }
  EXPECT_EQ(images[1], images[4]);

  test::ParsedImage parsed;
  ASSERT_TRUE(test::ParseImage(images[4], &parsed));
  ASSERT_EQ(parsed.entries.size(), 1u + 1 + 7 + 242);
  std::string big;
  for (const test::ParsedEntry& entry : parsed.entries) {
    for (const test::ParsedBlock& block : entry.blocks) {
      std::string plain;
      ASSERT_TRUE(InflatesWithZlib(images[4], block, &plain)) << block.offset;
      EXPECT_EQ(plain.size(), block.rawSize);
      if (entry.path == u"big.bin") big += plain;
    }
  }
  EXPECT_EQ(big, test::Pattern(kBigSize, 11));

  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    PrepareDestination();
    Recover(workers);
    EXPECT_EQ(test::Drain(*errors), Failures{});
    EXPECT_EQ(test::Snapshot(mem, "/dest"), Recovered());
    EXPECT_EQ(job.createdFiles.size(), 243u - 2);
    EXPECT_EQ(job.doneBytes, job.totalBytes);
  }
}

TEST_F(PipelineTest, BackupPausesAndAbortsInsideAFileOfSeveralBlocks) {
  Backup(1);
  ASSERT_EQ(test::Drain(*errors), Failures{});
  const std::string unpaused = ImageBytes();
  const Tree sources = test::Snapshot(mem, "/src");
  for (unsigned workers : {1u, 4u}) {
    for (JobState command : {JOB_PAUSED, JOB_STOPPED}) {
      SCOPED_TRACE(std::to_string(workers) + (command == JOB_PAUSED ? " workers, pause" : " workers, abort"));
      ASSERT_TRUE(mem.WriteFile(kImage, "the earlier image"));
      FaultEnv fault(&mem);
      int writes = 0;
      // The image's writes: header, big.bin's entry, then its blocks; the
      // command comes as its third block is written.
      fault.SetHook([&](FaultEnv::Op op, const std::string& path) {
        if (op == FaultEnv::Op::kWrite && path.rfind(kTempPrefix, 0) == 0 && ++writes == 5) job.command = command;
      });
      ASSERT_TRUE(PrepareBackupJob(job, &fault, SpecialFolders(), true, {"/src/big.bin", "/src/Tree"}, kImage,
                                   "", kPassword, errors));
      ASSERT_TRUE(LaunchWorker(job, [this, &fault, workers] { BackupThread(job, &fault, workers); }));
      if (command == JOB_PAUSED) {
        for (int i = 0; i < 4000 && job.state != JOB_PAUSED; ++i) SleepMs(1);
        ASSERT_EQ(job.state, JOB_PAUSED);
        EXPECT_EQ(job.doneBytes, 3 * kBlock);
        SleepMs(30);
        EXPECT_EQ(job.doneBytes, 3 * kBlock);
        EXPECT_EQ(writes, 5);
        job.command = JOB_RUNNING;
      }
      JoinWorker(job);
      EXPECT_EQ(test::Drain(*errors), Failures{});
      if (command == JOB_PAUSED) {
        EXPECT_EQ(ImageBytes(), unpaused);
        EXPECT_EQ(job.doneBytes, job.totalBytes);
      } else {
        EXPECT_EQ(test::Snapshot(mem, "/out"), (Tree{{"tree.dfi", "the earlier image"}}));
        EXPECT_TRUE(job.createdFiles.empty());
      }
      EXPECT_EQ(test::Snapshot(mem, "/src"), sources);
      EXPECT_EQ(mem.OpenFileCount(), 0u);
    }
  }
}

TEST_F(PipelineTest, RecoveryPausesAndAbortsInsideAFileOfSeveralBlocks) {
  Backup(1, {"/src/Tree", "/src/big.bin"});
  ASSERT_EQ(test::Drain(*errors), Failures{});
  test::ParsedImage parsed;
  ASSERT_TRUE(test::ParseImage(ImageBytes(), &parsed));
  // The stored bytes consumed up to big.bin's third block. The files of
  // several blocks are written block by block in the image's order, and
  // noise.bin is the only one before big.bin with a third block.
  uint64_t storedBefore = 0;
  for (const test::ParsedEntry& entry : parsed.entries) {
    size_t blocks = entry.path == u"big.bin" ? 3 : entry.blocks.size();
    for (size_t b = 0; b < blocks; ++b) storedBefore += entry.blocks[b].storedSize;
  }
  for (unsigned workers : {1u, 4u}) {
    for (JobState command : {JOB_PAUSED, JOB_STOPPED}) {
      SCOPED_TRACE(std::to_string(workers) + (command == JOB_PAUSED ? " workers, pause" : " workers, abort"));
      PrepareDestination();
      FaultEnv fault(&mem);
      std::mutex mutex;
      std::map<std::string, int> writesTo;
      int thirdWrites = 0;
      std::string bigTemp;
      fault.SetHook([&](FaultEnv::Op op, const std::string& path) {
        if (op != FaultEnv::Op::kWrite || path.rfind("/dest/", 0) != 0) return;
        std::lock_guard<std::mutex> guard(mutex);
        if (++writesTo[path] == 3 && ++thirdWrites == 2) {
          bigTemp = path;
          job.command = command;
        }
      });
      auto bigWrites = [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return bigTemp.empty() ? 0 : writesTo[bigTemp];
      };
      ASSERT_TRUE(PrepareBackupJob(job, &fault, SpecialFolders(), false, {}, kImage, "/dest", kPassword, errors));
      ASSERT_TRUE(LaunchWorker(job, [this, &fault, workers] { BackupThread(job, &fault, workers); }));
      if (command == JOB_PAUSED) {
        for (int i = 0; i < 4000 && job.state != JOB_PAUSED; ++i) SleepMs(1);
        ASSERT_EQ(job.state, JOB_PAUSED);
        EXPECT_EQ(job.doneBytes, storedBefore);
        SleepMs(30);
        EXPECT_EQ(job.doneBytes, storedBefore);
        EXPECT_EQ(bigWrites(), 3);
        job.command = JOB_RUNNING;
      }
      JoinWorker(job);
      EXPECT_EQ(test::Drain(*errors), Failures{});
      if (command == JOB_PAUSED) {
        EXPECT_EQ(test::Snapshot(mem, "/dest"), Recovered());
      } else {
        // Of the files restored before the abort only the one that replaced
        // an older copy stays, whole; big.bin keeps its older copy.
        std::string noise;
        ASSERT_TRUE(mem.ReadFile("/src/Tree/part4/noise.bin", &noise));
        EXPECT_TRUE(DestinationFiles() == (Tree{{"big.bin", "old big"},
                                                {"Tree/part4/noise.bin", noise},
                                                {"mine.txt", "the user's"}}));
        EXPECT_TRUE(job.createdFiles.empty());
      }
      EXPECT_EQ(mem.OpenFileCount(), 0u);
    }
  }
}

TEST_F(PipelineTest, DamagedBlockAmidOthersInFlightLeavesOutOnlyItsFile) {
  Backup(1);
  ASSERT_EQ(test::Drain(*errors), Failures{});
  std::string bytes;
  ASSERT_TRUE(mem.ReadFile(kImage, &bytes));
  test::ParsedImage parsed;
  ASSERT_TRUE(test::ParseImage(bytes, &parsed));
  size_t damaged = 0;
  for (const test::ParsedEntry& entry : parsed.entries)
    if (entry.path == u"Tree\\part4\\noise.bin") damaged = entry.blocks[1].offset + 16 + 100;
  ASSERT_NE(damaged, 0u);
  bytes[damaged] ^= 0x5A;
  ASSERT_TRUE(mem.WriteFile(kImage, bytes));
  PrepareDestination();
  Recover(4);
  EXPECT_EQ(DrainErrors(*errors),
            (std::vector<FileFailure>{{kImage, FOE_BAD_FORMAT, "a block does not decompress"}}));
  Tree expected = Recovered();
  expected["Tree/part4/noise.bin"] = "old noise";
  EXPECT_EQ(test::Snapshot(mem, "/dest"), expected);
  EXPECT_EQ(mem.OpenFileCount(), 0u);
}

TEST_F(PipelineTest, FlushFailureStopsBeforeAnyLaterFileReplacesItsOlderCopy) {
  Backup(4);
  ASSERT_EQ(test::Drain(*errors), Failures{});
  PrepareDestination();
  FaultEnv fault(&mem);
  fault.FailSync("/dest/Tree/part2/");  // its files are flushed while later ones are written
  Recover(4, &fault);
  EXPECT_EQ(DrainErrors(*errors), (std::vector<FileFailure>{{kImage, FOE_WRITE_FAILED, "input/output error"}}));
  // A file-system flush covers whatever was written by then, so how many of
  // the files before part2 reach their names depends on the timing; each one
  // that does is whole, and none from part2 on is moved.
  Tree files = DestinationFiles();
  Tree sources = Recovered();
  EXPECT_EQ(files["Tree/part4/noise.bin"], "old noise");
  EXPECT_EQ(files["mine.txt"], "the user's");
  for (const auto& [path, content] : files) {
    if (path == "Tree/part4/noise.bin" || (path == "big.bin" && content == "old big")) continue;
    EXPECT_TRUE(path.rfind("Tree/part0/", 0) == 0 || path.rfind("Tree/part1/", 0) == 0 || path == "big.bin" ||
                path == "mine.txt")
        << path;
    EXPECT_EQ(content, sources[path]) << path;
  }
  EXPECT_FALSE(test::HasTempFile(test::Snapshot(mem, "/dest")));
  EXPECT_EQ(mem.OpenFileCount(), 0u);
}

}  // namespace
}  // namespace nv
