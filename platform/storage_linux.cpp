/*
 * Works out, for a path, the file system's name and way of storing changes, and the medium that
 * holds its data. QueryStorageTraits takes the kind from the statfs magic, then lets the mount
 * table line for the entry's device override the type's name. It then walks sysfs from that device
 * through partitions and stacked devices down to each disk's rotational flag. When the file
 * system's own device numbers lead nowhere, it walks from the block device the mount names as its
 * source instead.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/storage.h"

namespace nv {
namespace {

// One row of the magic table; name is also what FindByName matches against a mount table type.
struct KnownFileSystem {
  uint32_t magic;  // f_type of statfs
  const char* name;
  FileSystemKind kind;
};

// Several names share a magic (ext2 to ext4, vfat and msdos); the first of
// them names the type when the mount table does not.
constexpr KnownFileSystem kKnownFileSystems[] = {
    {0x9123683E, "btrfs", FileSystemKind::kCopyOnWrite},
    {0x2FC12FC1, "zfs", FileSystemKind::kCopyOnWrite},
    {0xCA451A4E, "bcachefs", FileSystemKind::kCopyOnWrite},
    {0xF2F52010, "f2fs", FileSystemKind::kLogStructured},
    {0x3434, "nilfs2", FileSystemKind::kLogStructured},
    {0x794C7630, "overlay", FileSystemKind::kOverlay},
    {0xEF53, "ext4", FileSystemKind::kInPlace},
    {0xEF53, "ext3", FileSystemKind::kInPlace},
    {0xEF53, "ext2", FileSystemKind::kInPlace},
    {0x58465342, "xfs", FileSystemKind::kInPlace},
    {0x4D44, "vfat", FileSystemKind::kInPlace},
    {0x4D44, "msdos", FileSystemKind::kInPlace},
    {0x2011BAB0, "exfat", FileSystemKind::kInPlace},
    {0x5346544E, "ntfs3", FileSystemKind::kInPlace},
    {0x5346544E, "ntfs", FileSystemKind::kInPlace},
    {0x3153464A, "jfs", FileSystemKind::kInPlace},
    // Memory that may be swapped out, and the page's old copy kept in swap.
    {0x01021994, "tmpfs", FileSystemKind::kUnknown},
};

// Returns the first row with this magic, so the magic shared by ext2 to ext4 names "ext4" and
// kInPlace.
const KnownFileSystem* FindByMagic(uint32_t magic) {
  for (const KnownFileSystem& known : kKnownFileSystems)
    if (known.magic == magic) return &known;
  return nullptr;
}

// Exact, case-sensitive match of a mount table type against the table; nullptr for any type not
// listed.
const KnownFileSystem* FindByName(const std::string& name) {
  for (const KnownFileSystem& known : kKnownFileSystems)
    if (name == known.name) return &known;
  return nullptr;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return "";
  std::string result = resolved;
  std::free(resolved);
  return result;
}

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The first word of a small sysfs attribute, "" when it cannot be read.
std::string ReadAttribute(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[32];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return "";
  std::string text(buffer, static_cast<size_t>(got));
  const size_t end = text.find_first_of(" \t\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// deviceFolder is a resolved sysfs device folder; an empty one (a link RealPath could not resolve)
// or a stack deeper than kMaxDeviceStackDepth yields kUnknown.
StorageMedium MediumOfDevice(const std::string& deviceFolder, int depth) {
  if (deviceFolder.empty() || depth > kMaxDeviceStackDepth) return StorageMedium::kUnknown;
  // A partition folder has a "partition" file and sits inside its disk's folder, so the disk's
  // folder holds queue/ and slaves/.
  const std::string disk = Exists(JoinPath(deviceFolder, "partition")) ? ParentPath(deviceFolder) : deviceFolder;
  const std::string slaves = JoinPath(disk, "slaves");
  const std::vector<std::string> under = ListNames(slaves);
  if (!under.empty()) {
    bool anySolidState = false;
    bool allRotational = true;
    for (const std::string& name : under) {
      // Each slaves/ entry is a link to the lower device's folder; it is resolved before
      // recursing. With one lower device solid state and one rotational the answer is kSolidState.
      // With one rotational and one unknown it is kUnknown.
      const StorageMedium medium = MediumOfDevice(RealPath(JoinPath(slaves, name)), depth + 1);
      anySolidState = anySolidState || medium == StorageMedium::kSolidState;
      allRotational = allRotational && medium == StorageMedium::kRotational;
    }
    if (anySolidState) return StorageMedium::kSolidState;
    return allRotational ? StorageMedium::kRotational : StorageMedium::kUnknown;
  }
  const std::string rotational = ReadAttribute(JoinPath(disk, "queue/rotational"));
  if (rotational == "0") return StorageMedium::kSolidState;
  if (rotational == "1") return StorageMedium::kRotational;
  return StorageMedium::kUnknown;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The mount table writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Requires all three digits to be present and octal, so a trailing or malformed backslash is
    // copied as it stands. For example "a\040b" becomes "a b".
    if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) && IsOctalDigit(field[i + 2]) &&
        IsOctalDigit(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

struct MountEntry {
  std::string type;
  std::string source;
};

// The mount of the file system whose device numbers an entry's st_dev holds.
bool FindMount(dev_t device, MountEntry* mount) {
  std::ifstream table("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
    // Optional fields precede the separator; the mount point and root are
    // escaped, so " - " cannot occur in them.
    const size_t separator = line.find(" - ");
    if (separator == std::string::npos) continue;
    std::istringstream rest(line.substr(separator + 3));
    std::string type, source;
    if (!(rest >> type >> source)) continue;
    mount->type = Unescape(type);
    mount->source = Unescape(source);
    return true;
  }
  return false;
}

}  // namespace

StorageMedium BlockDeviceMedium(const std::string& sysRoot, unsigned major, unsigned minor) {
  // /sys/dev/block/major:minor is a link into the device tree, resolved so MediumOfDevice can find
  // partition, slaves/ and queue/ beside it.
  const std::string link = JoinPath(sysRoot, "dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
  return MediumOfDevice(RealPath(link), 0);
}

StorageTraits QueryStorageTraits(const std::string& path) {
  struct stat st;
  // Any failure to reach the path gives default traits. lstat is used so a link is judged by where
  // it lies, not by its target.
  if (path.empty() || !PathFits(path) || ::lstat(path.c_str(), &st) != 0) return {};
  std::string place = path;
  if (S_ISLNK(st.st_mode)) {
    place = ParentPath(path);
    if (place.empty()) place = ".";
    // Uses the link's folder, followed by stat, so statfs below and st_dev describe the file
    // system holding the link itself.
    if (::stat(place.c_str(), &st) != 0) return {};
  }
  StorageTraits traits;
  struct statfs fs;
  if (::statfs(place.c_str(), &fs) == 0) {
    if (const KnownFileSystem* known = FindByMagic(static_cast<uint32_t>(fs.f_type))) {
      traits.kind = known->kind;
      traits.fileSystem = known->name;
    }
  }
  MountEntry mount;
  const bool mounted = FindMount(st.st_dev, &mount);
  // The mount table's type is more exact than the magic, which cannot tell ext2 from ext4; the
  // kind is only looked up by name when the magic was not known.
  if (mounted && !mount.type.empty()) {
    traits.fileSystem = mount.type;
    if (traits.kind == FileSystemKind::kUnknown)
      if (const KnownFileSystem* known = FindByName(mount.type)) traits.kind = known->kind;
  }
  traits.medium = BlockDeviceMedium("/sys", major(st.st_dev), minor(st.st_dev));
  struct stat source;
  // Only a source that is an absolute path to an existing block device is used; sources such as
  // "tmpfs" or a FUSE name are skipped.
  if (traits.medium == StorageMedium::kUnknown && mounted && !mount.source.empty() && mount.source[0] == '/' &&
      ::stat(mount.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode)) {
    traits.medium = BlockDeviceMedium("/sys", major(source.st_rdev), minor(source.st_rdev));
  }
  return traits;
}

}  // namespace nv
