// Volumes through udisks2 over D-Bus, with sd-bus.
#include "platform/volume_udisks.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <cstring>
#include <string_view>

namespace nv {
namespace {

// The D-Bus names of the udisks2 service, its manager object and the interfaces called below.
constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.UDisks2.Manager";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";

// Look-ups answer at once, once the service runs (the bus may have to start
// it first).
constexpr uint64_t kLookupTimeoutUs = 25ull * 1000 * 1000;
// Opening and unmounting may wait for the user to answer polkit's question.
constexpr uint64_t kAuthorisedCallTimeoutUs = 5ull * 60 * 1000 * 1000;
// A mount point is a path; anything longer is not one.
constexpr size_t kMaxMountPointBytes = 4096;

// UnmountObject treats this reply as success.
constexpr const char* kNotMounted = "org.freedesktop.UDisks2.Error.NotMounted";

// Pairs a D-Bus error name, or the tail of an error message, with the VolumeError it becomes; both
// tables below use it.
struct NamedError {
  const char* name;
  VolumeError error;
};

// Names are matched exactly. A name not listed here, apart from the generic failure handled in
// FromBusError, becomes kIo.
constexpr NamedError kErrorNames[] = {
    {"org.freedesktop.UDisks2.Error.NotAuthorized", VolumeError::kAccessDenied},
    {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", VolumeError::kAccessDenied},
    {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", VolumeError::kAccessDenied},
    {"org.freedesktop.UDisks2.Error.OptionNotPermitted", VolumeError::kAccessDenied},
    {"org.freedesktop.UDisks2.Error.MountedByOtherUser", VolumeError::kAccessDenied},
    {"org.freedesktop.DBus.Error.AccessDenied", VolumeError::kAccessDenied},
    {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", VolumeError::kAccessDenied},
    {"org.freedesktop.UDisks2.Error.DeviceBusy", VolumeError::kBusy},
    {"org.freedesktop.UDisks2.Error.AlreadyUnmounting", VolumeError::kBusy},
    {"org.freedesktop.DBus.Error.UnknownObject", VolumeError::kNotFound},
    {"org.freedesktop.DBus.Error.UnknownInterface", VolumeError::kNotFound},
    {"org.freedesktop.DBus.Error.ServiceUnknown", VolumeError::kNotFound},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", VolumeError::kNotFound},
};

// udisks2 reports a failed open(2) as a plain failure whose message ends in
// the C library's text of the errno ("Error opening device /dev/sdb1: Device
// or resource busy"); the texts are those of the C locale the service runs in.
constexpr NamedError kOpenFailureTexts[] = {
    {"Device or resource busy", VolumeError::kBusy},
    {"Permission denied", VolumeError::kAccessDenied},
    {"Operation not permitted", VolumeError::kAccessDenied},
    {"Read-only file system", VolumeError::kAccessDenied},
    {"No such file or directory", VolumeError::kNotFound},
    {"No such device or address", VolumeError::kNotFound},
    {"No such device", VolumeError::kNotFound},
    {"No medium found", VolumeError::kNotFound},
};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Order: a missing name gives kIo, then the exact-name table, then message tails of the generic
// failure. Example: "Error opening device /dev/sdb1: Device or resource busy" ends with ": Device
// or resource busy" and gives kBusy. The ": " prefix keeps "No such device" from matching a
// message that ends in "No such device or address".
VolumeError FromBusError(const sd_bus_error& error) {
  if (!error.name) return VolumeError::kIo;
  for (const NamedError& known : kErrorNames)
    if (std::strcmp(error.name, known.name) == 0) return known.error;
  if (std::strcmp(error.name, "org.freedesktop.UDisks2.Error.Failed") == 0 && error.message) {
    for (const NamedError& known : kOpenFailureTexts)
      if (EndsWith(error.message, std::string(": ") + known.name)) return known.error;
  }
  return VolumeError::kIo;
}

void SetError(VolumeError* out, VolumeError value) {
  if (out) *out = value;
}

// Owns what one call hands out.
struct Call {
  // Request, reply and error of one call, released together by the destructor on every exit path.
  sd_bus_message* request = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;

  ~Call() {
    sd_bus_message_unref(request);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }
  bool IsError(const char* name) const { return sd_bus_error_has_name(&error, name) != 0; }
};

// A method call whose options carry the standard authorisation option; polkit
// may ask the user only when interactive.
bool NewAuthorisedCall(sd_bus* bus, const std::string& objectPath, const char* interface,
                       const char* method, bool interactive, Call* call) {
  // Sets the header flag that lets polkit prompt. The callers also add the
  // auth.no_user_interaction option to the message body.
  if (sd_bus_message_new_method_call(bus, &call->request, kService, objectPath.c_str(), interface,
                                     method) < 0)
    return false;
  return sd_bus_message_set_allow_interactive_authorization(call->request, interactive) >= 0;
}

}  // namespace

UDisksVolumeProvider::UDisksVolumeProvider(UDisksOptions options) : options_(std::move(options)) {}

UDisksVolumeProvider::~UDisksVolumeProvider() { sd_bus_flush_close_unref(bus_); }

// Reuses the connection while it is open. Otherwise the dead one is dropped and a new one made, so
// each call after a failure tries again. An empty busAddress means the system bus. Any other
// address gets a client connection, which sends the bus its greeting before starting.
sd_bus* UDisksVolumeProvider::Bus() {
  if (bus_ && sd_bus_is_open(bus_) > 0) return bus_;
  // The call returns null, which clears bus_ before reconnecting.
  bus_ = sd_bus_flush_close_unref(bus_);
  sd_bus* bus = nullptr;
  int r = 0;
  if (options_.busAddress.empty()) {
    r = sd_bus_open_system(&bus);
  } else {
    r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, options_.busAddress.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  }
  // On failure bus_ stays null and callers see no bus.
  if (r < 0) {
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  bus_ = bus;
  return bus_;
}

// Calls ResolveDevice with a device spec {"path": root} and empty options, and takes the first
// object path of the reply. Any failed call becomes kNoService, even one udisks2 answered with an
// error, so DesktopVolumeProvider then opens the volume directly.
UDisksLookup UDisksVolumeProvider::Find(const std::string& root, std::string* objectPath) {
  objectPath->clear();
  sd_bus* bus = Bus();
  if (!bus) return UDisksLookup::kNoService;
  Call call;
  if (sd_bus_message_new_method_call(bus, &call.request, kService, kManagerPath, kManagerInterface,
                                     "ResolveDevice") < 0 ||
      sd_bus_message_append(call.request, "a{sv}", 1, "path", "s", root.c_str()) < 0 ||
      sd_bus_message_append(call.request, "a{sv}", 0) < 0)
    return UDisksLookup::kNoService;
  // Any failure, including a service too old to resolve devices, leaves the
  // volume to the direct open.
  if (sd_bus_call(bus, call.request, kLookupTimeoutUs, &call.error, &call.reply) < 0)
    return UDisksLookup::kNoService;
  const char* path = nullptr;
  if (sd_bus_message_enter_container(call.reply, 'a', "o") < 0) return UDisksLookup::kNoService;
  // An empty array means udisks2 answered but knows no such device.
  if (sd_bus_message_read(call.reply, "o", &path) <= 0 || !path) return UDisksLookup::kUnknownDevice;
  *objectPath = path;
  return UDisksLookup::kKnown;
}

// Both an unknown device and an unreachable service are reported as kNotFound.
std::unique_ptr<Volume> UDisksVolumeProvider::Open(const std::string& root, VolumeShare share,
                                                   VolumeError* error) {
  std::string objectPath;
  if (Find(root, &objectPath) != UDisksLookup::kKnown) {
    SetError(error, VolumeError::kNotFound);
    return nullptr;
  }
  return OpenObject(objectPath, share, error);
}

// Unlike PosixVolumeProvider, a root udisks2 does not know gives false instead of an empty list.
bool UDisksVolumeProvider::MountPoints(const std::string& root, std::vector<std::string>* points) {
  points->clear();
  std::string objectPath;
  return Find(root, &objectPath) == UDisksLookup::kKnown && MountPointsOfObject(objectPath, points);
}

// The mount point is ignored: udisks2 unmounts the device's file system.
bool UDisksVolumeProvider::Unmount(const std::string& root, const std::string&, VolumeError* error) {
  std::string objectPath;
  if (Find(root, &objectPath) != UDisksLookup::kKnown) {
    SetError(error, VolumeError::kNotFound);
    return false;
  }
  return UnmountObject(objectPath, error);
}

// Asks udisks2 for an "rw" descriptor, passing O_EXCL for an exclusive share and no-interaction
// when prompts are off. A message that cannot be built, or no bus, is reported as kNotFound.
std::unique_ptr<Volume> UDisksVolumeProvider::OpenObject(const std::string& objectPath,
                                                         VolumeShare share, VolumeError* error) {
  sd_bus* bus = Bus();
  Call call;
  // On a block device O_EXCL fails while a file system is mounted on it.
  const int flags = share == VolumeShare::kExclusive ? O_EXCL : 0;
  if (!bus ||
      !NewAuthorisedCall(bus, objectPath, kBlockInterface, "OpenDevice", options_.interactive, &call) ||
      sd_bus_message_append(call.request, "s", "rw") < 0 ||
      sd_bus_message_append(call.request, "a{sv}", 2, "flags", "i", flags, "auth.no_user_interaction",
                            "b", options_.interactive ? 0 : 1) < 0) {
    SetError(error, VolumeError::kNotFound);
    return nullptr;
  }
  if (sd_bus_call(bus, call.request, kAuthorisedCallTimeoutUs, &call.error, &call.reply) < 0) {
    SetError(error, FromBusError(call.error));
    return nullptr;
  }
  int received = -1;
  if (sd_bus_message_read(call.reply, "h", &received) <= 0) {
    SetError(error, VolumeError::kIo);
    return nullptr;
  }
  // The message owns the descriptor it carried.
  const int fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    SetError(error, VolumeError::kIo);
    return nullptr;
  }
  // The descriptor is checked once more for type and access mode. An exclusive share on an image
  // file also takes a flock there.
  return VolumeFromDescriptor(fd, share, options_.imageSectorSize, error);
}

// Reads the Filesystem MountPoints property, an array of byte arrays. An error other than the
// three that mean "no file system" gives false.
bool UDisksVolumeProvider::MountPointsOfObject(const std::string& objectPath,
                                               std::vector<std::string>* points) {
  points->clear();
  sd_bus* bus = Bus();
  if (!bus) return false;
  Call call;
  if (sd_bus_get_property(bus, kService, objectPath.c_str(), kFilesystemInterface, "MountPoints",
                          &call.error, &call.reply, "aay") < 0) {
    // No file system interface: nothing on the volume that could be mounted.
    return call.IsError(SD_BUS_ERROR_UNKNOWN_INTERFACE) || call.IsError(SD_BUS_ERROR_UNKNOWN_PROPERTY) ||
           call.IsError(SD_BUS_ERROR_INVALID_ARGS);
  }
  if (sd_bus_message_enter_container(call.reply, 'a', "ay") < 0) return false;
  for (;;) {
    const void* bytes = nullptr;
    size_t size = 0;
    // Returns 0 at the end of the outer array, which ends the loop.
    int r = sd_bus_message_read_array(call.reply, 'y', &bytes, &size);
    if (r < 0) return false;
    if (r == 0) break;
    // Each is a path with its terminating zero.
    std::string point(static_cast<const char*>(bytes), size);
    while (!point.empty() && point.back() == '\0') point.pop_back();
    if (!point.empty() && point.size() <= kMaxMountPointBytes && point.find('\0') == std::string::npos)
      points->push_back(point);
  }
  return true;
}

// Sends only the no-interaction option. A reply saying the file system is not mounted counts as
// success, so repeated calls until nothing is mounted end cleanly.
bool UDisksVolumeProvider::UnmountObject(const std::string& objectPath, VolumeError* error) {
  sd_bus* bus = Bus();
  Call call;
  if (!bus ||
      !NewAuthorisedCall(bus, objectPath, kFilesystemInterface, "Unmount", options_.interactive, &call) ||
      sd_bus_message_append(call.request, "a{sv}", 1, "auth.no_user_interaction", "b",
                            options_.interactive ? 0 : 1) < 0) {
    SetError(error, VolumeError::kNotFound);
    return false;
  }
  if (sd_bus_call(bus, call.request, kAuthorisedCallTimeoutUs, &call.error, &call.reply) < 0 &&
      !call.IsError(kNotMounted)) {
    SetError(error, FromBusError(call.error));
    return false;
  }
  SetError(error, VolumeError::kOk);
  return true;
}

// Both providers get the same image sector size, so an image opened either way reports the same
// size.
DesktopVolumeProvider::DesktopVolumeProvider(UDisksOptions options)
    : udisks_(options), direct_(options.imageSectorSize) {}

// Find runs on every call. Only a known device goes to udisks2; an unknown device or an
// unreachable service falls back to the direct open. A known device that udisks2 refuses is not
// retried directly.
std::unique_ptr<Volume> DesktopVolumeProvider::Open(const std::string& root, VolumeShare share,
                                                    VolumeError* error) {
  std::string objectPath;
  if (udisks_.Find(root, &objectPath) == UDisksLookup::kKnown)
    return udisks_.OpenObject(objectPath, share, error);
  return direct_.Open(root, share, error);
}

// Same choice as Open, so mount points come from the same source that would open the volume.
bool DesktopVolumeProvider::MountPoints(const std::string& root, std::vector<std::string>* points) {
  std::string objectPath;
  if (udisks_.Find(root, &objectPath) == UDisksLookup::kKnown)
    return udisks_.MountPointsOfObject(objectPath, points);
  return direct_.MountPoints(root, points);
}

// Same choice again; only the direct path uses mountPoint.
bool DesktopVolumeProvider::Unmount(const std::string& root, const std::string& mountPoint,
                                    VolumeError* error) {
  std::string objectPath;
  if (udisks_.Find(root, &objectPath) == UDisksLookup::kKnown)
    return udisks_.UnmountObject(objectPath, error);
  return direct_.Unmount(root, mountPoint, error);
}

}  // namespace nv
