// What the pictures of the program's pages show: a user's files in an
// in-memory file system, the core manager over it with its lists filled
// through its own operations, and two USB volumes. Nothing on the disk or on
// a device is read or written.
#pragma once

#include <memory>
#include <string>

#include "core/core_manager.h"
#include "platform/known_folders.h"
#include "platform/usb_discovery.h"
#include "platform/volume.h"
#include "tests/support/mem_env.h"

namespace gallery {

// Alice's home: files and folders under /home/alice/Desktop and
// /home/alice/Documents (the places of a home folder the protected-path
// guard allows), the shred and backup lists, and the monitored list with
// some items encrypted by the real encryption job and fixed times of adding.
// Also sets the process-wide page states the Backup page shows (the last
// image and destination).
class SampleUser {
 public:
  SampleUser();
  SampleUser(const SampleUser&) = delete;
  SampleUser& operator=(const SampleUser&) = delete;

  // "" when every sample was built; else what went wrong.
  const std::string& problem() const { return problem_; }
  nv::CCoreManager& manager() { return manager_; }

  // Where the Locker page finds its volumes: a sysfs tree in the in-memory
  // file system with two USB sticks, "sdb1" labelled and "sdc1" locked (a
  // locked volume shows no label).
  nv::UsbDiscoverySource usbSource();
  // A provider that opens no volume: the pictures never lock one.
  static std::unique_ptr<nv::VolumeProvider> NoVolumes();

 private:
  void Fail(const std::string& what);
  void MakeFiles();
  void FillShredList();
  void FillBackupList();
  void FillMonitoredList();
  void MakeSysfs();

  nv::MemEnv env_;
  nv::SpecialFolders folders_;
  nv::CCoreManager manager_;
  std::string problem_;
};

}  // namespace gallery
