// The behaviour every Env must show, checked against the real file system
// (inside a fresh temporary folder), against the in-memory fake, so the fake
// cannot drift from what the engine meets in real use, and against the
// fault-injecting wrapper with no fault set.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/mem_env.h"
#include "tests/platform/temp_dir.h"

namespace nv {
namespace {

// One Env under test with an empty folder to work in.
class Harness {
 public:
  // Gives the shared suite a working folder for each Env, plus the few things the Env interface
  // cannot do itself, such as making links and special files; a fresh Harness is built for each
  // test.
  virtual ~Harness() = default;
  virtual Env* env() = 0;
  virtual const std::string& root() const = 0;
  virtual bool MakeSymlink(const std::string& path, const std::string& target) = 0;
  // An entry that is neither file, folder nor link (a FIFO on the real system).
  virtual bool MakeSpecial(const std::string& path) = 0;
  // False where permission bits do not stop anyone (the real system run as root).
  virtual bool EnforcesPermissions() const = 0;
  // A folder held by another file system than root(), "" when there is none.
  virtual std::string OtherStorage() const = 0;
};

// The real file system: Env::Default() working inside a TempDir owned by this Harness.
class PosixHarness : public Harness {
 public:
  Env* env() override { return Env::Default(); }
  const std::string& root() const override { return dir_.path(); }
  bool MakeSymlink(const std::string& path, const std::string& target) override {
    return ::symlink(target.c_str(), path.c_str()) == 0;
  }
  bool MakeSpecial(const std::string& path) override { return ::mkfifo(path.c_str(), 0644) == 0; }
  // Root passes permission checks whatever the bits say, so the read-only test is skipped there.
  bool EnforcesPermissions() const override { return ::geteuid() != 0; }
  // Compares the device numbers of the temp folder and /dev/shm. /dev/shm counts as other storage
  // only when the two differ; "" comes back when either stat fails or both sit on one device.
  std::string OtherStorage() const override {
    struct stat here, there;
    const char* memory = "/dev/shm";
    if (::stat(dir_.path().c_str(), &here) != 0 || ::stat(memory, &there) != 0) return "";
    return here.st_dev == there.st_dev ? "" : memory;
  }

 private:
  testing::TempDir dir_;
};

// The fault-injecting Env with no fault set must keep the contract of what it wraps.
class FaultHarness : public PosixHarness {
 public:
  // Only the Env changes: the folder, links, FIFOs and permission rules are the real ones from
  // PosixHarness.
  Env* env() override { return &env_; }

 private:
  // Wraps the real Env; with no fault set, every call must behave as Env::Default() does.
  FaultEnv env_{Env::Default()};
};

// The in-memory fake, with paths of its own that need not exist on the machine.
class MemHarness : public Harness {
 public:
  MemHarness() {
    env_.MakeDirs(root_);
    env_.MakeDirs(other_);
    // Traits are set on /tmp and on other_, and other_'s differ from /tmp's, so the storage-traits
    // test goes on to its link checks for this fake too.
    env_.SetStorageTraits("/tmp", {StorageMedium::kRotational, FileSystemKind::kInPlace, "ext4"});
    env_.SetStorageTraits(other_, {StorageMedium::kUnknown, FileSystemKind::kUnknown, "tmpfs"});
  }
  Env* env() override { return &env_; }
  const std::string& root() const override { return root_; }
  bool MakeSymlink(const std::string& path, const std::string& target) override {
    return env_.MakeSymlink(path, target);
  }
  bool MakeSpecial(const std::string& path) override { return env_.MakeSpecial(path); }
  bool EnforcesPermissions() const override { return true; }
  std::string OtherStorage() const override { return other_; }

 private:
  MemEnv env_;
  std::string root_ = "/tmp/work";
  std::string other_ = "/shm";
};

// One parameter per Env: a name for test names and printing, and a factory so that each test gets
// a new Harness.
struct EnvKind {
  const char* name;
  std::function<std::unique_ptr<Harness>()> make;
};

// Lets gtest print the parameter by its name instead of as raw bytes.
void PrintTo(const EnvKind& kind, std::ostream* os) { *os << kind.name; }

}  // namespace

// Lives outside the anonymous namespace so that lookup in nv finds it when an EXPECT_EQ on
// StorageTraits fails; the enums print as their numbers.
void PrintTo(const StorageTraits& traits, std::ostream* os) {
  *os << "{medium " << static_cast<int>(traits.medium) << ", kind " << static_cast<int>(traits.kind) << ", \""
      << traits.fileSystem << "\"}";
}

namespace {

// Sharing defaults to kShareAll, which clashes with no other mode, so tests that name no mode
// never block each other.
OpenOptions Options(Access access, Disposition disposition, Share share = Share::kShareAll) {
  OpenOptions options;
  options.access = access;
  options.disposition = disposition;
  options.share = share;
  return options;
}

class EnvContractTest : public ::testing::TestWithParam<EnvKind> {
 protected:
  // A new Harness per test means an empty folder and, for the fake, a new MemEnv; the ASSERT stops
  // the test here if the folder could not be made.
  void SetUp() override {
    harness_ = GetParam().make();
    ASSERT_FALSE(harness_->root().empty());
    env_ = harness_->env();
  }

  // Tests name entries relative to the Harness root: P("d/f") is root + "/d/f".
  std::string P(const std::string& relative) const { return harness_->root() + "/" + relative; }

  // Creates or truncates the file and writes text into it, asserting at each step because it only
  // sets up the test.
  void Put(const std::string& relative, const std::string& text) {
    FsError error = FsError::kIo;
    auto file = env_->Open(P(relative), Options(Access::kWrite, Disposition::kCreateAlways), &error);
    ASSERT_TRUE(file) << relative << ": " << FsErrorText(error);
    size_t written = 0;
    ASSERT_TRUE(file->Write(text.data(), text.size(), &written));
    ASSERT_TRUE(file->Close());
  }

