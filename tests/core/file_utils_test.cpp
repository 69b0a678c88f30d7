/*
 * Tests the folder walk that collects files by an extension filter and sums their sizes, the
 * comparison of two paths by their canonical forms, the checks that keep system, program and
 * profile folders from being processed or written to, and small name and text helpers. The walk
 * runs against an in-memory file system that its fixture builds before each test. The path and
 * guard tests build real folders and links under a temporary directory and go through the default
 * environment. Each table of cases runs in a loop that names the case in any failure message.
 */
#include "core/file_utils.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/mem_env.h"
#include "tests/platform/temp_dir.h"

namespace nv {
namespace {

using Paths = std::vector<std::string>;

class EnumerateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds a tree with a nested folder, an empty folder and a separate folder for the
    // single-file cases.
    ASSERT_TRUE(env_.MakeDirs("/data/sub/deep"));
    ASSERT_TRUE(env_.MakeDirs("/data/empty"));
    ASSERT_TRUE(env_.MakeDirs("/single"));
    // Each file has its own size, so an expected total names the files that were counted: 33 is 3
    // + 13 + 17 for x.dfc, w.Dfc and v.dfc.
    const std::pair<const char*, size_t> files[] = {
        {"/data/x.dfc", 3},         {"/data/.dfc", 5},          {"/data/y.txt", 7},
        {"/data/z.DFC.bak", 11},    {"/data/sub/w.Dfc", 13},    {"/data/sub/deep/v.dfc", 17},
        {"/single/a.DFC", 19},      {"/single/a.dfc.bak", 23},  {"/single/noext", 29},
        // Left by a killed run: never listed, never counted.
        {"/data/~norvane-0123456789abcdef.tmp", 31}, {"/data/sub/~norvane-0123456789abcdef.enc.tmp", 37},
    };
    for (const auto& [path, size] : files) ASSERT_TRUE(env_.WriteFile(path, std::string(size, 'x')));
    // Links to a file and to a folder, and special entries whose names pass the filter, check that
    // only regular files and real folders are taken.
    ASSERT_TRUE(env_.MakeSymlink("/data/link.dfc", "/data/x.dfc"));
    ASSERT_TRUE(env_.MakeSymlink("/data/linkdir", "/data/sub"));
    ASSERT_TRUE(env_.MakeSymlink("/single/link.dfc", "/single/a.DFC"));
    ASSERT_TRUE(env_.MakeSpecial("/data/fifo.dfc"));
    ASSERT_TRUE(env_.MakeSpecial("/single/fifo.dfc"));
  }

  // The in-memory file system the walk reads; each test gets a fresh one from SetUp.
  MemEnv env_;
};

TEST_F(EnumerateTest, FoldersAreWalkedWithFilterAndOptions) {
  // One row per combination of filter, recursion and folder listing; expected holds full paths in
  // sorted order, so a row also pins the order in which entries are appended.
  const struct {
    const char* filter;
    bool recurse, includeFolders;
    Paths expected;
    // Sum of the sizes of the files this call takes: the no-filter row's 56 is 5 + 17 + 13 + 3 + 7
    // + 11, without the 31 and 37 of the leftover temporary files.
    uint64_t total;
  } cases[] = {
      // A name equal to the filter is refused; links and special entries are never taken.
      {".dfc", true, false, {"/data/sub/deep/v.dfc", "/data/sub/w.Dfc", "/data/x.dfc"}, 33},
      {".dfc", false, false, {"/data/x.dfc"}, 3},
      {".dfc",
       true,
       true,
       {"/data/empty", "/data/sub", "/data/sub/deep", "/data/sub/deep/v.dfc", "/data/sub/w.Dfc",
        "/data/x.dfc"},
       33},
      {nullptr,
       true,
       false,
       {"/data/.dfc", "/data/sub/deep/v.dfc", "/data/sub/w.Dfc", "/data/x.dfc", "/data/y.txt",
        "/data/z.DFC.bak"},
       56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.filter ? c.filter : "no filter") << " " << c.recurse
                                      << c.includeFolders);
    // out starts with "/before" and total at 100, so each row proves that Enumerate appends to the
    // list and adds to the total instead of replacing either.
    Paths out{"/before"};
    uint64_t total = 100;
    // The ".dfc" match ignores case, so w.Dfc is taken, but the name must end with it, so
    // z.DFC.bak is not; the non-recursive row stays in /data and finds only x.dfc.
    EXPECT_TRUE(Enumerate(&env_, "/data", &out, c.filter, c.recurse, &total, c.includeFolders));
    Paths expected{"/before"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(total, 100 + c.total);
  }
  // An empty folder succeeds and yields nothing even with folders listed; the total pointer may be
  // null when no sum is wanted.
  Paths out;
  EXPECT_TRUE(Enumerate(&env_, "/data/empty", &out, nullptr, true, nullptr, true));
  EXPECT_TRUE(out.empty());
}

