// Recovery on the real file system, where hard links exist: whatever holds
// an entry's name in the destination is replaced, never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "backup/backup_job.h"
#include "tests/backup/backup_test_util.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "on-disk-1";

// Reads the whole file as raw bytes; if the file cannot be opened, the stream is already at its
// end and the result is an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating first means each call leaves exactly data in the file, whatever it held before.
void WriteAll(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

class RecoveryOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing six X characters in place, so the buffer must be writable and
    // end with them; root is set only once a folder has been created.
    std::string pattern = (fs::temp_directory_path() / "nv-recovery-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root / "dest");
    fs::create_directories(root / "outside");
  }
  void TearDown() override {
    std::error_code ignored;
    // The error code keeps a failed removal from throwing during teardown.
    fs::remove_all(root, ignored);
  }

  fs::path root;
  BackupJob job;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();
};

TEST_F(RecoveryOnDiskTest, HardAndSymbolicLinksUnderEntryNamesAreReplaced) {
  WriteAll(root / "outside/linked.txt", "outside, symbolic");
  WriteAll(root / "outside/shared.txt", "outside, hard");
  // sym.txt is a symbolic link to a file outside the destination, and hard.txt is a second name of
  // another outside file, so writing through either name would change outside content.
  fs::create_symlink(root / "outside/linked.txt", root / "dest/sym.txt");
  fs::create_hard_link(root / "outside/shared.txt", root / "dest/hard.txt");
  WriteAll(root / "image.dfi", test::ImageBuilder(kPassword)
                                   .File(u"sym.txt", "restored over a symbolic link")
                                   .File(u"hard.txt", "restored over a hard link")
                                   .bytes());

  ASSERT_TRUE(test::RunRecovery(job, Env::Default(), (root / "image.dfi").string(), (root / "dest").string(),
                                kPassword, errors));
  EXPECT_EQ(test::Drain(*errors), test::Failures{});
  EXPECT_EQ(ReadAll(root / "outside/linked.txt"), "outside, symbolic");
  EXPECT_EQ(ReadAll(root / "outside/shared.txt"), "outside, hard");
  // A count of one shows that the restored hard.txt is a new file and no longer a second name of
  // shared.txt.
  EXPECT_EQ(fs::hard_link_count(root / "outside/shared.txt"), 1u);
  // symlink_status does not follow links, so this checks that the name itself now holds a regular
  // file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "dest/sym.txt")));
  EXPECT_EQ(ReadAll(root / "dest/sym.txt"), "restored over a symbolic link");
  EXPECT_EQ(ReadAll(root / "dest/hard.txt"), "restored over a hard link");
  EXPECT_TRUE(job.createdFiles.empty());  // both names existed
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root / "dest")) ++entries;
  EXPECT_EQ(entries, 2u);  // no temporary file left
}

}  // namespace
}  // namespace nv