  // The whole contents, or "<none>" when the file cannot be opened.
  std::string Get(const std::string& relative) {
    auto file = env_->Open(P(relative), Options(Access::kRead, Disposition::kOpenExisting), nullptr);
    if (!file) return "<none>";
    return ReadRest(*file);
  }

  // Reads from the current position until Read fails or reports 0 bytes; with a 64-byte buffer, a
  // longer file takes several calls, hence the loop.
  static std::string ReadRest(File& file) {
    std::string text;
    char buffer[64];
    size_t got = 0;
    while (file.Read(buffer, sizeof buffer, &got) && got > 0) text.append(buffer, got);
    return text;
  }

  // Sorted because the contract leaves ListDir's order open; only MemEnv promises name order.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<DirEntry> entries;
    EXPECT_TRUE(env_->ListDir(folder, &entries));
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Stat does not follow links, so a dangling link counts as existing.
  bool Exists(const std::string& relative) {
    EntryInfo info;
    return env_->Stat(P(relative), &info);
  }

  std::unique_ptr<Harness> harness_;
  Env* env_ = nullptr;
};

TEST_P(EnvContractTest, DispositionsCreateTruncateOrRefuse) {
  struct Case {
    Disposition disposition;
    bool exists;
    FsError error;
    const char* contentsAfter;
  };
  const Case cases[] = {
      {Disposition::kOpenExisting, false, FsError::kNotFound, "<none>"},
      {Disposition::kOpenExisting, true, FsError::kOk, "old"},
      {Disposition::kCreateNew, false, FsError::kOk, ""},
      {Disposition::kCreateNew, true, FsError::kExists, "old"},
      {Disposition::kCreateAlways, false, FsError::kOk, ""},
      {Disposition::kCreateAlways, true, FsError::kOk, ""},
      {Disposition::kOpenAlways, false, FsError::kOk, ""},
      {Disposition::kOpenAlways, true, FsError::kOk, "old"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    std::string name = "f" + std::to_string(index++);
    if (c.exists) Put(name, "old");
    FsError error = FsError::kIo;
    auto file = env_->Open(P(name), Options(Access::kReadWrite, c.disposition), &error);
    EXPECT_EQ(file != nullptr, c.error == FsError::kOk);
    EXPECT_EQ(error, c.error);
    // Closed before reading back, so Get sees the file as Open left it.
    file.reset();
    EXPECT_EQ(Get(name), c.contentsAfter);
  }
}

// A missing parent gives kNotFound and a parent that is a file gives kNotDirectory, even with
// kCreateAlways.
TEST_P(EnvContractTest, OpenNeedsAnExistingParentFolder) {
  FsError error = FsError::kOk;
  EXPECT_FALSE(env_->Open(P("missing/f"), Options(Access::kWrite, Disposition::kCreateAlways), &error));
  EXPECT_EQ(error, FsError::kNotFound);
  Put("file", "x");
  EXPECT_FALSE(env_->Open(P("file/f"), Options(Access::kWrite, Disposition::kCreateAlways), &error));
  EXPECT_EQ(error, FsError::kNotDirectory);
}

TEST_P(EnvContractTest, ReadWriteSeekAndSize) {
  auto file = env_->Open(P("f"), Options(Access::kReadWrite, Disposition::kCreateNew), nullptr);
  ASSERT_TRUE(file);
  size_t done = 0;
  ASSERT_TRUE(file->Write("hello world", 11, &done));
  EXPECT_EQ(done, 11u);
  uint64_t size = 0;
  ASSERT_TRUE(file->Size(&size));
  EXPECT_EQ(size, 11u);

  char buffer[100] = {};
  ASSERT_TRUE(file->Seek(6));
  // Reading 100 bytes from offset 6 of an 11-byte file returns the 5 left and still succeeds; the
  // next read, at the end, succeeds with 0 bytes.
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "world");  // a short read at the end
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 0u);

  // Writing past the end fills the gap with zeros.
  ASSERT_TRUE(file->Seek(13));
  // Seek(13) on an 11-byte file leaves bytes 11 and 12 as zeros, and the "!" makes the size 14.
  ASSERT_TRUE(file->Write("!", 1, &done));
  ASSERT_TRUE(file->Size(&size));
  EXPECT_EQ(size, 14u);
  EXPECT_TRUE(file->Sync());
  // Files in one folder lie on one file system, flushed as a whole.
  auto other = env_->Open(P("g"), Options(Access::kWrite, Disposition::kCreateNew), nullptr);
  ASSERT_TRUE(other);
  // FileSystemId is nonzero and the same for two files in one folder.
  EXPECT_NE(file->FileSystemId(), 0u);
  EXPECT_EQ(file->FileSystemId(), other->FileSystemId());
  EXPECT_TRUE(other->SyncFileSystem());
  // Both calls to Close succeed; only using the file after it is closed fails.
  EXPECT_TRUE(file->Close());
  EXPECT_TRUE(file->Close());
  EXPECT_FALSE(file->Read(buffer, 1, &done));
  EXPECT_EQ(Get("f"), std::string("hello world\0\0!", 14));
}

TEST_P(EnvContractTest, AccessModeLimitsWhatAFileDoes) {
  Put("f", "data");
  char buffer[4];
  // done starts at 1, so the test sees a refused Write or Read set it back to 0.
  size_t done = 1;
  auto reader = env_->Open(P("f"), Options(Access::kRead, Disposition::kOpenExisting), nullptr);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->Write("x", 1, &done));
  EXPECT_EQ(done, 0u);
  auto writer = env_->Open(P("f"), Options(Access::kWrite, Disposition::kOpenExisting), nullptr);
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 0u);
}