TEST_F(EnumerateTest, SingleFileIsJudgedByItsExtension) {
  // A path that names a file is judged by the filter alone: a.DFC passes by a case-insensitive
  // match, a.dfc.bak and noext do not, and with no filter any file is taken.
  const struct {
    const char* path;
    const char* filter;
    bool taken;
    uint64_t size;
  } cases[] = {
      {"/single/a.DFC", ".dfc", true, 19},
      {"/single/a.dfc.bak", ".dfc", false, 23},
      {"/single/noext", ".dfc", false, 29},
      {"/single/noext", nullptr, true, 29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Paths out;
    uint64_t total = 0;
    EXPECT_TRUE(Enumerate(&env_, c.path, &out, c.filter, false, &total, false));
    EXPECT_EQ(out, c.taken ? Paths{c.path} : Paths{});
    EXPECT_EQ(total, c.size);  // counted even when the filter refuses it
  }
}

// For a link to a file, a link to a folder, a special entry and a missing path, Enumerate returns
// false and leaves both the list and the total as they were.
TEST_F(EnumerateTest, LinksSpecialEntriesAndMissingPathsAreRefused) {
  for (const char* path : {"/single/link.dfc", "/data/linkdir", "/single/fifo.dfc", "/missing"}) {
    Paths out;
    uint64_t total = 0;
    EXPECT_FALSE(Enumerate(&env_, path, &out, nullptr, true, &total, true)) << path;
    EXPECT_TRUE(out.empty()) << path;
    EXPECT_EQ(total, 0u) << path;
  }
}

class PathRelationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    namespace fs = std::filesystem;
    // "AB" begins with the text of "A", so containment must be decided by whole path components;
    // "a" checks that case is not ignored here.
    for (const char* folder : {"A/B", "AB", "a"}) fs::create_directories(P(folder));
    // L is a folder link to A, so paths through L must be resolved to A before they are compared.
    fs::create_directory_symlink(P("A"), P("L"));
  }
  // Absolute path of an entry under the temporary directory.
  std::string P(const std::string& relative) const { return dir_.path() + "/" + relative; }

  testing::TempDir dir_;
  // The real file system, which resolves links and canonical forms for these tests.
  Env* env_ = Env::Default();
};

TEST_F(PathRelationTest, SameOrInsideOnCanonicalForms) {
  // same holds when a and b resolve to one folder; inside holds when a lies strictly below b.
  const struct {
    std::string a, b;
    bool same, inside;
  } cases[] = {
      {P("A/B"), P("A"), false, true},
      {P("AB"), P("A"), false, false},
      {P("A"), P("A"), true, false},
      {P("A"), P("A/B"), false, false},
      {P("a"), P("A"), false, false},  // names differ by case: different folders here
      {P("L/B"), P("A"), false, true},
      {P("L"), P("A"), true, false},
      {P("A/./B/.."), P("A"), true, false},
      {P("A/B"), "/", false, false},  // nothing is inside a folder ending in '/'
      // A missing path is related to nothing, not even to another missing one.
      {P("A/missing"), P("A"), false, false},
      {P("A"), P("missing"), false, false},
      {P("missing"), P("missing"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    // Both outputs start opposite to the expected values, so each check proves that PathRelation
    // wrote the output.
    bool same = !c.same, inside = !c.inside;
    // The return value is true exactly when either relation holds.
    EXPECT_EQ(PathRelation(env_, c.a, c.b, &same, &inside), c.same || c.inside);
    EXPECT_EQ(same, c.same);
    EXPECT_EQ(inside, c.inside);
  }
  // PathsOverlap is true in both argument orders when one path contains the other, and false for A
  // and AB, which only share leading text.
  EXPECT_TRUE(PathsOverlap(env_, P("A"), P("A/B")));
  EXPECT_TRUE(PathsOverlap(env_, P("A/B"), P("A")));
  EXPECT_FALSE(PathsOverlap(env_, P("A"), P("AB")));
}

class IsAllowedItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    namespace fs = std::filesystem;
    // Folders standing for system, program, the program's own, profile and ordinary data folders
    // are made under the temporary directory, so the guards are checked without touching the
    // machine's real folders.
    for (const char* folder : {"sys/inner", "opt/x", "opt86/x", "apps/norvane/bin/sub", "apps/other",
                               "home/user/Desktop/f", "home/user/Documents", "home/user/AppData",
                               "data/inner"})
      fs::create_directories(P(folder));
    // A link into the system folder, which must be judged by where it points.
    fs::create_directory_symlink(P("sys"), P("data/to-sys"));
    folders_.systemDriveRoot = "/";
    // The second system folder does not exist, and the checks still hold for the first.
    folders_.systemFolders = {P("sys"), "/nonexistent-nv-system"};
    folders_.programFiles = P("opt");
    folders_.programFilesX86 = P("opt86");
    folders_.desktop = P("home/user/Desktop");
    folders_.documents = P("home/user/Documents");
    // Everything under home counts as a profile: only the desktop and documents folders set here,
    // and what lies below them, are allowed in it.
    folders_.profilesRoots = {P("home")};
    // The program's own folder: refused together with everything below it and every folder that
    // holds it.
    folders_.programFolder = P("apps/norvane/bin");
  }
  std::string P(const std::string& relative) const { return dir_.path() + "/" + relative; }

  testing::TempDir dir_;
  SpecialFolders folders_;
};

