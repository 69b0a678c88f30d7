// What holds a file's data on Linux: the medium under its file system, read
// from sysfs, and the file system's type and way of storing changes.
#pragma once

#include <string>

#include "platform/env.h"

namespace nv {

// How many layers of stacked devices (device-mapper over md over a
// partition, ...) are followed before the medium counts as unknown.
constexpr int kMaxDeviceStackDepth = 8;

// The medium of the block device major:minor as the sysfs tree under sysRoot
// ("/sys" on a running system) describes it. A partition answers for its
// disk. A device stacked on others (entries in its slaves/ folder, as
// device-mapper and md have) is solid state when any device under it is,
// since some of the data may be there, rotational when all are, and unknown
// otherwise. Any other device answers what its queue/rotational says.
// kUnknown when sysfs has no such device or does not say.
StorageMedium BlockDeviceMedium(const std::string& sysRoot, unsigned major, unsigned minor);

// The storage under path on this machine, as Env::GetStorageTraits describes
// it: the kind from the file system's magic number (statfs), the type's name
// from the mount table (/proc/self/mountinfo), the medium from the file
// system's device, or when that is no block device (btrfs, FUSE) from the
// device the mount table names as its source.
StorageTraits QueryStorageTraits(const std::string& path);

}  // namespace nv