// The modes act as advisory locks: kExclusive clashes with kExclusive and kShareRead, two
// kShareRead opens coexist, and kShareAll clashes with nothing, even an exclusive open.
TEST_P(EnvContractTest, SharingModesConflictAsAdvisoryLocks) {
  struct Case {
    Share first, second;
    bool secondOpens;
  };
  const Case cases[] = {
      {Share::kExclusive, Share::kExclusive, false}, {Share::kExclusive, Share::kShareRead, false},
      {Share::kShareRead, Share::kExclusive, false}, {Share::kShareRead, Share::kShareRead, true},
      {Share::kShareAll, Share::kExclusive, true},   {Share::kExclusive, Share::kShareAll, true},
  };
  Put("f", "data");
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index++);
    auto first = env_->Open(P("f"), Options(Access::kRead, Disposition::kOpenExisting, c.first), nullptr);
    ASSERT_TRUE(first);
    FsError error = FsError::kOk;
    auto second =
        env_->Open(P("f"), Options(Access::kRead, Disposition::kOpenExisting, c.second), &error);
    EXPECT_EQ(second != nullptr, c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(error, FsError::kBusy);
    }
    // Closing the holder gives the lock back.
    second.reset();
    ASSERT_TRUE(first->Close());
    // second is dropped first so that only first's lock is in play; once first closes, the mode
    // refused earlier must be granted.
    EXPECT_TRUE(env_->Open(P("f"), Options(Access::kRead, Disposition::kOpenExisting, c.second),
                           nullptr));
  }
}

// kCreateAlways would truncate, so the refusal has to come before that; "data" is still there
// afterwards.
TEST_P(EnvContractTest, RefusedLockLeavesTheFileUntouched) {
  Put("f", "data");
  auto holder =
      env_->Open(P("f"), Options(Access::kRead, Disposition::kOpenExisting, Share::kShareRead), nullptr);
  ASSERT_TRUE(holder);
  FsError error = FsError::kOk;
  EXPECT_FALSE(env_->Open(P("f"), Options(Access::kWrite, Disposition::kCreateAlways, Share::kExclusive),
                          &error));
  EXPECT_EQ(error, FsError::kBusy);
  holder.reset();  // destruction releases the lock as Close does
  EXPECT_EQ(Get("f"), "data");
  EXPECT_TRUE(env_->Open(P("f"), Options(Access::kWrite, Disposition::kOpenExisting, Share::kExclusive),
                         nullptr));
}

// Attributes are derived from the entry. Folders get kAttrDirectory, a plain writable file
// kAttrArchive, a file with its write bit off kAttrReadOnly, and a leading dot adds kAttrHidden.
// Any link, dangling or not, gets kAttrReparsePoint instead of its target's bits.
TEST_P(EnvContractTest, AttributesFollowTypeNameAndWriteBit) {
  FsError error;
  ASSERT_TRUE(env_->CreateDir(P("dir"), 0755, &error));
  ASSERT_TRUE(env_->CreateDir(P(".dir"), 0755, &error));
  Put("plain", "x");
  Put(".hidden", "x");
  Put("ro", "x");
  Put(".ro", "x");
  ASSERT_TRUE(env_->SetAttributes(P("ro"), kAttrReadOnly));
  ASSERT_TRUE(env_->SetAttributes(P(".ro"), kAttrReadOnly));
  ASSERT_TRUE(harness_->MakeSymlink(P("link"), P("plain")));
  ASSERT_TRUE(harness_->MakeSymlink(P(".link"), P("dir")));
  ASSERT_TRUE(harness_->MakeSymlink(P("dangling"), P("nowhere")));
  const std::pair<const char*, uint32_t> cases[] = {
      {"dir", kAttrDirectory},
      {".dir", kAttrDirectory | kAttrHidden},
      {"plain", kAttrArchive},
      {".hidden", kAttrHidden},
      {"ro", kAttrReadOnly},
      {".ro", kAttrReadOnly | kAttrHidden},
      {"link", kAttrReparsePoint},
      {".link", kAttrReparsePoint | kAttrHidden},
      {"dangling", kAttrReparsePoint},
  };
  for (const auto& [name, expected] : cases) {
    uint32_t attributes = 0;
    EXPECT_TRUE(env_->GetAttributes(P(name), &attributes)) << name;
    EXPECT_EQ(attributes, expected) << name;
  }
  uint32_t attributes = 0;
  EXPECT_FALSE(env_->GetAttributes(P("missing"), &attributes));
}

TEST_P(EnvContractTest, SetAttributesTogglesOnlyReadOnly) {
  Put("f", "x");
  uint32_t attributes = 0;
  // Hidden and System cannot be stored: only the read-only bit of the request takes effect.
  ASSERT_TRUE(env_->SetAttributes(P("f"), kAttrReadOnly | kAttrHidden | kAttrSystem));
  ASSERT_TRUE(env_->GetAttributes(P("f"), &attributes));
  EXPECT_EQ(attributes, kAttrReadOnly);
  // A request without kAttrReadOnly clears that bit, and kAttrDirectory is ignored, so the file
  // reads back as plain kAttrArchive.
  ASSERT_TRUE(env_->SetAttributes(P("f"), kAttrDirectory));
  ASSERT_TRUE(env_->GetAttributes(P("f"), &attributes));
  EXPECT_EQ(attributes, kAttrArchive);

  // A link has no permissions of its own: its target keeps its bits.
  ASSERT_TRUE(harness_->MakeSymlink(P("link"), P("f")));
  // Reports success but changes nothing, because the change is not passed through to the target.
  EXPECT_TRUE(env_->SetAttributes(P("link"), kAttrReadOnly));
  ASSERT_TRUE(env_->GetAttributes(P("f"), &attributes));
  EXPECT_EQ(attributes, kAttrArchive);
  EXPECT_FALSE(env_->SetAttributes(P("missing"), 0));
}

