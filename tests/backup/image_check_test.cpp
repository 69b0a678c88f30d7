// Listing and verifying images without restoring them: what the listing
// shows of an independently written image, where verification finds damage,
// and that it judges every cut image as the recovery does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "backup/backup_job.h"
#include "backup/image_check.h"
#include "backup/include_filter.h"
#include "tests/backup/backup_test_util.h"

namespace nv {
namespace {

constexpr const char* kPassword = "check-pw";
constexpr const char* kImage = "/img/x.dfi";

// Joins with '/' and no leading separator: {"Docs", "a.txt"} gives "Docs/a.txt", and an empty list
// gives "".
std::string JoinNames(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
  return path;
}

class ImageCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mem.MakeDirs("/img"));
    ASSERT_TRUE(mem.MakeDirs("/dest"));
  }

  // Overwrites the image each call; the defaults verify with this fixture's password and four
  // workers.
  ImageCheck Verify(const std::string& bytes, const std::string& password = kPassword, unsigned workers = 4) {
    EXPECT_TRUE(mem.WriteFile(kImage, bytes));
    return VerifyImage(&mem, kImage, password, workers);
  }

  MemEnv mem;
};

TEST_F(ImageCheckTest, ListsTheIndependentlyWrittenSample) {
  std::ifstream in(std::string(NV_BACKUP_FIXTURES) + "/sample.dfi", std::ios::binary);
  std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(mem.WriteFile(kImage, sample));
  test::ParsedImage parsed;
  ASSERT_TRUE(test::ParseImage(sample, &parsed));

  ImageContents contents = ListImage(&mem, kImage);
  EXPECT_EQ(contents.fault.kind, FOE_NONE);
  // Compared exactly as a double with the value stored in the sample's header.
  EXPECT_EQ(contents.createdTime, 45658.5);
  struct Expected {
    uint32_t kind;
    std::string path;
    uint32_t attributes;
    uint64_t size;
  };
  // Sizes are plain lengths in bytes: a.txt's 13 is "hello, image\n", and the 10 of the notes file
  // counts UTF-8 bytes, not characters. The read-only big.bin lists attribute 0x01.
  const Expected expected[] = {
      {kEntryFolder, "Docs", 0x10, 0},
      {kEntryFile, "Docs/a.txt", 0x20, 13},
      {kEntryFile, "Docs/empty.bin", 0x20, 0},
      {kEntryFolder, "Docs/sub \xC3\xBC", 0x10, 0},
      {kEntryFile, "Docs/sub \xC3\xBC/big.bin", 0x01, 65537},
      {kEntryFile, "notes \xE2\x9C\x93.txt", 0x20, 10},
  };
  ASSERT_EQ(contents.items.size(), std::size(expected));
  for (size_t i = 0; i < contents.items.size(); ++i) {
    const StoredItem& item = contents.items[i];
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(item.kind, expected[i].kind);
    EXPECT_EQ(JoinNames(item.names), expected[i].path);
    EXPECT_EQ(item.attributes, expected[i].attributes);
    EXPECT_EQ(item.size, expected[i].size);
    // Each item's offset is where its entry record starts, the same position ParseImage finds.
    EXPECT_EQ(item.offset, parsed.entries[i].offset);
  }
  // The sample's own password, not kPassword.
  EXPECT_EQ(VerifyImage(&mem, kImage, "fixture-pw1").fault.kind, FOE_NONE);
}

