// Damaged and crafted images: every one must end cleanly, report itself and
// write nothing outside the destination.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "backup/backup_job.h"
#include "backup/image_format.h"
#include "tests/backup/backup_test_util.h"

namespace nv {
namespace {

using test::Failures;
using Tree = std::map<std::string, std::string>;

constexpr const char* kPassword = "hostile1";
constexpr const char* kImage = "/img/x.dfi";

// Victim files beside the destination and at the root are part of Outside(), so a write through
// ".." or an absolute path shows up as a change.
class HostileImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mem.MakeDirs("/img"));
    ASSERT_TRUE(mem.MakeDirs("/work/dest"));
    ASSERT_TRUE(mem.WriteFile("/work/victim.txt", "untouched"));
    ASSERT_TRUE(mem.WriteFile("/victim.txt", "untouched"));
  }

  // Recovers bytes into a fresh /work/dest and returns what was queued.
  Failures Recover(const std::string& bytes) {
    // Each call overwrites the image, and the job and error queue are reused across calls within
    // one test.
    EXPECT_TRUE(mem.WriteFile(kImage, bytes));
    EXPECT_TRUE(test::RunRecovery(job, &mem, kImage, "/work/dest", kPassword, errors));
    return test::Drain(*errors);
  }

  // Everything but the destination's contents and the image.
  Tree Outside() {
    Tree tree = test::Snapshot(mem, "/");
    // The image is left out because its contents change from case to case.
    tree.erase("img/x.dfi");
    for (auto it = tree.begin(); it != tree.end();)
      it = it->first.rfind("work/dest/", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
  }

  // Tests call this before taking the Outside() baseline, so recreating the folder never counts as
  // a change.
  void ClearDestination() {
    test::RemoveTree(mem, "/work/dest");
    ASSERT_TRUE(mem.MakeDirs("/work/dest"));
  }

  MemEnv mem;
  BackupJob job;
  std::shared_ptr<ErrorQueue> errors = std::make_shared<ErrorQueue>();
};

TEST_F(HostileImageTest, TruncatedAtEveryOffsetFailsUnlessCutBetweenItems) {
  const std::string full = test::ImageBuilder(kPassword)
                               .Folder(u"D")
                               .File(u"D\\a", "alpha alpha alpha")
                               .File(u"D\\e", "")
                               .File(u"b", "beta")
                               .bytes();
  const Tree complete{{"D", "<dir>"}, {"D/a", "alpha alpha alpha"}, {"D/e", ""}, {"b", "beta"}};
  test::ParsedImage parsed;
  ASSERT_TRUE(test::ParseImage(full, &parsed));
  // Valid cut points are right after the header and after each entry's final record: its last
  // block's data for a file, or its 532-byte record otherwise. Folder D, for example, ends at 80 +
  // 532 = 612. Length 0 is not in the set and must fail.
  std::set<size_t> betweenItems{kImageHeaderSize};
  for (const test::ParsedEntry& entry : parsed.entries) {
    size_t end = entry.offset + kImageEntrySize;
    if (!entry.blocks.empty()) end = entry.blocks.back().offset + kBlockHeaderSize + entry.blocks.back().storedSize;
    betweenItems.insert(end);
  }
  // Lengths up to full.size() - 1; the whole image is checked after the loop.
  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    ClearDestination();
    Tree outside = Outside();
    Failures failures = Recover(full.substr(0, length));
    if (betweenItems.count(length))
      EXPECT_EQ(failures, Failures{});
    else
      EXPECT_EQ(failures, (Failures{{kImage, FOE_BAD_FORMAT}}));
    EXPECT_EQ(Outside(), outside);
    // Whatever was restored is what the image holds, whole: never a file cut short.
    for (const auto& [name, content] : test::Snapshot(mem, "/work/dest")) {
      ASSERT_TRUE(complete.count(name)) << name;
      EXPECT_EQ(complete.at(name), content) << name;
    }
  }
  ClearDestination();
  EXPECT_EQ(Recover(full), Failures{});
  EXPECT_EQ(test::Snapshot(mem, "/work/dest"), complete);
}