TEST_P(EnvContractTest, ReadOnlyFileRefusesWriting) {
  if (!harness_->EnforcesPermissions()) GTEST_SKIP() << "permission bits do not bind this user";
  Put("f", "data");
  ASSERT_TRUE(env_->SetAttributes(P("f"), kAttrReadOnly));
  FsError error = FsError::kOk;
  EXPECT_FALSE(env_->Open(P("f"), Options(Access::kWrite, Disposition::kOpenExisting), &error));
  EXPECT_EQ(error, FsError::kAccessDenied);
  // A read-write kCreateAlways is refused as well, and the file is not truncated on the way.
  EXPECT_FALSE(env_->Open(P("f"), Options(Access::kReadWrite, Disposition::kCreateAlways), &error));
  EXPECT_EQ(Get("f"), "data");
  // Clearing the bit makes the file writable again.
  ASSERT_TRUE(env_->SetAttributes(P("f"), 0));
  EXPECT_TRUE(env_->Open(P("f"), Options(Access::kWrite, Disposition::kOpenExisting), nullptr));
}

TEST_P(EnvContractTest, StatAndListDirSeeEntriesWithoutFollowingLinks) {
  Put("a", "abc");
  FsError error;
  ASSERT_TRUE(env_->CreateDir(P("b"), 0755, &error));
  ASSERT_TRUE(harness_->MakeSymlink(P("c"), P("b")));
  ASSERT_TRUE(harness_->MakeSpecial(P("d")));

  std::vector<DirEntry> entries;
  ASSERT_TRUE(env_->ListDir(harness_->root(), &entries));
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
  // Sorted by name, the entries a, b, c and d are a file, a folder, a link to that folder and a
  // FIFO. Only the file reports a size, 3, and c reports kSymlink although it points at folder b.
  ASSERT_EQ(entries.size(), 4u);
  const std::pair<EntryType, uint64_t> expected[] = {
      {EntryType::kFile, 3}, {EntryType::kDirectory, 0}, {EntryType::kSymlink, 0}, {EntryType::kOther, 0}};
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].type, expected[i].first);
    EXPECT_EQ(entries[i].size, expected[i].second);
    EntryInfo info;
    // Stat must agree with ListDir on the type and size of each entry.
    ASSERT_TRUE(env_->Stat(P(entries[i].name), &info));
    EXPECT_EQ(info.type, expected[i].first);
    EXPECT_EQ(info.size, expected[i].second);
  }
  EntryInfo info;
  EXPECT_FALSE(env_->Stat(P("missing"), &info));
  // Only folders are listed, and never through a final link.
  EXPECT_FALSE(env_->ListDir(P("a"), &entries));
  // c resolves to a folder, but ListDir refuses it because it is a final link.
  EXPECT_FALSE(env_->ListDir(P("c"), &entries));
  EXPECT_FALSE(env_->ListDir(P("missing"), &entries));
}

// Rename fails with kExists when the target exists and leaves both files alone; Replace is the
// call that overwrites.
TEST_P(EnvContractTest, RenameNeverReplaces) {
  Put("a", "A");
  Put("b", "B");
  FsError error = FsError::kOk;
  EXPECT_FALSE(env_->Rename(P("a"), P("b"), &error));
  EXPECT_EQ(error, FsError::kExists);
  EXPECT_EQ(Get("a"), "A");
  EXPECT_EQ(Get("b"), "B");

  EXPECT_TRUE(env_->Rename(P("a"), P("c"), &error));
  EXPECT_FALSE(Exists("a"));
  EXPECT_EQ(Get("c"), "A");
  EXPECT_FALSE(env_->Rename(P("missing"), P("x"), &error));
  EXPECT_EQ(error, FsError::kNotFound);

  // A link moves as itself; its target stays where it is.
  ASSERT_TRUE(harness_->MakeSymlink(P("link"), P("c")));
  // Renaming a link moves the link itself; c stays where it is and is still readable.
  EXPECT_TRUE(env_->Rename(P("link"), P("link2"), &error));
  EntryInfo info;
  ASSERT_TRUE(env_->Stat(P("link2"), &info));
  EXPECT_EQ(info.type, EntryType::kSymlink);
  EXPECT_EQ(Get("c"), "A");
}

// Replace moves new over old in one call. A reader opened on old beforehand keeps reading the old
// data, while a new open sees the replacement.
TEST_P(EnvContractTest, ReplaceReplacesWhileOpenFilesKeepTheirData) {
  Put("new", "new");
  Put("old", "old");
  auto reader = env_->Open(P("old"), Options(Access::kRead, Disposition::kOpenExisting), nullptr);
  ASSERT_TRUE(reader);
  FsError error = FsError::kIo;
  EXPECT_TRUE(env_->Replace(P("new"), P("old"), &error));
  EXPECT_EQ(error, FsError::kOk);
  EXPECT_FALSE(Exists("new"));
  EXPECT_EQ(Get("old"), "new");
  EXPECT_EQ(ReadRest(*reader), "old");
  EXPECT_FALSE(env_->Replace(P("missing"), P("old"), &error));
  EXPECT_EQ(error, FsError::kNotFound);
}