TEST_F(ImageCheckTest, VerifyReportsTheFirstDamageWithItsOffset) {
  // Noise barely compresses; the next assertions rely on it taking three blocks.
  std::string big = test::Noise(2 * 65536 + 10, 7);
  const std::string sound =
      test::ImageBuilder(kPassword).Folder(u"D").File(u"D\\big", big).File(u"b", "beta").bytes();
  test::ParsedImage parsed;
  ASSERT_TRUE(test::ParseImage(sound, &parsed));
  const std::vector<test::ParsedBlock>& blocks = parsed.entries[1].blocks;
  ASSERT_EQ(blocks.size(), 3u);
  // These are block header offsets; each block's data starts 16 bytes later.
  const size_t second = blocks[1].offset, third = blocks[2].offset, beta = parsed.entries[2].blocks[0].offset;
  // XOR with 0x40 changes one bit per listed byte and keeps the length.
  auto flipped = [&](std::initializer_list<size_t> offsets) {
    std::string bytes = sound;
    for (size_t at : offsets) bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
  };

  ImageCheck check = Verify(sound);
  EXPECT_EQ(check.fault.kind, FOE_NONE);
  EXPECT_EQ(check.folders, 1u);
  EXPECT_EQ(check.files, 2u);
  // Counts the plain contents of both files: big plus the four bytes of "beta".
  EXPECT_EQ(check.bytes, big.size() + 4);

  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
    uint64_t offset;
  };
  // Every offset is the start of the record holding the fault, even when the fault lies in its
  // data. With two damaged blocks, the earlier one in the image wins whatever order the offsets
  // are listed. A cut between blocks reports the missing block's offset, which equals the cut
  // length.
  const Case cases[] = {
      {"a flipped byte in a block's data", flipped({second + 16 + 100}), kBlockDoesNotDecode, second},
      {"two damaged blocks: the earlier one", flipped({third + 16 + 5, second + 16 + 5000}), kBlockDoesNotDecode,
       second},
      {"a flipped block magic", flipped({beta + 1}), kDamagedBlockHeader, beta},
      {"cut inside a block's data", sound.substr(0, third + 16 + 20), kEndsInsideRecord, third},
      {"cut inside a block header", sound.substr(0, third + 7), kEndsInsideRecord, third},
      {"cut between two blocks of a file", sound.substr(0, third), kEndsInsideFile, third},
      {"cut inside an entry", sound.substr(0, parsed.entries[2].offset + 100), kEndsInsideRecord,
       parsed.entries[2].offset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check = Verify(c.bytes);
    EXPECT_EQ(check.fault.kind, FOE_BAD_FORMAT);
    EXPECT_EQ(check.fault.reason, c.reason);
    EXPECT_TRUE(check.fault.located);
    EXPECT_EQ(check.fault.offset, c.offset);
    // The text is the reason, " at byte offset ", then the decimal offset.
    EXPECT_EQ(ImageFaultText(check.fault), std::string(c.reason) + " at byte offset " + std::to_string(c.offset));
  }

  check = Verify(sound, "not-the-pw");
  EXPECT_EQ(check.fault.kind, FOE_BAD_PASSWORD);
  // A wrong password gives text with no offset, and no files are counted.
  EXPECT_EQ(ImageFaultText(check.fault), "wrong password");
  EXPECT_EQ(check.files, 0u);
}

// The verification walks with the recovery's parser: an image it finds
// sound restores without a failure, and one it finds damaged fails the
// recovery with the same kind.
TEST_F(ImageCheckTest, VerifyJudgesEveryCutAsTheRecoveryDoes) {
  // D\a is written as two blocks by hand, so some cut points fall between blocks of one file.
  const std::string full = test::ImageBuilder(kPassword)
                               .Folder(u"D")
                               .Entry(kEntryFile, 0x20, u"D\\a")
                               .Block("two blocks,", false)
                               .Block(" one file", true)
                               .File(u"D\\e", "")
                               .File(u"b", "beta")
                               .bytes();
  // Includes length full.size(), so the whole image is judged too.
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    ImageCheck check = Verify(full.substr(0, length));
    BackupJob job;
    auto errors = std::make_shared<ErrorQueue>();
    // Each recovery starts in an empty destination.
    test::RemoveTree(mem, "/dest");
    ASSERT_TRUE(mem.MakeDirs("/dest"));
    ASSERT_TRUE(test::RunRecovery(job, &mem, kImage, "/dest", kPassword, errors));
    test::Failures failures = test::Drain(*errors);
    // Only the kind is compared: a sound verification means no failure, otherwise exactly one on
    // the image path with the same kind.
    if (check.fault.kind == FOE_NONE)
      EXPECT_EQ(failures, test::Failures{});
    else
      EXPECT_EQ(failures, (test::Failures{{kImage, check.fault.kind}}));
  }
}