TEST_F(IsAllowedItemTest, GuardRefusesSystemProgramAndProfilePaths) {
  // Appends one ".." per slash of the temporary path, which is enough to climb to the root:
  // "/tmp/x" has two slashes and gives "/tmp/x/../..", which is "/".
  std::string upToRoot = dir_.path();
  for (size_t i = 0; i < dir_.path().size(); ++i)
    if (dir_.path()[i] == '/') upToRoot += "/..";
  const std::pair<std::string, bool> cases[] = {
      {"/", false},
      {"//", false},
      {upToRoot, false},  // the root reached through ".."
      {"", false},
      {P("sys"), false},
      {P("sys/inner"), false},
      {P("data/to-sys"), false},  // a link into a system folder
      {P("opt/x"), false},
      {P("opt86"), false},
      {P("apps/norvane/bin"), false},
      {P("apps/norvane/bin/sub"), false},
      {P("apps"), false},      // holds the program's own folder
      {dir_.path(), false},    // and so does every ancestor
      {P("apps/other"), true},
      {P("home/user/Desktop"), true},
      {P("home/user/Desktop/f"), true},
      {P("home/user/Documents"), true},
      {P("home/user/AppData"), false},
      {P("home/user"), false},
      {P("home"), false},
      {P("data"), true},
      {P("data/inner"), true},
      // Paths that no longer exist are judged where they would be.
      {P("sys/missing"), false},
      {P("data/to-sys/missing/deeper"), false},
      {P("home/user/Desktop/missing"), true},
      {P("home/user/missing"), false},
      {P("data/missing/deeper"), true},
      {P("data/missing/../x"), false},  // cannot be placed: refused
      {"relative/path", false},
  };
  // The default environment, so links and missing paths are resolved on the real disk.
  Env* env = Env::Default();
  for (const auto& [path, allowed] : cases) EXPECT_EQ(IsAllowedItem(env, folders_, path), allowed) << path;
}

TEST_F(IsAllowedItemTest, OutputPlacesKeepOutOfSystemAndProgramFolders) {
  // image is whether a new image may be written in the folder, destination whether recovered files
  // may go there; the two differ only for apps, beside the program's folder.
  const struct {
    std::string folder;
    bool image, destination;
  } cases[] = {
      {"/", false, false},
      {P("sys"), false, false},
      {P("sys/new"), false, false},  // to be created inside a system folder
      {P("data/to-sys"), false, false},
      {P("opt/x"), false, false},
      {P("apps/norvane/bin"), false, false},
      {P("apps/norvane/bin/sub"), false, false},
      // A new image beside the program's folder harms nothing; files
      // restored there could replace the program's.
      {P("apps"), true, false},
      {P("apps/other"), true, true},
      {P("home/user"), true, true},  // a user's own home is where images go
      {P("data/new"), true, true},
      {P("missing/new"), false, false},  // nowhere to create it
  };
  Env* env = Env::Default();
  for (const auto& c : cases) {
    // home/user, refused as an item to process, is allowed here as an output place.
    EXPECT_EQ(IsAllowedOutputPlace(env, folders_, c.folder, OutputPlace::kImageFolder), c.image) << c.folder;
    EXPECT_EQ(IsAllowedOutputPlace(env, folders_, c.folder, OutputPlace::kRecoveryDestination), c.destination)
        << c.folder;
  }
}

// Runs the guard with the special folders this machine reports; its root, system binaries,
// configuration and a process entry must each be refused.
TEST(IsAllowedItemRealTest, SystemFoldersOfThisMachineAreRefused) {
  for (const char* path : {"/", "/usr/bin", "/etc", "/proc/self"})
    EXPECT_FALSE(IsAllowedItem(Env::Default(), GetSpecialFolders(), path)) << path;
}

TEST(FileUtilsTest, NamesAndNarrowText) {
  // DisplayName gives the last path component, or the whole text when nothing follows a slash or
  // there is no slash.
  EXPECT_EQ(DisplayName("/a/b.txt"), "b.txt");
  EXPECT_EQ(DisplayName("/"), "/");
  EXPECT_EQ(DisplayName("relative"), "relative");
  // The nine-byte input keeps only "pass": ToAnsi stops at an embedded zero byte, while UTF-8
  // bytes pass through unchanged.
  EXPECT_EQ(ToAnsi(std::string("pass\0word", 9)), "pass");
  EXPECT_EQ(ToAnsi("p\xC3\xA4ss"), "p\xC3\xA4ss");
  EXPECT_TRUE(EndsWithIgnoringCase("file.DfC", ".dfc"));
  // A text shorter than the suffix never matches, even though it ends the suffix.
  EXPECT_FALSE(EndsWithIgnoringCase("dfc", ".dfc"));
}

}  // namespace
}  // namespace nv