TEST_P(EnvContractTest, DeleteFileRemovesFilesAndLinksButNoFolder) {
  Put("f", "data");
  ASSERT_TRUE(harness_->MakeSymlink(P("link"), P("f")));
  ASSERT_TRUE(harness_->MakeSpecial(P("fifo")));
  FsError error = FsError::kOk;
  ASSERT_TRUE(env_->CreateDir(P("dir"), 0755, &error));
  // DeleteFile refuses folders with kIsDirectory; RemoveDir is the call that removes them.
  EXPECT_FALSE(env_->DeleteFile(P("dir"), &error));
  EXPECT_EQ(error, FsError::kIsDirectory);
  EXPECT_TRUE(Exists("dir"));

  // Deleting a link removes only the link; its target stays.
  EXPECT_TRUE(env_->DeleteFile(P("link"), &error));
  EXPECT_EQ(Get("f"), "data");
  EXPECT_TRUE(env_->DeleteFile(P("fifo"), &error));
  auto reader = env_->Open(P("f"), Options(Access::kRead, Disposition::kOpenExisting), nullptr);
  ASSERT_TRUE(reader);
  // f is deleted while reader still has it open: the name is gone at once, but the open file still
  // reads "data".
  EXPECT_TRUE(env_->DeleteFile(P("f"), &error));
  EXPECT_FALSE(Exists("f"));
  EXPECT_EQ(ReadRest(*reader), "data");
  EXPECT_FALSE(env_->DeleteFile(P("f"), &error));
  EXPECT_EQ(error, FsError::kNotFound);
  // Only the folder is left; the file, the link and the FIFO are all gone.
  EXPECT_EQ(Names(harness_->root()), std::vector<std::string>{"dir"});
}

TEST_P(EnvContractTest, FolderCreationAndRemoval) {
  FsError error = FsError::kOk;
  EXPECT_TRUE(env_->CreateDir(P("d"), 0755, &error));
  // Creating a folder that exists reports kExists, and one under a missing parent reports
  // kNotFound.
  EXPECT_FALSE(env_->CreateDir(P("d"), 0755, &error));
  EXPECT_EQ(error, FsError::kExists);
  EXPECT_FALSE(env_->CreateDir(P("missing/x"), 0755, &error));
  EXPECT_EQ(error, FsError::kNotFound);

  Put("d/f", "x");
  // RemoveDir removes only empty folders (kNotEmpty otherwise) and refuses files with
  // kNotDirectory.
  EXPECT_FALSE(env_->RemoveDir(P("d"), &error));
  EXPECT_EQ(error, FsError::kNotEmpty);
  EXPECT_EQ(Get("d/f"), "x");
  EXPECT_FALSE(env_->RemoveDir(P("d/f"), &error));
  EXPECT_EQ(error, FsError::kNotDirectory);
  ASSERT_TRUE(env_->DeleteFile(P("d/f"), &error));
  EXPECT_TRUE(env_->SyncDir(P("d")));
  EXPECT_TRUE(env_->RemoveDir(P("d"), &error));
  EXPECT_FALSE(env_->RemoveDir(P("d"), &error));
  EXPECT_EQ(error, FsError::kNotFound);
  // SyncDir fails on a folder that has been removed.
  EXPECT_FALSE(env_->SyncDir(P("d")));
}

TEST_P(EnvContractTest, OpenRefusesEverythingButRegularFiles) {
  FsError error = FsError::kOk;
  ASSERT_TRUE(env_->CreateDir(P("dir"), 0755, &error));
  Put("target", "data");
  ASSERT_TRUE(harness_->MakeSymlink(P("link"), P("target")));
  ASSERT_TRUE(harness_->MakeSpecial(P("fifo")));

  // Read and write opens alike must refuse a folder with kIsDirectory and a FIFO with some error.
  for (Access access : {Access::kRead, Access::kWrite}) {
    SCOPED_TRACE(static_cast<int>(access));
    EXPECT_FALSE(env_->Open(P("dir"), Options(access, Disposition::kOpenExisting), &error));
    EXPECT_EQ(error, FsError::kIsDirectory);
    // Must fail at once rather than wait for a peer on the other end.
    error = FsError::kOk;
    EXPECT_FALSE(env_->Open(P("fifo"), Options(access, Disposition::kOpenExisting), &error));
    EXPECT_NE(error, FsError::kOk);
  }
  // With followLinks off, a final link is refused with kIsLink.
  OpenOptions noFollow = Options(Access::kRead, Disposition::kOpenExisting);
  noFollow.followLinks = false;
  EXPECT_FALSE(env_->Open(P("link"), noFollow, &error));
  EXPECT_EQ(error, FsError::kIsLink);
  // kCreateNew treats a link as a taken name even though it points at an existing file, and
  // nothing is written to the target.
  EXPECT_FALSE(env_->Open(P("link"), Options(Access::kWrite, Disposition::kCreateNew), &error));
  EXPECT_EQ(error, FsError::kExists);
  EXPECT_EQ(Get("link"), "data");  // followed when allowed

  // Creating through a folder takes only a new regular file, on the folder's
  // file system.
  std::unique_ptr<Dir> folder = env_->OpenDir(harness_->root(), &error);
  ASSERT_TRUE(folder);
  // Through a Dir, kCreateNew refuses every kind of existing entry with kExists.
  for (const char* taken : {"dir", "link", "fifo", "target"}) {
    EXPECT_FALSE(folder->Open(taken, Options(Access::kWrite, Disposition::kCreateNew), &error)) << taken;
    EXPECT_EQ(error, FsError::kExists) << taken;
  }
  auto created = folder->Open("new", Options(Access::kWrite, Disposition::kCreateNew), &error);
  ASSERT_TRUE(created);
  auto byPath = env_->Open(P("target"), Options(Access::kRead, Disposition::kOpenExisting), &error);
  ASSERT_TRUE(byPath);
  // The new file lies on the same file system as a file in that folder opened by path.
  EXPECT_EQ(created->FileSystemId(), byPath->FileSystemId());
  EXPECT_EQ(Get("target"), "data");
}

