// What the Linux query finds out about storage: the walk through sysfs from a
// device to the disks under it, checked on a built sysfs tree, and the whole
// query on this machine's own file systems, checked against util-linux.
#include "platform/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/temp_dir.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// A sysfs tree with the shapes a real one has: disks with partitions, and
// devices stacked on other devices through their slaves/ folders.
class FakeSysfs {
 public:
  FakeSysfs() { fs::create_directories(Path("dev/block")); }

  const std::string& root() const { return dir_.path(); }

  // A device folder under devices/, with its numbers linked from dev/block.
  void Device(const std::string& folder, const std::string& numbers) {
    fs::create_directories(Path(folder));
    fs::create_symlink(fs::relative(Path(folder), Path("dev/block")), Path("dev/block/" + numbers));
  }
  void Write(const std::string& file, const std::string& text) {
    fs::create_directories(fs::path(Path(file)).parent_path());
    std::ofstream(Path(file)) << text;
  }
  void Rotational(const std::string& folder, const char* flag) { Write(folder + "/queue/rotational", flag); }
  void Partition(const std::string& folder, const std::string& numbers) {
    Device(folder, numbers);
    Write(folder + "/partition", "1\n");
  }
  // The device at `folder` lies on the device at `under`, as sysfs links them.
  void Slave(const std::string& folder, const std::string& under) {
    fs::create_directories(Path(folder + "/slaves"));
    const std::string link = Path(folder + "/slaves/" + fs::path(under).filename().string());
    fs::create_symlink(fs::relative(Path(under), fs::path(link).parent_path()), link);
  }

 private:
  std::string Path(const std::string& relative) const { return dir_.path() + "/" + relative; }
  testing::TempDir dir_;
};

TEST(BlockDeviceMediumTest, WalksFromPartitionsAndStackedDevicesToTheirDisks) {
  FakeSysfs sys;
  sys.Device("devices/pci/block/sda", "8:0");
  sys.Rotational("devices/pci/block/sda", "1\n");
  sys.Partition("devices/pci/block/sda/sda1", "8:1");
  sys.Device("devices/pci/block/nvme0n1", "259:0");
  sys.Rotational("devices/pci/block/nvme0n1", "0\n");
  sys.Partition("devices/pci/block/nvme0n1/nvme0n1p2", "259:2");
  sys.Device("devices/pci/block/sdc", "8:32");  // says nothing
  // A mapping on the hard disk whose own flag says otherwise: the disk counts.
  sys.Device("devices/virtual/block/dm-0", "253:0");
  sys.Rotational("devices/virtual/block/dm-0", "0\n");
  sys.Slave("devices/virtual/block/dm-0", "devices/pci/block/sda/sda1");
  // Spread over a hard disk and a solid-state one.
  sys.Device("devices/virtual/block/dm-1", "253:1");
  sys.Slave("devices/virtual/block/dm-1", "devices/pci/block/sda/sda1");
  sys.Slave("devices/virtual/block/dm-1", "devices/pci/block/nvme0n1/nvme0n1p2");
  // A mapping on a mapping on the hard disk.
  sys.Device("devices/virtual/block/dm-2", "253:2");
  sys.Slave("devices/virtual/block/dm-2", "devices/virtual/block/dm-0");
  // An array of the hard disk and one that says nothing.
  sys.Device("devices/virtual/block/md0", "9:0");
  sys.Rotational("devices/virtual/block/md0", "1\n");
  sys.Slave("devices/virtual/block/md0", "devices/pci/block/sda/sda1");
  sys.Slave("devices/virtual/block/md0", "devices/pci/block/sdc");
  // A device that lies on itself ends the walk instead of looping.
  sys.Device("devices/virtual/block/loopy", "7:9");
  sys.Slave("devices/virtual/block/loopy", "devices/virtual/block/loopy");
  sys.Device("devices/virtual/block/zram0", "252:0");
  sys.Rotational("devices/virtual/block/zram0", "garbage\n");

  const struct {
    unsigned major, minor;
    StorageMedium expected;
  } cases[] = {
      {8, 0, StorageMedium::kRotational},    {8, 1, StorageMedium::kRotational},
      {259, 0, StorageMedium::kSolidState},  {259, 2, StorageMedium::kSolidState},
      {8, 32, StorageMedium::kUnknown},      {253, 0, StorageMedium::kRotational},
      {253, 1, StorageMedium::kSolidState},  {253, 2, StorageMedium::kRotational},
      {9, 0, StorageMedium::kUnknown},       {7, 9, StorageMedium::kUnknown},
      {252, 0, StorageMedium::kUnknown},     {1, 1, StorageMedium::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BlockDeviceMedium(sys.root(), c.major, c.minor), c.expected) << c.major << ":" << c.minor;
  }
  EXPECT_EQ(BlockDeviceMedium(sys.root() + "/missing", 8, 0), StorageMedium::kUnknown);
}

// The first line a command prints, without its line end; "" when it fails.
std::string FirstLine(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return "";
  char buffer[512] = {};
  const bool got = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  const int status = ::pclose(pipe);
  if (!got || status != 0) return "";
  std::string line = buffer;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return line;
}

// The type and medium util-linux reports for the file systems this machine
// has where the tests run and in /dev/shm: the same answers by other means.
TEST(QueryStorageTraitsTest, AgreesWithUtilLinuxOnThisMachine) {
  if (FirstLine("findmnt --version").empty()) GTEST_SKIP() << "findmnt is not installed";
  testing::TempDir dir;
  for (const std::string& place : {dir.path(), std::string("/dev/shm")}) {
    struct stat st;
    if (::stat(place.c_str(), &st) != 0) continue;
    const StorageTraits traits = QueryStorageTraits(place);
    EXPECT_EQ(traits.fileSystem, FirstLine("findmnt -n -o FSTYPE -T '" + place + "'")) << place;
    std::string source = FirstLine("findmnt -n -o SOURCE -T '" + place + "'");
    source = source.substr(0, source.find('['));  // btrfs adds the subvolume
    struct stat device;
    // Stacked devices are judged by the disks under them, which lsblk does not do.
    const bool plainDisk = source.rfind("/dev/", 0) == 0 && source.find("/dev/mapper/") != 0 &&
                           source.find("/dev/dm-") != 0 && source.find("/dev/md") != 0 &&
                           ::stat(source.c_str(), &device) == 0 && S_ISBLK(device.st_mode);
    if (!plainDisk) {
      EXPECT_EQ(traits.medium, StorageMedium::kUnknown) << place << " on " << source;
      continue;
    }
    const std::string rotational = FirstLine("lsblk -n -d -o ROTA '" + source + "'");
    if (rotational.empty()) continue;
    EXPECT_EQ(traits.medium, rotational == "1" ? StorageMedium::kRotational : StorageMedium::kSolidState)
        << place << " on " << source;
  }
  EXPECT_EQ(QueryStorageTraits(dir.path() + "/missing"), StorageTraits{});
}

}  // namespace
}  // namespace nv
