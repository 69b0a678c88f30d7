// The crypto job against a hostile file system: folders swapped for links
// while it runs, and items a hand-edited archive puts in protected places.
// In memory, so that a swap happens at an exact moment of the job.
#include <gtest/gtest.h>

#include <map>

#include "crypt/crypto_job.h"
#include "crypt/monitor_list.h"
#include "tests/support/fault_env.h"
#include "tests/support/mem_env.h"
#include "tests/crypt/crypt_test_util.h"

namespace nv {
namespace {

using Op = FaultEnv::Op;
using Snapshot = std::map<std::string, std::string>;
constexpr const char* kPassword = "guard-password";

class CryptoJobGuardTest : public ::testing::Test {
 protected:
  CryptoJobGuardTest() : env_(&mem_) {
    folders_.systemDriveRoot = "/";
    folders_.systemFolders = {"/usr"};
    manager_ = std::make_unique<CCoreManager>(&env_, folders_);
    manager_->cryptoJob.pauseSleepMs = 1;
  }
  ~CryptoJobGuardTest() override { env_.SetHook(nullptr); }

  CCoreManager& manager() { return *manager_; }
  void Write(const std::string& path, const std::string& data) {
    ASSERT_TRUE(mem_.MakeDirs(ParentPath(path)));
    ASSERT_TRUE(mem_.WriteFile(path, data));
  }
  uint32_t Item(const std::string& path) { return InsertMonitorItem(manager(), path, kPassword).value(); }
  bool Run(uint32_t id, bool encrypt, StartRefusal* why = nullptr) {
    bool started = StartCryptoJob(manager(), id, encrypt, kPassword, errors_, why);
    JoinWorker(manager().cryptoJob);
    return started;
  }
  // Every file below folder (not following links), by path relative to it.
  Snapshot Files(const std::string& folder) {
    Snapshot files;
    std::vector<DirEntry> entries;
    mem_.ListDir(folder, &entries);
    for (const DirEntry& entry : entries) {
      std::string path = JoinPath(folder, entry.name);
      if (entry.type == EntryType::kFile) mem_.ReadFile(path, &files[entry.name]);
      if (entry.type == EntryType::kDirectory)
        for (const auto& [name, data] : Files(path)) files[entry.name + "/" + name] = data;
    }
    return files;
  }
  std::vector<FileFailure> Failures() { return DrainErrors(*errors_); }

