/*
 * Checks LookUpSpecialFolders, which turns a variable lookup, the text of a user-dirs file, the
 * tool's own path and an account's home folder into one SpecialFolders record. Each test builds
 * its GetVariable with Vars from a fixed map, so no real environment is read, and compares fields
 * against paths spelled out in full. ExistingFoldersAreCanonical builds real folders behind a
 * symlink to show which results are resolved and which are kept as computed.
 */
#include "platform/known_folders.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/temp_dir.h"

namespace nv {
namespace {

// A home folder expected not to exist, so paths derived from it stay as computed and the expected
// strings can be written out.
const char* const kNoHome = "/nonexistent-nv-home";

// Wraps a copy of the map; a name not in it reads as an empty string, the same answer an empty
// variable gives.
GetVariable Vars(std::map<std::string, std::string> values) {
  return [values](const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
}

TEST(SpecialFoldersTest, FixedSystemLocations) {
  // The third argument is the tool's path, whose parent folder becomes programFolder. The fourth
  // is the account's home folder; empty here, so only HOME adds to profilesRoots.
  SpecialFolders f = LookUpSpecialFolders(Vars({{"HOME", kNoHome}}), "", "/nonexistent/bin/tool", "");
  EXPECT_EQ(f.systemDriveRoot, "/");
  for (const char* dir : {"/usr", "/etc", "/bin", "/lib", "/boot", "/dev", "/proc", "/sys", "/var"})
    EXPECT_NE(std::find(f.systemFolders.begin(), f.systemFolders.end(), dir), f.systemFolders.end())
        << dir;
  EXPECT_EQ(f.programFiles, "/opt");
  EXPECT_EQ(f.programFilesX86, "/opt");
  // Order counts: the two fixed roots come first, then the HOME value.
  EXPECT_EQ(f.profilesRoots, (std::vector<std::string>{"/home", "/root", kNoHome}));
  EXPECT_EQ(f.programFolder, "/nonexistent/bin");
}

// HOME and the account's folder are both appended after /home and /root: a value equal to the
// other is listed once, one already under /home is still listed, and "/" or "" adds nothing.
TEST(SpecialFoldersTest, HomeFoldersCountAsProfilesRootsWhereverTheyLie) {
  const struct {
    std::string variable, account;
    std::vector<std::string> expected;
  } cases[] = {
      {"/srv/users/ann", "/srv/users/ann", {"/home", "/root", "/srv/users/ann"}},
      {"/srv/scratch", "/srv/users/ann", {"/home", "/root", "/srv/scratch", "/srv/users/ann"}},
      {"/home/ann", "/home/ann", {"/home", "/root", "/home/ann"}},
      // A home folder of "/" (service accounts) would refuse the whole disk.
      {"/", "/", {"/home", "/root"}},
      {"", "", {"/home", "/root"}},
  };
  for (const auto& c : cases) {
    SpecialFolders f = LookUpSpecialFolders(Vars({{"HOME", c.variable}}), "", "/x/tool", c.account);
    EXPECT_EQ(f.profilesRoots, c.expected) << c.variable << " " << c.account;
  }
}

// XDG_DATA_HOME is taken only when it starts with '/'; otherwise localAppData falls back to HOME
// plus /.local/share, e.g. /nonexistent-nv-home/.local/share.
TEST(SpecialFoldersTest, DataHomeComesFromTheEnvironmentWhenAbsolute) {
  const struct {
    const char* dataHome;
    std::string expected;
  } cases[] = {
      {"/nonexistent/data", "/nonexistent/data"},
      {"relative/data", std::string(kNoHome) + "/.local/share"},
      {"", std::string(kNoHome) + "/.local/share"},
  };
  for (const auto& c : cases) {
    SpecialFolders f =
        LookUpSpecialFolders(Vars({{"HOME", kNoHome}, {"XDG_DATA_HOME", c.dataHome}}), "", "/x/tool");
    EXPECT_EQ(f.localAppData, c.expected) << c.dataHome;
  }
}

// Unlike localAppData, runtimeFolder has no fallback: a relative or empty value leaves it empty.
TEST(SpecialFoldersTest, TheRuntimeFolderIsTakenOnlyWhenAbsolute) {
  for (const auto& [variable, expected] : std::map<std::string, std::string>{
           {"/run/user/1000", "/run/user/1000"}, {"run/user", ""}, {"", ""}}) {
    SpecialFolders f =
        LookUpSpecialFolders(Vars({{"HOME", kNoHome}, {"XDG_RUNTIME_DIR", variable}}), "", "/x/tool");
    EXPECT_EQ(f.runtimeFolder, expected) << variable;
  }
}

// An absolute quoted value, or one starting with $HOME (expanded, trailing slash dropped),
// replaces the default; a relative value, a commented-out line or a missing key leaves
// HOME/Desktop and HOME/Documents.
TEST(SpecialFoldersTest, UserDirsTextWithFallbacks) {
  const std::string home = kNoHome;
  const struct {
    const char* text;
    std::string desktop, documents;
  } cases[] = {
      {"# written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch/\"\n"
       "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n",
       home + "/Schreibtisch", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home + "/Desktop", home + "/Dokumente"},
      // Relative values and commented-out lines are not taken.
      {"XDG_DESKTOP_DIR=\"Desktop2\"\n# XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", home + "/Desktop",
       home + "/Documents"},
      {"", home + "/Desktop", home + "/Documents"},
  };
  for (const auto& c : cases) {
    SpecialFolders f = LookUpSpecialFolders(Vars({{"HOME", home}}), c.text, "/x/tool");
    EXPECT_EQ(f.desktop, c.desktop) << c.text;
    EXPECT_EQ(f.documents, c.documents) << c.text;
  }
}

TEST(SpecialFoldersTest, ExistingFoldersAreCanonical) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  namespace fs = std::filesystem;
  const std::string real = dir.path() + "/real";
  fs::create_directories(real + "/Desktop");
  fs::create_directories(real + "/.local/share");
  fs::create_directories(real + "/bin");
  fs::create_directory_symlink(real, dir.path() + "/link");
  // HOME is reached through the link, so a resolved result names real while a computed one keeps
  // link.
  const std::string home = dir.path() + "/link";

  SpecialFolders f = LookUpSpecialFolders(Vars({{"HOME", home}}), "", home + "/bin/tool");
  EXPECT_EQ(f.desktop, real + "/Desktop");
  EXPECT_EQ(f.localAppData, real + "/.local/share");
  EXPECT_EQ(f.programFolder, real + "/bin");
  EXPECT_EQ(f.documents, home + "/Documents");  // missing: kept as computed
}

// With no HOME the account's own folder is used; it differs between machines, so only a non-empty
// absolute result is checked.
TEST(SpecialFoldersTest, WithoutHomeTheAccountsFolderIsUsed) {
  SpecialFolders f = LookUpSpecialFolders(Vars({}), "", "/x/tool");
  ASSERT_FALSE(f.desktop.empty());
  EXPECT_EQ(f.desktop[0], '/');
  EXPECT_FALSE(f.localAppData.empty());
}

}  // namespace
}  // namespace nv
