// The monitored list's operations on the core manager.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crypt/archive.h"
#include "crypt/monitor_list.h"
#include "platform/clock.h"
#include "tests/crypt/crypt_test_util.h"
#include "tests/support/mem_env.h"

namespace nv {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::WriteBytes;

// Each test works on a core manager built by ManagerFixture on the real file system; Restart gives
// a second manager over the same archive, so tests can check what was saved.
class MonitorListTest : public ::testing::Test {
 protected:
  MonitorListTest() : fixture_(Env::Default()) {}
  CCoreManager& manager() { return fixture_.manager(); }
  std::string Path(const std::string& name) { return fixture_.Path(name); }
  // at throws std::out_of_range for an id not present, failing the test instead of reading past
  // the items.
  const MonitorFileInfo& Item(uint32_t id) { return *manager().monitorItems.value.at(id); }
  // A refused add counts as a test failure and yields id 0.
  uint32_t Add(const std::string& path, const std::string& password = "secret-pw") {
    std::optional<uint32_t> id = AddMonitorItem(manager(), path, password);
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  testing::ManagerFixture fixture_;
};

TEST_F(MonitorListTest, AddFillsTheRecordAndSavesTheArchive) {
  WriteBytes(Path("docs/a.txt"), "a");
  double before = NowOleDate();
  // Sixteen bytes is the longest accepted password, as the seventeen-byte case in
  // AddRefusesWhatCannotBeStoredInFull shows.
  uint32_t file = Add(Path("docs/a.txt"), "sixteen-chars-pw");
  uint32_t folder = Add(Path("docs"));
  // Ids are handed out from 0 in the order items are added.
  EXPECT_EQ(file, 0u);
  EXPECT_EQ(folder, 1u);
  EXPECT_EQ(Item(file).name, "a.txt");
  EXPECT_EQ(Item(file).path, Path("docs/a.txt"));
  EXPECT_EQ(Item(file).isFolder, 0u);
  EXPECT_EQ(Item(folder).isFolder, 1u);
  EXPECT_EQ(StoredPassword(Item(file)), "sixteen-chars-pw");
  // addedTime must fall between the two clock readings, both taken as OLE dates.
  EXPECT_GE(Item(file).addedTime, before);
  EXPECT_LE(Item(file).addedTime, NowOleDate());

  auto restarted = fixture_.Restart(Env::Default());
  ASSERT_EQ(LoadArchive(*restarted), ArchiveLoad::kComplete);
  EXPECT_EQ(GetMonitorItemPath(*restarted, 1), Path("docs"));
  EXPECT_TRUE(CheckItemPassword(*restarted, 0, "sixteen-chars-pw"));
}

TEST_F(MonitorListTest, AddRefusesWhatCannotBeStoredInFull) {
  Add(Path("kept"));
  // The archive bytes are kept to show that refused adds do not rewrite it.
  const std::string archive = ReadBytes(manager().archivePath);
  struct Case {
    std::string path, password;
    AddRefusal why;
  };
  // The password limit is counted in bytes, sixteen at most, and the path limit in code units.
  const Case cases[] = {
      // Nine characters, eighteen bytes in UTF-8.
      {Path("x"), "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", AddRefusal::kPasswordTooLong},
      {Path("x"), "seventeen-bytes-x", AddRefusal::kPasswordTooLong},
      {"/" + std::string(260, 'p'), "secret-pw", AddRefusal::kPathTooLong},
  };
  for (const Case& c : cases) {
    AddRefusal why = AddRefusal::kNone;
    EXPECT_FALSE(AddMonitorItem(manager(), c.path, c.password, &why).has_value());
    EXPECT_EQ(why, c.why);
  }
  EXPECT_EQ(manager().monitorItems.value.size(), 1u);
  EXPECT_EQ(ReadBytes(manager().archivePath), archive);
  // 260 code units still fit.
  EXPECT_TRUE(AddMonitorItem(manager(), "/" + std::string(259, 'p'), "secret-pw").has_value());
}

TEST_F(MonitorListTest, RemoveSavesAndIdsAreNeverReused) {
  uint32_t first = Add(Path("one"));
  uint32_t second = Add(Path("two"));
  // An unknown id reports false.
  EXPECT_FALSE(RemoveMonitorItem(manager(), 7));
  EXPECT_TRUE(RemoveMonitorItem(manager(), second));
  EXPECT_EQ(GetMonitorItemPath(manager(), second), "");
  // The next id is 2 although id 1 was removed.
  EXPECT_EQ(Add(Path("three")), 2u);

  auto restarted = fixture_.Restart(Env::Default());
  ASSERT_EQ(LoadArchive(*restarted), ArchiveLoad::kComplete);
  EXPECT_EQ(GetMonitorItemPath(*restarted, first), Path("one"));
  // Loading renumbers the items from 0, so "three" moves from id 2 to 1 while "one" keeps 0.
  EXPECT_EQ(GetMonitorItemPath(*restarted, 1), Path("three")) << "loading numbers items from 0";
}

TEST_F(MonitorListTest, CheckItemPasswordComparesTheWholeStoredForm) {
  uint32_t id = Add(Path("f"), "0123456789abcdef");
  struct Case {
    std::string typed;
    bool accepted;
  };
  // Shorter, longer, case-changed and empty input all fail; only the exact stored bytes are
  // accepted.
  const Case cases[] = {
      {"0123456789abcdef", true},   {"0123456789abcde", false},  {"0123456789abcdefg", false},
      {"0123456789ABCDEF", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckItemPassword(manager(), id, c.typed), c.accepted) << c.typed;
  // An id with no item is refused even with the right password.
  EXPECT_FALSE(CheckItemPassword(manager(), id + 1, "0123456789abcdef"));
  uint32_t umlauts = Add(Path("g"), "P\xC3\xA4ssw\xC3\xB6rd");
  EXPECT_TRUE(CheckItemPassword(manager(), umlauts, "P\xC3\xA4ssw\xC3\xB6rd"));
  EXPECT_FALSE(CheckItemPassword(manager(), umlauts, "Passwrd"));
}

TEST_F(MonitorListTest, EncryptedStateFollowsTheDfcFileOfFileItems) {
  WriteBytes(Path("f.txt"), "plain");
  // The folder's only encrypted file sits two levels down, so HasEncryptedFiles searches below the
  // folder.
  WriteBytes(Path("dir/sub/deep.txt.dfc"), "x");
  uint32_t file = Add(Path("f.txt"));
  uint32_t folder = Add(Path("dir"));
  uint32_t empty = Add(Path("nothing"));
  RefreshEncryptedStates(manager());
  EXPECT_STREQ(MonitorStatusText(Item(file)), "Normal");
  // Folder items show N/A whatever they contain.
  EXPECT_STREQ(MonitorStatusText(Item(folder)), "N/A");
  EXPECT_FALSE(HasEncryptedFiles(manager(), file));
  EXPECT_TRUE(HasEncryptedFiles(manager(), folder));
  // A path that does not exist has no encrypted files.
  EXPECT_FALSE(HasEncryptedFiles(manager(), empty));

  // The renamed file's content is not a valid encrypted file, so the state follows the name and
  // type alone.
  std::filesystem::rename(Path("f.txt"), Path("f.txt.dfc"));
  RefreshEncryptedStates(manager());
  EXPECT_STREQ(MonitorStatusText(Item(file)), "Encrypted");
  EXPECT_TRUE(HasEncryptedFiles(manager(), file));
  WriteBytes(Path("f.txt"), "plain again");
  std::filesystem::remove(Path("f.txt.dfc"));
  RefreshEncryptedStates(manager());
  EXPECT_EQ(Item(file).encrypted, 0u);
  EXPECT_EQ(Item(folder).encrypted, 0u) << "folder items keep their value";
}

TEST_F(MonitorListTest, IsDfcFileIgnoresCaseButWantsARegularFile) {
  WriteBytes(Path("a.DfC"), "");
  WriteBytes(Path("b.dfc.bak"), "");
  std::filesystem::create_directory(Path("folder.dfc"));
  std::filesystem::create_symlink(Path("a.DfC"), Path("link.dfc"));
  EXPECT_TRUE(IsDfcFile(manager(), Path("a.DfC")));
  EXPECT_FALSE(IsDfcFile(manager(), Path("b.dfc.bak")));
  EXPECT_FALSE(IsDfcFile(manager(), Path("folder.dfc")));
  // A symbolic link to a qualifying file is refused, so the regular-file check does not follow
  // links.
  EXPECT_FALSE(IsDfcFile(manager(), Path("link.dfc")));
  EXPECT_FALSE(IsDfcFile(manager(), Path("missing.dfc")));
}

// What the Encryptor page and the command-line tool refuse to monitor, and why.
TEST(MonitorCandidateTest, RefusesEachKindOfPathInTheCheckOrder) {
  MemEnv env;
  SpecialFolders folders;
  folders.systemDriveRoot = "/";
  folders.systemFolders = {"/usr"};
  folders.localAppData = "/home/u/.local/share";
  CCoreManager manager(&env, folders);
  manager.Init();
  ASSERT_TRUE(env.MakeDirs("/usr/share") && env.MakeDirs("/d/listed/sub") && env.MakeDirs("/d/deep") &&
              env.MakeDirs("/d/folder.dfc"));
  ASSERT_TRUE(env.WriteFile("/d/deep/enc.txt.dfc", "") && env.WriteFile("/d/x.dfc", "") &&
              env.WriteFile("/d/Y.DFC", "") && env.WriteFile("/d/plain.txt", "") &&
              env.WriteFile("/usr/share/f", ""));
  ASSERT_TRUE(env.MakeSymlink("/d/via", "/d") && env.MakeSymlink("/d/link.txt", "/d/plain.txt") &&
              env.MakeSpecial("/d/fifo"));
  ASSERT_TRUE(InsertMonitorItem(manager, "/d/listed", "secret-pw"));
  ASSERT_TRUE(InsertMonitorItem(manager, "/d/deep/enc.txt", "secret-pw"));  // kept only as its .dfc

  // Where a path fits two kinds, the earlier check wins: /d/deep/enc.txt.dfc is a .dfc file yet
  // reports kMonitored, and a 300-character name reports kNotFound. A folder holding an item, a
  // path inside one, and a path reaching one through a link all count as monitored.
  const struct {
    std::string path;
    MonitorCandidate result;
  } cases[] = {
      {"/d/missing", MonitorCandidate::kNotFound},
      {"/d/" + std::string(300, 'n'), MonitorCandidate::kNotFound},
      {"/d/link.txt", MonitorCandidate::kNotFileOrFolder},
      {"/d/fifo", MonitorCandidate::kNotFileOrFolder},
      {"/usr/share/f", MonitorCandidate::kProtected},
      {"/usr/share", MonitorCandidate::kProtected},
      {"/d/listed", MonitorCandidate::kMonitored},
      {"/d/listed/sub", MonitorCandidate::kMonitored},
      {"/d", MonitorCandidate::kMonitored},
      {"/d/via/deep", MonitorCandidate::kMonitored},  // around the item's place, named through a link
      {"/d/deep/enc.txt.dfc", MonitorCandidate::kMonitored},
      {"/d/x.dfc", MonitorCandidate::kEncryptedFile},
      {"/d/Y.DFC", MonitorCandidate::kEncryptedFile},
      {"/d/folder.dfc", MonitorCandidate::kAccepted},
      {"/d/plain.txt", MonitorCandidate::kAccepted},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckMonitorCandidate(manager, c.path), c.result) << c.path;

  // The last argument switches the wording between folder and file.
  EXPECT_EQ(MonitorCandidateText(MonitorCandidate::kProtected, "/usr/share", true),
            "Cannot add folders under system path or Norvane path.");
  EXPECT_EQ(MonitorCandidateText(MonitorCandidate::kProtected, "/usr/share/f", false),
            "Cannot add the file under system path or Norvane path.");
  // The path is inserted as plain text, so a % sequence in it appears unchanged.
  EXPECT_EQ(MonitorCandidateText(MonitorCandidate::kMonitored, "/d/%s", true),
            "Path:\"/d/%s\" has already been monitored.");
  EXPECT_EQ(MonitorCandidateText(MonitorCandidate::kAccepted, "/d/plain.txt", false), "");
}

TEST(MonitorTimeTest, PrintsMonthDayYearAndMinusOneWhenTheDateCannotBeSplit) {
  // Dates print month, day, then four-digit year, with a 24-hour clock.
  EXPECT_EQ(FormatMonitorTime(45292.5), "01-01-2024 12:00:00");
  EXPECT_EQ(FormatMonitorTime(45291.0 + 23.0 / 24 + 59.0 / 1440 + 59.0 / 86400), "12-31-2023 23:59:59");
  // A NaN or far too large value cannot be split into fields, so each field prints as -1, the year
  // as -001.
  EXPECT_EQ(FormatMonitorTime(std::numeric_limits<double>::quiet_NaN()), "-1--1--001 -1:-1:-1");
  EXPECT_EQ(FormatMonitorTime(1e12), "-1--1--001 -1:-1:-1");
}

}  // namespace
}  // namespace nv