  MemEnv mem_;
  FaultEnv env_;
  SpecialFolders folders_;
  std::unique_ptr<CCoreManager> manager_;
  std::shared_ptr<ErrorQueue> errors_ = std::make_shared<ErrorQueue>();
};

// A folder inside the item is replaced by a link to a folder outside it
// (which holds files of the same names), once before the job reaches it and
// once as its last output is committed, before the sources are deleted.
// Nothing outside the item changes, and no file is gone without its other
// form.
TEST_F(CryptoJobGuardTest, AFolderSwappedForALinkIsNeverEnteredAndLosesNoFile) {
  struct Case {
    const char* moment;
    std::string root;  // each case in a folder of its own
    Op op;
    std::string name;  // below root: the start of the path the swap comes before
    Snapshot outside;  // what a job led through the link would change
  };
  const std::string big = testing::RandomBytes(150000, 7);
  const Case cases[] = {
      {"while the first file is read", "/during", Op::kOpen, "/tree/a.txt",
       {{"b.bin", "outside b"}, {"deep/c", "outside c"}}},
      {"as the last file's output is moved into place", "/closing", Op::kRename, "/tree/sub/deep/~norvane-",
       {{"b.bin", "outside b"}, {"b.bin.dfc", "outside b.dfc"}, {"deep/c", "outside c"}, {"deep/c.dfc", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const std::string& r = c.root;
    Write(r + "/tree/a.txt", "alpha");
    Write(r + "/tree/sub/b.bin", big);
    Write(r + "/tree/sub/deep/c", "gamma");
    for (const auto& [name, data] : c.outside) Write(r + "/outside/" + name, data);
    uint32_t id = Item(r + "/tree");
    bool swapped = false;
    env_.SetHook([&](Op op, const std::string& path) {
      if (swapped || op != c.op || path.compare(0, r.size() + c.name.size(), r + c.name) != 0) return;
      swapped = true;
      mem_.Rename(r + "/tree/sub", r + "/moved", nullptr);
      mem_.MakeSymlink(r + "/tree/sub", r + "/outside");
    });
    ASSERT_TRUE(Run(id, true));
    env_.SetHook(nullptr);
    ASSERT_TRUE(swapped);

    EXPECT_EQ(Files(r + "/outside"), c.outside);
    Snapshot moved = Files(r + "/moved");
    if (c.op == Op::kRename) {
      // Encrypted before the swap: both forms stay, since the sources could
      // not be reached again to be deleted.
      EXPECT_EQ(moved.size(), 4u);
      EXPECT_TRUE(moved["b.bin"] == big);
      EXPECT_EQ(moved["deep/c"], "gamma");
      EXPECT_TRUE(moved.count("b.bin.dfc") && moved.count("deep/c.dfc"));
      EXPECT_EQ(manager().cryptoJob.keptFiles,
                (std::vector<std::string>{r + "/tree/sub/b.bin", r + "/tree/sub/deep/c"}));
    } else {
      EXPECT_TRUE(moved == (Snapshot{{"b.bin", big}, {"deep/c", "gamma"}}));
    }
    std::vector<FileFailure> failures = Failures();
    ASSERT_EQ(failures.size(), 2u);
    for (const FileFailure& failure : failures) EXPECT_EQ(failure.reason, "is a symbolic link") << failure.path;
    Snapshot tree = Files(r + "/tree");
    EXPECT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.count("a.txt.dfc"), 1u);
  }
}

// A file item whose folder the user reached through a link: the link the
// user named is honoured once, where the guard judged the item.
TEST_F(CryptoJobGuardTest, AFileItemInALinkedFolderIsEncryptedWhereTheLinkLeads) {
  Write("/real/f.txt", "plain");
  ASSERT_TRUE(mem_.MakeSymlink("/link", "/real"));
  uint32_t id = Item("/link/f.txt");
  ASSERT_TRUE(Run(id, true));
  EXPECT_TRUE(Failures().empty());
  Snapshot files = Files("/real");
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files.count("f.txt.dfc"), 1u);
}

// Items a hand-edited archive may hold: the whole disk, a folder inside a
// system folder, a file item there whose plain form is gone. No job starts
// and nothing is listed or opened; the list operations do not look inside.
TEST_F(CryptoJobGuardTest, ProtectedItemsAreRefusedWhenAJobStartsWithoutALook) {
  Write("/usr/data/lib.so", "system file");
  Write("/usr/gone.txt.dfc", "not looked at");
  Write("/home/ann/x.dfc", "an encrypted file somewhere on the disk");
  struct Case {
    std::string item;
    bool encrypt;
    StartRefusal refusal;
  };
  const Case cases[] = {
      {"/", true, StartRefusal::kProtected},
      {"/", false, StartRefusal::kProtected},
      {"/usr/data", true, StartRefusal::kProtected},
      {"/usr/data", false, StartRefusal::kProtected},
      {"/usr/gone.txt", false, StartRefusal::kProtected},
      {"/usr/gone.txt", true, StartRefusal::kProtected},  // judged where the plain file would be
  };
  const Snapshot before = Files("/");
  size_t looks = 0;
  env_.SetHook([&](Op op, const std::string&) { looks += op == Op::kList || op == Op::kOpen; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item + (c.encrypt ? " encrypt" : " decrypt"));
    uint32_t id = Item(c.item);
    if (c.item != "/usr/gone.txt") manager().monitorItems.value.at(id)->isFolder = 1;
    StartRefusal why = StartRefusal::kNone;
    EXPECT_FALSE(Run(id, c.encrypt, &why));
    EXPECT_EQ(why, c.refusal);
    EXPECT_FALSE(HasEncryptedFiles(manager(), id));
    EXPECT_EQ(looks, 0u);
  }
  EXPECT_EQ(Files("/"), before);
}

}  // namespace
}  // namespace nv