TEST_F(HostileImageTest, PathsThatLeaveTheDestinationAreRefused) {
  std::u16string noTerminator(260, u'a');
  // The paths climb out, are absolute, drive-relative or UNC, hold a "." or empty name, end in a
  // separator, or hold an unpaired high surrogate. Each is tried as a folder entry and as a file
  // entry.
  const std::u16string paths[] = {
      u"..",        u"..\\victim.txt", u"D\\..\\..\\victim.txt", u"\\victim.txt", u"\\\\host\\share\\x",
      u"C:\\x",     u"c:victim.txt",   u"../victim.txt",         u"D/../../victim.txt", u".",
      u"D\\.\\x",   u"D\\\\x",         u"D\\",                   u"bad\xD800",
  };
  for (uint32_t kind : {kEntryFolder, kEntryFile}) {
    for (const std::u16string& path : paths) {
      SCOPED_TRACE(std::string(path.begin(), path.end()) + (kind ? " file" : " folder"));
      ClearDestination();
      Tree outside = Outside();
      test::ImageBuilder image(kPassword);
      // D must be restored before the bad entry, and "after" must never be reached, so a refusal
      // ends the whole recovery.
      image.Folder(u"D").Entry(kind, 0x20, path);
      // Gives file entries their block so that the framing is sound and only the path is at fault.
      if (kind == kEntryFile) image.Block("escaped", true);
      image.File(u"after", "not reached");
      EXPECT_EQ(Recover(image.bytes()), (Failures{{kImage, FOE_BAD_FORMAT}}));
      EXPECT_EQ(test::Snapshot(mem, "/work/dest"), (Tree{{"D", "<dir>"}}));
      EXPECT_EQ(Outside(), outside);
    }
  }
  // A path field without a terminator, which the encoder would not write.
  ClearDestination();
  // substr(80) drops the header and keeps the 532-byte record. Writing 'a' into the low byte of
  // every unit from byte 12 on leaves no zero unit in the path field.
  std::string entry = test::ImageBuilder(kPassword).Entry(kEntryFile, 0x20, u"x").bytes().substr(80);
  for (size_t i = 12; i < 532; i += 2) entry[i] = 'a';
  EXPECT_EQ(Recover(test::ImageBuilder(kPassword).Raw(entry).bytes()), (Failures{{kImage, FOE_BAD_FORMAT}}));
  EXPECT_EQ(test::Snapshot(mem, "/work/dest"), Tree{});
}

TEST_F(HostileImageTest, BlockFramingThatCannotBeTrustedStopsTheRecovery) {
  struct Case {
    const char* name;
    std::function<void(test::ImageBuilder&)> block;
    FILE_OPERATION_ERROR expected;
  };
  // Each case writes only a block header, sometimes with a few bytes, after the broken entry;
  // "first" must be restored before it.
  const Case cases[] = {
      {"stored size over the buffer", [](test::ImageBuilder& b) { b.BlockHeader(10, 78656, 1, DFI_MAGIC); },
       FOE_BAD_FORMAT},
      {"huge stored size", [](test::ImageBuilder& b) { b.BlockHeader(10, 0xFFFFFFFF, 1, DFI_MAGIC); },
       FOE_BAD_FORMAT},
      {"stored size past the end", [](test::ImageBuilder& b) { b.BlockHeader(10, 5000, 1, DFI_MAGIC).Raw("xyz"); },
       FOE_BAD_FORMAT},
      {"wrong block magic", [](test::ImageBuilder& b) { b.BlockHeader(0, 0, 1, 0x12345678); }, FOE_BAD_FORMAT},
      {"short block header", [](test::ImageBuilder& b) { b.Raw("\x5F\xC9\x5B\xD6\x01"); }, FOE_BAD_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearDestination();
    test::ImageBuilder image(kPassword);
    image.File(u"first", "ok").Entry(kEntryFile, 0x20, u"broken");
    c.block(image);
    // These two cases must end inside the block, so nothing is appended; in the others a sound
    // entry follows and must not be reached.
    if (std::string(c.name) != "short block header" && std::string(c.name) != "stored size past the end")
      image.File(u"after", "not reached");
    EXPECT_EQ(Recover(image.bytes()), (Failures{{kImage, c.expected}}));
    EXPECT_EQ(test::Snapshot(mem, "/work/dest"), (Tree{{"first", "ok"}}));
  }
}

TEST_F(HostileImageTest, FilesWhoseBlocksDoNotDecodeAreLeftOut) {
  struct Case {
    const char* name;
    std::function<void(test::ImageBuilder&)> blocks;
    bool restored;  // "odd" holds "kept" without an error
  };
  // Every case is framed soundly, so recovery can step past "odd" to "after". Only the contents
  // are wrong: more than 65536 plain bytes, empty stored data, or a rawSize that disagrees with
  // the plain length. An empty block ends the file early and keeps "kept".
  const Case cases[] = {
      {"more than 64 KiB in one block",
       [](test::ImageBuilder& b) { b.Block(std::string(65537, 'z'), false).Block("tail", true); }, false},
      {"empty stored data",
       [](test::ImageBuilder& b) { b.Block("kept", false).BlockHeader(0, 0, 0, DFI_MAGIC).Block("t", true); },
       false},
      {"rawSize over the contents", [](test::ImageBuilder& b) { b.Block("kept", true, 65536); }, false},
      {"rawSize under the contents", [](test::ImageBuilder& b) { b.Block("kept", false, 2).Block("", true); },
       false},
      {"an empty block ends the file", [](test::ImageBuilder& b) { b.Block("kept", false).Block("", false); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearDestination();
    test::ImageBuilder image(kPassword);
    image.Entry(kEntryFile, 0x20, u"odd");
    c.blocks(image);
    image.File(u"after", "reached");
    Failures failures = Recover(image.bytes());
    // A failed file is left out entirely rather than written in part. The image still reports
    // exactly one bad-format failure, and recovery goes on.
    EXPECT_EQ(failures, (c.restored ? Failures{} : Failures{{kImage, FOE_BAD_FORMAT}}));
    Tree expected{{"after", "reached"}};
    if (c.restored) expected["odd"] = "kept";
    EXPECT_EQ(test::Snapshot(mem, "/work/dest"), expected);
  }
}

}  // namespace
}  // namespace nv
