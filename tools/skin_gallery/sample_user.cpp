/*
 * Builds a sample home folder in an in-memory environment and fills the core manager's lists
 * through the manager's own operations. The constructor sets the special folders, writes the
 * sample files, runs the manager's Init, fills the shred, backup and monitored lists, and then
 * writes a sysfs tree describing three disks. Every step reports trouble through Fail, which keeps
 * only the first message, and construction always goes on to the end. usbSource and NoVolumes give
 * the Locker pictures a discovery source over that sysfs tree and a provider that opens no volume.
 */
#include "sample_user.h"

#include <map>
#include <vector>

#include "app/page_support.h"
#include "core/job.h"
#include "crypt/archive.h"
#include "crypt/crypto_job.h"
#include "crypt/monitor_list.h"
#include "platform/clock.h"

namespace gallery {
namespace {

constexpr char kHome[] = "/home/alice";
constexpr char kDesktop[] = "/home/alice/Desktop";
constexpr char kDocuments[] = "/home/alice/Documents";
constexpr char kItemPassword[] = "blue-heron-7";

// Joins a relative path onto the home folder: "Documents/diary.txt" becomes the home path, a
// slash, then that text.
std::string Home(const std::string& relative) { return std::string(kHome) + "/" + relative; }

// Bytes of a file: a line of text repeated, so each file has a plausible size.
std::string Content(const std::string& line, size_t repeats) {
  std::string bytes;
  // Each line ends with its index, so "x" repeated 2 times gives "x 0\nx 1\n"; the number given in
  // kFiles is this repeat count.
  for (size_t i = 0; i < repeats; ++i) bytes += line + " " + std::to_string(i) + "\n";
  return bytes;
}

// The files of the home folder; folders are made as their files need them.
const std::vector<std::pair<std::string, size_t>> kFiles = {
    {"Desktop/draft.docx", 40},
    {"Desktop/old-statements/2019-01.pdf", 300},
    {"Desktop/old-statements/2019-02.pdf", 280},
    {"Desktop/Photos/IMG_0142.jpg", 900},
    {"Desktop/Photos/IMG_0143.jpg", 850},
    {"Desktop/tax-return-2025.pdf", 120},
    {"Documents/Contracts/lease-2024.pdf", 200},
    {"Documents/Contracts/employment.odt", 90},
    {"Documents/diary.txt", 60},
    {"Documents/Medical/2025/blood-test-results.pdf", 70},
    {"Documents/passport-scan.png", 500},
    {"Documents/passwords.kdbx", 30},
    {"Documents/Projects/norvane-notes.md", 25},
    {"Documents/Projects/budget.ods", 45},
    {"Documents/thesis.odt", 700},
    {"Documents/tmp/download.part", 100},
};

// Two sticks on USB ports, "sdb" and "sdc", and the internal disk "sda",
// which the locker never offers.
struct SampleDisk {
  const char* name;
  const char* deviceFolder;  // under /sys/devices
  const char* removable;
  int minor;
};
constexpr SampleDisk kDisks[] = {
    {"sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "0", 0},
    {"sdb", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "1", 16},
    {"sdc", "pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0/7:0:0:0", "1", 32},
};
// What udev would report: the stick's file-system label, none for the locked
// volume, whose boot sector is enciphered.
const std::map<std::string, std::string> kLabels = {{"/dev/sdb1", "ALICE-USB"}, {"/dev/sdc1", ""}};

// Open and Unmount always fail with kNotFound, and MountPoints always succeeds with an empty list,
// so no volume appears opened or mounted.
class NoVolumeProvider : public nv::VolumeProvider {
 public:
  std::unique_ptr<nv::Volume> Open(const std::string&, nv::VolumeShare, nv::VolumeError* error) override {
    if (error) *error = nv::VolumeError::kNotFound;
    return nullptr;
  }
  bool MountPoints(const std::string&, std::vector<std::string>* points) override {
    points->clear();
    return true;
  }
  bool Unmount(const std::string&, const std::string&, nv::VolumeError* error) override {
    if (error) *error = nv::VolumeError::kNotFound;
    return false;
  }
};

}  // namespace

// folders_ is filled after manager_ is constructed but before manager_.Init, and the files exist
// before the lists are filled from them.
SampleUser::SampleUser() : manager_(&env_, folders_) {
  folders_.systemDriveRoot = "/";
  folders_.systemFolders = {"/usr", "/etc", "/boot", "/bin", "/sbin", "/lib", "/var"};
  folders_.programFiles = "/opt";
  folders_.programFilesX86 = "/opt";
  folders_.localAppData = Home(".local/share");
  folders_.desktop = kDesktop;
  folders_.documents = kDocuments;
  folders_.profilesRoots = {"/home", "/root", kHome};
  folders_.programFolder = "/opt/norvane";
  MakeFiles();
  manager_.Init();
  FillShredList();
  FillBackupList();
  FillMonitoredList();
  MakeSysfs();
}

void SampleUser::Fail(const std::string& what) {
  // Only the first failure is kept, so later ones cannot hide the one that started the trouble.
  if (problem_.empty()) problem_ = what;
}

void SampleUser::MakeFiles() {
  // The system and program folders are created so they exist in the in-memory environment
  // alongside the home files.
  for (const std::string& folder : folders_.systemFolders) env_.MakeDirs(folder);
  env_.MakeDirs(folders_.programFolder);
  env_.MakeDirs(kDesktop);
  env_.MakeDirs(kDocuments);
  for (const auto& [relative, repeats] : kFiles) {
    const std::string path = Home(relative);
    // If the parent folders cannot be made, the file write is not attempted, and either failure is
    // reported for that path.
    if (!env_.MakeDirs(nv::ParentPath(path)) ||
        !env_.WriteFile(path, Content("sample data of " + relative, repeats)))
      Fail("cannot write " + path);
  }
}

void SampleUser::FillShredList() {
  const std::vector<std::string> paths = {Home("Desktop/old-statements"), Home("Desktop/draft.docx"),
                                          Home("Documents/passport-scan.png"), Home("Documents/tmp")};
  std::vector<uint32_t> added;
  std::vector<std::string> overlapping, refused;
  // Only the count of added items is checked; the overlapping and refused lists are not read.
  manager_.AddShredItems(paths, &added, &overlapping, &refused);
  if (added.size() != paths.size()) Fail("the shred list refused a sample path");
}

void SampleUser::FillBackupList() {
  const std::vector<std::string> paths = {Home("Documents/Projects"), Home("Documents/thesis.odt"),
                                          Home("Desktop/Photos")};
  std::vector<uint32_t> added;
  std::vector<std::string> overlapping, refused;
  manager_.AddBackupItems(paths, &added, &overlapping, &refused);
  if (added.size() != paths.size()) Fail("the backup list refused a sample path");
  // These page states belong to the whole process, so they stay set after this SampleUser is gone.
  nv::PageStates& states = nv::ProcessPageStates();
  states.lastImagePath = QStringLiteral("/media/alice/ALICE-USB/alice-2026-03.dfi");
  states.lastDestinationFolder = QString::fromStdString(Home("Documents/Restored"));
}

void SampleUser::FillMonitoredList() {
  struct Sample {
    const char* relative;
    bool encrypt;
    nv::CalendarTime added;
  };
  const Sample samples[] = {
      {"Documents/diary.txt", true, {2026, 3, 14, 9, 12, 40}},
      {"Documents/Contracts", true, {2026, 3, 15, 18, 3, 11}},
      {"Documents/passwords.kdbx", false, {2026, 3, 16, 7, 45, 2}},
      {"Desktop/tax-return-2025.pdf", true, {2026, 2, 28, 21, 30, 0}},
      {"Documents/Medical/2025/blood-test-results.pdf", false, {2025, 11, 2, 10, 5, 59}},
  };
  for (const Sample& sample : samples) {
    const std::string path = Home(sample.relative);
    // A candidate is added only if accepted; on failure the sample is skipped and the loop moves
    // on.
    if (nv::CheckMonitorCandidate(manager_, path) != nv::MonitorCandidate::kAccepted) {
      Fail("the monitored list refused " + path);
      continue;
    }
    const std::optional<uint32_t> id = nv::AddMonitorItem(manager_, path, kItemPassword);
    if (!id) {
      Fail("cannot add " + path + " to the monitored list");
      continue;
    }
    {
      // The braces end this write access before the encryption job starts on the same item.
      nv::WriteAccess<nv::ItemMap<nv::MonitorFileInfo>> items(manager_.monitorItems);
      (*items)[*id]->addedTime = nv::CalendarToOleDate(sample.added);
    }
    if (!sample.encrypt) continue;
    if (!nv::StartCryptoJob(manager_, *id, true, "", std::make_shared<nv::ErrorQueue>())) {
      Fail("cannot start encrypting " + path);
      continue;
    }
    // Waiting for the worker lets HasEncryptedFiles see the finished result and stops two sample
    // jobs from running at once.
    nv::JoinWorker(manager_.cryptoJob);
    if (!nv::HasEncryptedFiles(manager_, *id)) Fail("encrypting " + path + " left no encrypted file");
  }
  // The archive is saved once, after every sample has been added and encrypted.
  if (nv::SaveArchive(manager_) != nv::ArchiveSave::kOk) Fail("cannot save the sample archive");
}

void SampleUser::MakeSysfs() {
  env_.MakeDirs("/sys/block");
  for (const SampleDisk& disk : kDisks) {
    // For sdb the folder is the device path under /sys/devices ending in block/sdb, and the
    // partition folder ends in block/sdb/sdb1.
    const std::string relative = std::string("devices/") + disk.deviceFolder + "/block/" + disk.name;
    const std::string folder = "/sys/" + relative;
    const std::string partition = folder + "/" + disk.name + "1";
    // The disk's dev entry is major 8 with its own minor and the partition's is the next minor:
    // for sdb, 8:16 and 8:17. All three disks report the same size.
    bool ok = env_.MakeDirs(partition) && env_.WriteFile(folder + "/removable", std::string(disk.removable) + "\n") &&
              env_.WriteFile(folder + "/size", "30031872\n") &&
              env_.WriteFile(folder + "/dev", "8:" + std::to_string(disk.minor) + "\n") &&
              env_.WriteFile(partition + "/partition", "1\n") &&
              env_.WriteFile(partition + "/dev", "8:" + std::to_string(disk.minor + 1) + "\n") &&
              env_.MakeSymlink(std::string("/sys/block/") + disk.name, "../" + relative);
    if (!ok) Fail(std::string("cannot make the sysfs entries of ") + disk.name);
  }
}

nv::UsbDiscoverySource SampleUser::usbSource() {
  nv::UsbDiscoverySource source;
  // The source points at this object's environment, so it can only be used while this SampleUser
  // lives.
  source.env = &env_;
  source.sysRoot = "/sys";
  source.devRoot = "/dev";
  source.readLabel = [](const std::string& devNode, uint32_t, uint32_t) {
    const auto label = kLabels.find(devNode);
    // Devices missing from kLabels, such as the internal disk's partition, get an empty label, the
    // same as the locked stick.
    return label == kLabels.end() ? std::string() : label->second;
  };
  return source;
}

std::unique_ptr<nv::VolumeProvider> SampleUser::NoVolumes() { return std::make_unique<NoVolumeProvider>(); }

}  // namespace gallery