// A name of exactly kMaxNameBytes is accepted. One byte more, or a whole path over kMaxPathBytes,
// fails with kNameTooLong in each call tried, and nothing changes on disk.
TEST_P(EnvContractTest, OverlongNamesAndPathsFailWithoutTouchingAnything) {
  const std::string longest(kMaxNameBytes, 'n');
  const std::string tooLong(kMaxNameBytes + 1, 'n');
  Put(longest, "x");
  Put("f", "keep");
  // deep grows by 201 bytes at a time, a slash and 200 d's, until it exceeds kMaxPathBytes; none
  // of these folders is ever created.
  std::string deep = harness_->root();
  while (deep.size() <= kMaxPathBytes) deep += "/" + std::string(200, 'd');

  for (const std::string& path : {P(tooLong), deep + "/f"}) {
    SCOPED_TRACE(path.size());
    FsError error = FsError::kOk;
    EXPECT_FALSE(env_->Open(path, Options(Access::kWrite, Disposition::kCreateAlways), &error));
    EXPECT_EQ(error, FsError::kNameTooLong);
    EXPECT_FALSE(env_->CreateDir(path, 0755, &error));
    EXPECT_EQ(error, FsError::kNameTooLong);
    EXPECT_FALSE(env_->Rename(P("f"), path, &error));
    EXPECT_EQ(error, FsError::kNameTooLong);
    EXPECT_FALSE(env_->Replace(P("f"), path, &error));
    EXPECT_EQ(error, FsError::kNameTooLong);
    EXPECT_FALSE(env_->DeleteFile(path, &error));
    EXPECT_EQ(error, FsError::kNameTooLong);
    EXPECT_FALSE(env_->RemoveDir(path, &error));
    EXPECT_EQ(error, FsError::kNameTooLong);
    EntryInfo info;
    EXPECT_FALSE(env_->Stat(path, &info));
    // LongForm gives "" for a path it cannot resolve, here because the path is too long.
    EXPECT_EQ(env_->LongForm(path), "");
  }
  // Only the two files that Put made are there; "f" sorts first because 'f' comes before 'n'.
  EXPECT_EQ(Names(harness_->root()), (std::vector<std::string>{"f", longest}));
  EXPECT_EQ(Get("f"), "keep");
}

