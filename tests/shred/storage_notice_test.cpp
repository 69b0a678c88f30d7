// Whether shredding says, before it starts, that the storage may keep copies
// of the data, and what it names: one notice for any number of paths.
#include "shred/storage_notice.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "tests/support/mem_env.h"

namespace nv {
namespace {

const StorageTraits kUnknown;
const StorageTraits kRotationalExt4{StorageMedium::kRotational, FileSystemKind::kInPlace, "ext4"};
const StorageTraits kSolidStateExt4{StorageMedium::kSolidState, FileSystemKind::kInPlace, "ext4"};
const StorageTraits kRotationalBtrfs{StorageMedium::kRotational, FileSystemKind::kCopyOnWrite, "btrfs"};
const StorageTraits kZfs{StorageMedium::kUnknown, FileSystemKind::kCopyOnWrite, "zfs"};
const StorageTraits kSolidStateF2fs{StorageMedium::kSolidState, FileSystemKind::kLogStructured, "f2fs"};
const StorageTraits kNilfs{StorageMedium::kRotational, FileSystemKind::kLogStructured, "nilfs2"};
const StorageTraits kOverlay{StorageMedium::kUnknown, FileSystemKind::kOverlay, "overlay"};
const StorageTraits kTmpfs{StorageMedium::kUnknown, FileSystemKind::kUnknown, "tmpfs"};
const StorageTraits kNamelessCopyOnWrite{StorageMedium::kUnknown, FileSystemKind::kCopyOnWrite, ""};

// The notice that names these findings.
std::string NoticeOf(const std::string& findings) {
  return msg::FormatText(msg::kShredStorageNotice, {findings});
}

class StorageNoticeTest : public ::testing::Test {
 protected:
  // A file at /<name>/file on storage with the traits.
  std::string FileOn(const std::string& name, const StorageTraits& traits) {
    const std::string folder = "/" + name;
    EXPECT_TRUE(env.MakeDirs(folder));
    env.SetStorageTraits(folder, traits);
    const std::string file = folder + "/file";
    EXPECT_TRUE(env.WriteFile(file, "data"));
    return file;
  }

  MemEnv env;
};

TEST_F(StorageNoticeTest, OnePathNamesWhatItsStorageIs) {
  const struct {
    const char* name;
    StorageTraits traits;
    std::string findings;  // "" for no notice
  } cases[] = {
      {"ssd", kSolidStateExt4, "an SSD"},
      {"btrfs", kRotationalBtrfs, "a copy-on-write file system (btrfs)"},
      {"zfs", kZfs, "a copy-on-write file system (zfs)"},
      {"f2fs", kSolidStateF2fs, "an SSD and a log-structured file system (f2fs)"},
      {"nilfs", kNilfs, "a log-structured file system (nilfs2)"},
      {"overlay", kOverlay, "an overlay file system (overlay)"},
      {"nameless", kNamelessCopyOnWrite, "a copy-on-write file system"},
      {"disk", kRotationalExt4, ""},
      {"tmpfs", kTmpfs, ""},
      {"unknown", kUnknown, ""},
  };
  for (const auto& c : cases) {
    const std::string file = FileOn(c.name, c.traits);
    EXPECT_EQ(ShredStorageNotice(&env, {file}), c.findings.empty() ? "" : NoticeOf(c.findings)) << c.name;
    EXPECT_EQ(ShredStorageNotice(&env, {"/" + std::string(c.name)}), ShredStorageNotice(&env, {file}))
        << c.name << ": a folder item is judged as the files in it";
  }
}

TEST_F(StorageNoticeTest, SeveralPathsGiveOneNoticeNamingEachFindingOnceInTheirOrder) {
  const std::string disk = FileOn("disk", kRotationalExt4);
  const std::string btrfs = FileOn("btrfs", kRotationalBtrfs);
  const std::string ssd = FileOn("ssd", kSolidStateExt4);
  ASSERT_TRUE(env.WriteFile("/ssd/second", "data"));
  const std::string zfs = FileOn("zfs", kZfs);
  EXPECT_EQ(ShredStorageNotice(&env, {disk, btrfs, "/ssd/second", ssd, "/missing", zfs}),
            NoticeOf("a copy-on-write file system (btrfs), an SSD and a copy-on-write file system (zfs)"));
  EXPECT_EQ(ShredStorageNotice(&env, {disk, "/missing"}), "");
  EXPECT_EQ(ShredStorageNotice(&env, {}), "");
}

TEST_F(StorageNoticeTest, TheManagerFormLooksAtTheItemsWithTheGivenIds) {
  SpecialFolders folders;
  folders.systemDriveRoot = "/";
  CCoreManager manager(&env, folders);
  std::vector<uint32_t> ids;
  std::vector<std::string> overlapping, refused;
  manager.AddShredItems({FileOn("disk", kRotationalExt4), FileOn("ssd", kSolidStateExt4)}, &ids, &overlapping,
                        &refused);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ShredStorageNotice(manager, {ids[0]}), "");
  EXPECT_EQ(ShredStorageNotice(manager, {ids[0], ids[1], 9999}), NoticeOf("an SSD"));
}

}  // namespace
}  // namespace nv
