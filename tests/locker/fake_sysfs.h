// A sysfs tree in a scratch folder, for tests of USB volume discovery.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nv::test {

struct FakeDisk {
  std::string name;
  std::string parent;  // device folder under devices/, "virtual" for virtual disks
  std::string removable = "0";
  std::string size = "15633408";
  std::string scsiType;  // "" for disks that are no SCSI device
  std::vector<std::string> partitions;
};

// A sysfs tree as the kernel lays it out: disks in the device tree under
// their controller, links to them in block/, partitions as subfolders with a
// "partition" attribute.
class FakeSysfs {
 public:
  FakeSysfs() {
    char pattern[] = "/tmp/nv-sysfs-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/block");
  }
  ~FakeSysfs() { std::filesystem::remove_all(root_); }

  const std::string& root() const { return root_; }

  void Add(const FakeDisk& disk) {
    std::string parent = "devices/" + disk.parent;
    std::string dir = parent + "/block/" + disk.name;
    Write(dir + "/removable", disk.removable);
    Write(dir + "/size", disk.size);
    int minor = 16 * disks_++;
    Write(dir + "/dev", "8:" + std::to_string(minor));
    std::filesystem::create_directories(root_ + "/" + dir + "/queue");
    std::filesystem::create_directories(root_ + "/" + dir + "/power");
    if (!disk.scsiType.empty()) {
      Write(parent + "/type", disk.scsiType);
      std::filesystem::create_directory_symlink("../..", root_ + "/" + dir + "/device");
    }
    int number = 1;
    for (const std::string& partition : disk.partitions) {
      Write(dir + "/" + partition + "/partition", std::to_string(number++));
      Write(dir + "/" + partition + "/dev", "8:" + std::to_string(minor + number - 1));
    }
    std::filesystem::create_directory_symlink("../" + dir, root_ + "/block/" + disk.name);
  }

 private:
  void Write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative) << text << "\n";
  }

  std::string root_;
  int disks_ = 0;  // disk i is device 8:16i, its partitions 8:16i+1 on
};

}  // namespace nv::test