TEST_P(EnvContractTest, LongFormResolvesLinksAndDots) {
  FsError error;
  ASSERT_TRUE(env_->CreateDir(P("d"), 0755, &error));
  ASSERT_TRUE(env_->CreateDir(P("d/e"), 0755, &error));
  // The link's target is relative: "d" means root/d because it is read from the link's own folder.
  ASSERT_TRUE(harness_->MakeSymlink(P("l"), "d"));  // relative to the link's folder
  ASSERT_TRUE(harness_->MakeSymlink(P("dangling"), "nowhere"));
  // LongForm gives the absolute path with '.', '..' and links resolved, and "" when any part is
  // missing, including a dangling link and an empty path.
  const std::pair<std::string, std::string> cases[] = {
      {P("d"), P("d")},
      {P("d/./e/.."), P("d")},
      {P("l"), P("d")},
      {P("l/e"), P("d/e")},
      {P("l/.."), harness_->root()},  // ".." is taken after the link, as the kernel does
      {P("missing"), ""},
      {P("d/missing/.."), ""},
      {P("dangling"), ""},
      {"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(env_->LongForm(path), expected) << path;
}

// Dirs: a job that opened a folder keeps working in that folder, whatever
// is renamed or swapped for a link meanwhile, and never follows a link.

TEST_P(EnvContractTest, DirStaysOnTheFolderItWasOpenedOn) {
  FsError error = FsError::kOk;
  ASSERT_TRUE(env_->CreateDir(P("d"), 0755, &error));
  ASSERT_TRUE(env_->CreateDir(P("outside"), 0755, &error));
  Put("d/f", "inside");
  Put("outside/f", "outside");
  std::unique_ptr<Dir> dir = env_->OpenDir(P("d"), &error);
  ASSERT_TRUE(dir) << FsErrorText(error);
  // path() reports the path the Dir was opened by; after the rename below, that path names the
  // link, not this folder.
  EXPECT_EQ(dir->path(), P("d"));
  // The folder moves away and a link to another folder takes its name.
  ASSERT_TRUE(env_->Rename(P("d"), P("moved"), &error));
  ASSERT_TRUE(harness_->MakeSymlink(P("d"), P("outside")));

  // Each call below goes to the folder now named moved: the file is written there, then deleted,
  // and sub is made there.
  auto file = dir->Open("f", Options(Access::kWrite, Disposition::kCreateAlways), &error);
  ASSERT_TRUE(file);
  size_t written = 0;
  ASSERT_TRUE(file->Write("changed", 7, &written));
  file.reset();
  ASSERT_TRUE(dir->CreateDir("sub", 0755, &error));
  ASSERT_TRUE(dir->DeleteFile("f", &error));
  // Nothing reaches outside through the link that now holds the name d.
  EXPECT_EQ(Get("outside/f"), "outside");
  EXPECT_FALSE(Exists("outside/sub"));
  EXPECT_EQ(Names(P("moved")), (std::vector<std::string>{"sub"}));
}

TEST_P(EnvContractTest, DirNeverFollowsALinkInAName) {
  FsError error = FsError::kOk;
  ASSERT_TRUE(env_->CreateDir(P("d"), 0755, &error));
  ASSERT_TRUE(env_->CreateDir(P("outside"), 0755, &error));
  Put("outside/f", "outside");
  ASSERT_TRUE(harness_->MakeSymlink(P("d/folderLink"), P("outside")));
  ASSERT_TRUE(harness_->MakeSymlink(P("d/fileLink"), P("outside/f")));
  std::unique_ptr<Dir> dir = env_->OpenDir(P("d"), &error);
  ASSERT_TRUE(dir);

  // A link is refused by name with kIsLink, both when opened as a folder and for each disposition
  // of Open, so nothing is written to outside/f.
  EXPECT_FALSE(dir->OpenDir("folderLink", &error));
  EXPECT_EQ(error, FsError::kIsLink);
  for (Disposition disposition : {Disposition::kOpenExisting, Disposition::kCreateAlways, Disposition::kOpenAlways}) {
    error = FsError::kOk;
    EXPECT_FALSE(dir->Open("fileLink", Options(Access::kWrite, disposition), &error));
    EXPECT_EQ(error, FsError::kIsLink);
  }
  EntryInfo info;
  // Stat and GetAttributes on a link describe the link itself.
  ASSERT_TRUE(dir->Stat("fileLink", &info));
  EXPECT_EQ(info.type, EntryType::kSymlink);
  uint32_t attributes = 0;
  ASSERT_TRUE(dir->GetAttributes("fileLink", &attributes));
  EXPECT_EQ(attributes, uint32_t{kAttrReparsePoint});
  // SetAttributes on the link succeeds, but the target's read-only bit must stay clear.
  EXPECT_TRUE(dir->SetAttributes("fileLink", kAttrReadOnly));
  ASSERT_TRUE(env_->GetAttributes(P("outside/f"), &attributes));
  EXPECT_FALSE(attributes & kAttrReadOnly) << "the change went through the link";
  // RemoveDir fails on a link to a folder, while DeleteFile removes both links and leaves their
  // targets alone.
  EXPECT_FALSE(dir->RemoveDir("folderLink", &error));
  ASSERT_TRUE(dir->DeleteFile("fileLink", &error));
  ASSERT_TRUE(dir->DeleteFile("folderLink", &error));
  EXPECT_EQ(Get("outside/f"), "outside");

  // Opening a folder by path refuses a final link too, and anything not a folder.
  ASSERT_TRUE(harness_->MakeSymlink(P("link"), P("outside")));
  EXPECT_FALSE(env_->OpenDir(P("link"), &error));
  EXPECT_EQ(error, FsError::kIsLink);
  EXPECT_FALSE(env_->OpenDir(P("outside/f"), &error));
  EXPECT_EQ(error, FsError::kNotDirectory);
  EXPECT_FALSE(env_->OpenDir(P("missing"), &error));
  EXPECT_EQ(error, FsError::kNotFound);
  // A trailing '/' makes the link an inner part of the path, and inner links are followed.
  EXPECT_TRUE(env_->OpenDir(P("link/"), &error)) << "a link before the end is followed";
}

// A Dir takes single entry names only, and its results match what Env gives by path.
TEST_P(EnvContractTest, DirWorksByNameOnly) {
  FsError error = FsError::kOk;
  ASSERT_TRUE(env_->CreateDir(P("d"), 0755, &error));
  Put("d/a", "a");
  Put("d/b", "b");
  Put("d/.hidden", "h");
  std::unique_ptr<Dir> dir = env_->OpenDir(P("d"), &error);
  ASSERT_TRUE(dir);

  std::vector<DirEntry> entries;
  ASSERT_TRUE(dir->List(&entries));
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "b"}));
  uint32_t attributes = 0;
  ASSERT_TRUE(dir->GetAttributes(".hidden", &attributes));
  EXPECT_TRUE(attributes & kAttrHidden);

  // The same rules as by path: Rename refuses a taken name, and Replace overwrites b with a's
  // data.
  EXPECT_FALSE(dir->Rename("a", "b", &error));
  EXPECT_EQ(error, FsError::kExists);
  ASSERT_TRUE(dir->Replace("a", "b", &error));
  EXPECT_EQ(Get("d/b"), "a");
  ASSERT_TRUE(dir->Rename("b", "c", &error));
  ASSERT_TRUE(dir->CreateDir("sub", 0755, &error));
  EXPECT_FALSE(dir->CreateDir("sub", 0755, &error));
  EXPECT_EQ(error, FsError::kExists);
  EXPECT_FALSE(dir->DeleteFile("sub", &error));
  EXPECT_EQ(error, FsError::kIsDirectory);
  std::unique_ptr<Dir> sub = dir->OpenDir("sub", &error);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->path(), P("d/sub"));
  ASSERT_TRUE(sub->Open("x", Options(Access::kWrite, Disposition::kCreateNew), &error));
  EXPECT_FALSE(dir->RemoveDir("sub", &error));
  EXPECT_EQ(error, FsError::kNotEmpty);
  ASSERT_TRUE(sub->DeleteFile("x", &error));
  ASSERT_TRUE(dir->RemoveDir("sub", &error));
  EXPECT_TRUE(dir->Sync());

  // An empty name, '.', '..' and anything with a slash are not entry names: DeleteFile reports
  // kNotFound and OpenDir fails.
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("x/c"),
                                 std::string("../d/c")}) {
    error = FsError::kOk;
    EXPECT_FALSE(dir->DeleteFile(bad, &error)) << bad;
    EXPECT_EQ(error, FsError::kNotFound) << bad;
    EXPECT_FALSE(dir->OpenDir(bad, &error)) << bad;
  }
  // An overlong name fails with kNameTooLong, and d/c still holds "a" from the Replace and Rename
  // above.
  EXPECT_FALSE(dir->Open(std::string(kMaxNameBytes + 1, 'n'),
                         Options(Access::kWrite, Disposition::kCreateNew), &error));
  EXPECT_EQ(error, FsError::kNameTooLong);
  EXPECT_EQ(Get("d/c"), "a");
}

// Once its folder is removed, a Dir can no longer create files or folders in it, while List still
// succeeds with no entries.
TEST_P(EnvContractTest, RemovedFolderTakesNothingNew) {
  FsError error = FsError::kOk;
  ASSERT_TRUE(env_->CreateDir(P("d"), 0755, &error));
  std::unique_ptr<Dir> dir = env_->OpenDir(P("d"), &error);
  ASSERT_TRUE(dir);
  ASSERT_TRUE(env_->RemoveDir(P("d"), &error));
  EXPECT_FALSE(dir->Open("f", Options(Access::kWrite, Disposition::kCreateNew), &error));
  EXPECT_FALSE(dir->CreateDir("sub", 0755, &error));
  std::vector<DirEntry> entries;
  EXPECT_TRUE(dir->List(&entries));
  EXPECT_TRUE(entries.empty());
}

