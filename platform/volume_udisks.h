// Volumes opened through udisks2, the system's disk service, over D-Bus.
//
// A desktop user is not root and may not open a raw device; udisks2 opens it
// on the user's behalf once polkit has authorised the user, asking for a
// password through the desktop's authentication agent where the system's
// policy wants one (as the desktop's own disk tools do). The open device comes
// back as a descriptor, read and written like a directly opened one.
//
// Every failure maps to a VolumeError: a refused or dismissed authorisation is
// kAccessDenied, a device in use kBusy, a device udisks2 no longer knows
// kNotFound, anything else kIo.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/volume.h"

struct sd_bus;

namespace nv {

// Where the volumes come from and how authorisation is asked for.
struct UDisksOptions {
  // The bus udisks2 serves on: "" for the system bus, else a D-Bus address
  // ("unix:path=/run/some/socket"), as tests give a private bus.
  std::string busAddress;
  // Lets polkit ask the user for authorisation during a call. Without it a
  // call that needs a password is refused (kAccessDenied) instead.
  bool interactive = true;
  // Sector size of a volume whose descriptor is a regular file.
  uint32_t imageSectorSize = PosixVolumeProvider::kDefaultImageSectorSize;
};

// What udisks2 knows of a volume root.
enum class UDisksLookup {
  kKnown,          // a block device object of udisks2
  kUnknownDevice,  // udisks2 answers but has no such device
  kNoService,      // no bus, or nothing answers for udisks2 on it
};

// Volumes through udisks2 only. Connects to the bus on first use. Interface
// thread only, like every provider.
class UDisksVolumeProvider : public VolumeProvider {
 public:
  explicit UDisksVolumeProvider(UDisksOptions options = {});
  ~UDisksVolumeProvider() override;
  UDisksVolumeProvider(const UDisksVolumeProvider&) = delete;
  UDisksVolumeProvider& operator=(const UDisksVolumeProvider&) = delete;

  // Asks udisks2 for the block device whose node (or one of its links) is
  // root; its object path goes to *objectPath when known.
  UDisksLookup Find(const std::string& root, std::string* objectPath);

  // A root udisks2 does not know fails with kNotFound, and so does every
  // call while the service cannot be reached.
  std::unique_ptr<Volume> Open(const std::string& root, VolumeShare share,
                               VolumeError* error) override;
  // The mount points udisks2 reports for the volume's file system; none for
  // a volume without a recognised file system (a locked one).
  bool MountPoints(const std::string& root, std::vector<std::string>* points) override;
  // Asks udisks2 to unmount the volume's file system. udisks2 unmounts by
  // device: each call releases one of its mounts, and a volume that turns out
  // not to be mounted any more counts as unmounted.
  bool Unmount(const std::string& root, const std::string& mountPoint, VolumeError* error) override;

  // The same three on an object path Find gave.
  std::unique_ptr<Volume> OpenObject(const std::string& objectPath, VolumeShare share,
                                     VolumeError* error);
  bool MountPointsOfObject(const std::string& objectPath, std::vector<std::string>* points);
  bool UnmountObject(const std::string& objectPath, VolumeError* error);

 private:
  // The connection, made on first use; null while the bus cannot be reached.
  sd_bus* Bus();

  UDisksOptions options_;
  sd_bus* bus_ = nullptr;
};

// The provider of the windowed program and the command-line tool: udisks2
// for every volume it knows, and the direct open of PosixVolumeProvider for
// the rest (image files, devices udisks2 does not list) and whenever udisks2
// does not answer.
class DesktopVolumeProvider : public VolumeProvider {
 public:
  explicit DesktopVolumeProvider(UDisksOptions options = {});

  std::unique_ptr<Volume> Open(const std::string& root, VolumeShare share,
                               VolumeError* error) override;
  bool MountPoints(const std::string& root, std::vector<std::string>* points) override;
  bool Unmount(const std::string& root, const std::string& mountPoint, VolumeError* error) override;

 private:
  UDisksVolumeProvider udisks_;
  PosixVolumeProvider direct_;
};

}  // namespace nv