TEST(IncludeFilter, MatchesPathsAndGlobsNameByName) {
  struct Case {
    std::vector<std::string> patterns;
    std::string path;
    bool included;
  };
  // No patterns include everything. A plain pattern includes its path and all below it, but not a
  // parent, a name sharing its prefix, or the empty path. Leading, doubled and trailing slashes
  // and a leading "./" are dropped. "*" and "?" stay within one name, and "?" matches a multi-byte
  // UTF-8 character. "**" spans any number of names, including none. "[...]" takes ranges, "!"
  // negation and a leading "]". An unclosed "[" is literal, a backslash escapes, "." matches the
  // empty path, and any one pattern suffices.
  const Case cases[] = {
      {{}, "anything/at/all", true},
      {{"Docs"}, "Docs", true},
      {{"Docs"}, "Docs/sub/a.txt", true},
      {{"Docs"}, "Docs2", false},
      {{"Docs"}, "Other/Docs", false},
      {{"Docs"}, "", false},
      {{"Docs/a.txt"}, "Docs", false},
      {{"/Docs//a.txt/"}, "Docs/a.txt", true},
      {{"./Docs"}, "Docs/x", true},
      {{"*.txt"}, "a.txt", true},
      {{"*.txt"}, "Docs/a.txt", false},
      {{"Docs/*.txt"}, "Docs/a.txt", true},
      {{"Docs/*.txt"}, "Docs/sub/b.txt", false},
      {{"Docs/*.txt"}, "Docs/old.txt/inside", true},
      {{"D*s/*"}, "Docs/x", true},
      {{"**/*.txt"}, "a.txt", true},
      {{"**/*.txt"}, "Docs/sub/b.txt", true},
      {{"**/*.txt"}, "Docs/sub/b.bin", false},
      {{"Docs/**/b.bin"}, "Docs/sub/deeper/b.bin", true},
      {{"Doc?"}, "Docs", true},
      {{"Doc?"}, "Doc", false},
      {{"?.txt"}, "\xC3\xBC.txt", true},
      {{"[a-c]*"}, "beta", true},
      {{"[a-c]*"}, "delta", false},
      {{"[!a-c]*"}, "delta", true},
      {{"[]x]"}, "]", true},
      {{"\\*"}, "*", true},
      {{"\\*"}, "x", false},
      {{"a["}, "a[", true},
      {{"*a*b*c"}, "xaxxbxxbc", true},
      {{"*a*b*c"}, "xaxxbxxbcd", false},
      {{"."}, "", true},
      {{"nothing", "Docs"}, "Docs/a.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.patterns.empty() ? "(none)" : c.patterns.back()) + " ~ " + c.path);
    std::vector<std::string> names;
    // Splits on '/' into names; an empty path gives no names at all.
    for (size_t start = 0; !c.path.empty();) {
      size_t end = c.path.find('/', start);
      names.push_back(c.path.substr(start, end == std::string::npos ? end : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    EXPECT_EQ(IncludeFilter(c.patterns).Includes(names), c.included);
  }
  // One flag per pattern, set for the pattern that matched; here only the second does.
  std::vector<bool> matched(2, false);
  EXPECT_TRUE(IncludeFilter({"nothing", "Docs"}).Includes({"Docs", "a.txt"}, &matched));
  EXPECT_EQ(matched, (std::vector<bool>{false, true}));
}

TEST_F(ImageCheckTest, RecoveryRestoresOnlyWhatThePatternsInclude) {
  using Tree = std::map<std::string, std::string>;
  // Compressible yet over 65536 bytes, so big.bin has a second block to damage.
  std::string big = test::Pattern(65536 + 50, 5);
  test::ImageBuilder builder(kPassword);
  builder.Folder(u"Docs").File(u"Docs\\a.txt", "a").Folder(u"Docs\\sub").File(u"Docs\\sub\\big.bin", big);
  const std::string image = builder.File(u"Docs\\sub\\c.txt", "c").File(u"notes.txt", "n").bytes();
  // big.bin's second block damaged: only a recovery that deciphers it fails.
  test::ParsedImage parsed;
  ASSERT_TRUE(test::ParseImage(image, &parsed));
  std::string damaged = image;
  // Entries run Docs, Docs\a.txt, Docs\sub, big.bin, so index 3 is big.bin. +20 is byte 4 of the
  // second block's data, which starts 16 past its header.
  damaged[parsed.entries[3].blocks[1].offset + 20] ^= 0x40;

  const Tree all{{"Docs", "<dir>"},       {"Docs/a.txt", "a"},         {"Docs/sub", "<dir>"},
                 {"Docs/sub/big.bin", big}, {"Docs/sub/c.txt", "c"}, {"notes.txt", "n"}};
  struct Case {
    const char* name;
    std::vector<std::string> patterns;
    Tree tree;
    std::vector<bool> matched;
  };
  // Parent folders of an included item are restored as folders. matched is empty when there are no
  // patterns.
  const Case cases[] = {
      {"no patterns", {}, all, {}},
      {"a file deep inside", {"Docs/sub/c.txt"}, {{"Docs", "<dir>"}, {"Docs/sub", "<dir>"}, {"Docs/sub/c.txt", "c"}},
       {true}},
      {"a folder", {"Docs/sub"},
       {{"Docs", "<dir>"}, {"Docs/sub", "<dir>"}, {"Docs/sub/big.bin", big}, {"Docs/sub/c.txt", "c"}}, {true}},
      {"a glob at any depth", {"**/*.txt"},
       {{"Docs", "<dir>"}, {"Docs/a.txt", "a"}, {"Docs/sub", "<dir>"}, {"Docs/sub/c.txt", "c"}, {"notes.txt", "n"}},
       {true}},
      {"one pattern of two matches", {"missing", "notes.txt"}, {{"notes.txt", "n"}}, {false, true}},
      {"nothing matches", {"missing"}, {}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RemoveTree(mem, "/dest");
    ASSERT_TRUE(mem.MakeDirs("/dest"));
    ASSERT_TRUE(mem.WriteFile(kImage, image));
    BackupJob job;
    auto errors = std::make_shared<ErrorQueue>();
    ASSERT_TRUE(test::RunRecovery(job, &mem, kImage, "/dest", kPassword, errors, c.patterns));
    EXPECT_EQ(test::Drain(*errors), test::Failures{});
    EXPECT_EQ(test::Snapshot(mem, "/dest"), c.tree);
    EXPECT_EQ(job.includeMatched, c.matched);
  }

  // The damaged file's blocks are read past, not deciphered.
  test::RemoveTree(mem, "/dest");
  ASSERT_TRUE(mem.MakeDirs("/dest"));
  ASSERT_TRUE(mem.WriteFile(kImage, damaged));
  BackupJob job;
  auto errors = std::make_shared<ErrorQueue>();
  // Leaving big.bin out lets the damaged image restore with no failure at all.
  ASSERT_TRUE(test::RunRecovery(job, &mem, kImage, "/dest", kPassword, errors, {"Docs/a.txt", "notes.txt"}));
  EXPECT_EQ(test::Drain(*errors), test::Failures{});
  EXPECT_EQ(test::Snapshot(mem, "/dest"), (Tree{{"Docs", "<dir>"}, {"Docs/a.txt", "a"}, {"notes.txt", "n"}}));
  // The job and queue are reused and /dest is not cleared. Including big.bin makes the recovery
  // decode the damaged block and report bad format.
  ASSERT_TRUE(test::RunRecovery(job, &mem, kImage, "/dest", kPassword, errors, {"Docs/sub"}));
  EXPECT_EQ(test::Drain(*errors), (test::Failures{{kImage, FOE_BAD_FORMAT}}));
}

}  // namespace
}  // namespace nv