// Every entry answers for the storage that holds it: the entries of a folder
// share its storage, a link that of the folder holding it wherever it
// points, and a path that does not exist answers all unknown.
TEST_P(EnvContractTest, StorageTraitsAreThoseOfTheStorageHoldingTheEntry) {
  FsError error = FsError::kOk;
  Put("f", "x");
  ASSERT_TRUE(env_->CreateDir(P("d"), 0755, &error));
  Put("d/g", "x");
  ASSERT_TRUE(harness_->MakeSpecial(P("fifo")));
  const StorageTraits here = env_->GetStorageTraits(harness_->root());
  // The root, a file, a folder, a file inside it and a FIFO all report the root's traits.
  for (const char* entry : {"f", "d", "d/g", "fifo"}) EXPECT_EQ(env_->GetStorageTraits(P(entry)), here) << entry;
  // A missing path, a path under a missing folder and a path under a file all give the default
  // StorageTraits.
  for (const char* entry : {"missing", "missing/deeper", "f/below"})
    EXPECT_EQ(env_->GetStorageTraits(P(entry)), StorageTraits{}) << entry;

  const std::string other = harness_->OtherStorage();
  if (other.empty()) return;  // one file system for everything: nothing to tell apart
  const StorageTraits there = env_->GetStorageTraits(other);
  // The link checks below need two storages whose traits differ; otherwise the test ends here.
  if (there == here) return;  // another file system of the same traits
  ASSERT_TRUE(harness_->MakeSymlink(P("out"), other));
  // Without a trailing '/', the link is the entry itself and reports the traits of the folder that
  // holds it.
  EXPECT_EQ(env_->GetStorageTraits(P("out")), here);
  EXPECT_EQ(env_->GetStorageTraits(P("out/")), there) << "a trailing '/' follows the link";
}

// Runs every TEST_P once per Env, named by EnvKind::name, for example
// Envs/EnvContractTest.RenameNeverReplaces/Mem.
INSTANTIATE_TEST_SUITE_P(
    Envs, EnvContractTest,
    ::testing::Values(EnvKind{"Posix", [] { return std::unique_ptr<Harness>(new PosixHarness); }},
                      EnvKind{"Mem", [] { return std::unique_ptr<Harness>(new MemHarness); }},
                      EnvKind{"Fault", [] { return std::unique_ptr<Harness>(new FaultHarness); }}),
    [](const ::testing::TestParamInfo<EnvKind>& info) { return std::string(info.param.name); });

// What only the fake promises beyond the contract.
TEST(MemEnvTest, ListsInNameOrderAndCountsOpenFiles) {
  // Beyond the contract, MemEnv lists in byte order, where 'A' sorts before 'b', and counts open
  // files.
  MemEnv env;
  ASSERT_TRUE(env.MakeDirs("/a/b"));
  // Each file holds its own path as text, so ReadFile's result shows which file was read.
  for (const char* name : {"/a/zeta", "/a/Alpha", "/a/mid"}) ASSERT_TRUE(env.WriteFile(name, name));
  std::vector<DirEntry> entries;
  ASSERT_TRUE(env.ListDir("/a", &entries));
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "b", "mid", "zeta"}));

  auto file = env.Open("/a/mid", Options(Access::kRead, Disposition::kOpenExisting), nullptr);
  // The count rises while a file is open and falls back to 0 once it is destroyed.
  EXPECT_EQ(env.OpenFileCount(), 1u);
  file.reset();
  EXPECT_EQ(env.OpenFileCount(), 0u);
  std::string data;
  ASSERT_TRUE(env.ReadFile("/a/mid", &data));
  EXPECT_EQ(data, "/a/mid");
  // ReadFile fails on a folder, MakeSymlink will not overwrite an existing entry, and MakeSpecial
  // needs an existing parent.
  EXPECT_FALSE(env.ReadFile("/a/b", &data));
  EXPECT_FALSE(env.MakeSymlink("/a/mid", "/x"));  // never replaces
  EXPECT_FALSE(env.MakeSpecial("/missing/s"));
}

// /a and /b point at each other, so Open and LongForm must stop with an error or "" instead of
// following the links forever.
TEST(MemEnvTest, LinkLoopsFailInsteadOfHanging) {
  MemEnv env;
  ASSERT_TRUE(env.MakeSymlink("/a", "/b"));
  ASSERT_TRUE(env.MakeSymlink("/b", "/a"));
  FsError error = FsError::kOk;
  EXPECT_FALSE(env.Open("/a", Options(Access::kRead, Disposition::kOpenExisting), &error));
  EXPECT_NE(error, FsError::kOk);
  EXPECT_EQ(env.LongForm("/a/x"), "");
}

// Four threads each create, write, close and delete 200 files with names of their own, so no two
// threads touch the same file.
TEST(MemEnvTest, UsableFromSeveralThreads) {
  MemEnv env;
  ASSERT_TRUE(env.MakeDirs("/t"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&env, t] {
      for (int i = 0; i < 200; ++i) {
        std::string path = "/t/" + std::to_string(t) + "-" + std::to_string(i);
        auto file = env.Open(path, Options(Access::kWrite, Disposition::kCreateNew, Share::kExclusive),
                             nullptr);
        // Write runs only when the open succeeded; whether each open did is left to the final
        // checks.
        size_t written = 0;
        if (file) file->Write("x", 1, &written);
        file.reset();
        env.DeleteFile(path, nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<DirEntry> entries;
  ASSERT_TRUE(env.ListDir("/t", &entries));
  // After all threads have joined, the folder must be empty and no file left open, so any lost
  // delete or leaked handle shows up here.
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(env.OpenFileCount(), 0u);
}

}  // namespace
}  // namespace nv
