// A stand-in for udisks2 on a private bus, for tests of the code that talks
// to it. It serves what the locker uses, with udisks2's names and signatures:
//
//   Manager.ResolveDevice({"path": s}, a{sv}) -> ao
//   Block.OpenDevice(s mode, a{sv} {"flags": i, ...}) -> h
//   Filesystem.MountPoints (aay), Filesystem.Unmount(a{sv})
//
// Each device is a node path that need not exist, backed by an image file:
// OpenDevice opens the image with the mode and flags asked for and hands out
// its descriptor. Every call is appended as one line to the log file, so a
// test sees what the client asked for.
//
//   fake_udisks --address ADDRESS --log FILE [--auth POLICY] [--busy-unmount]
//               [--open-errno N] --device NODE=IMAGE [--mount NODE=FOLDER]...
//
// POLICY answers the authorisation of OpenDevice and Unmount: "allow" (the
// default), "deny" (NotAuthorized), "dismiss" (the user closed polkit's
// question: NotAuthorizedDismissed), or "interactive" (allowed only when the
// call lets polkit ask the user, else NotAuthorizedCanObtain).
// --open-errno makes OpenDevice fail as the daemon reports a failed open(2).
// Prints "ready" once it owns the service's name; ends on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kBlockPrefix = "/org/freedesktop/UDisks2/block_devices/";

struct Device {
  std::string node;
  std::string image;
  std::string objectPath;
  std::vector<std::string> mounts;
};

struct Service {
  std::list<Device> devices;  // stable addresses: each is a vtable's userdata
  std::string logPath;
  std::string auth = "allow";
  bool busyUnmount = false;
  int openErrno = 0;
};

Service g_service;
volatile sig_atomic_t g_stop = 0;

void Log(const std::string& line) {
  if (FILE* log = std::fopen(g_service.logPath.c_str(), "a")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

// udisks2 names objects after the kernel name, escaping other characters.
std::string ObjectPathOf(const std::string& node) {
  std::string name = node.substr(node.rfind('/') + 1);
  std::string path = kBlockPrefix;
  for (unsigned char c : name) {
    if (std::isalnum(c)) {
      path += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "_%02x", c);
      path += escaped;
    }
  }
  return path;
}

// Reads an a{sv} of options, keeping the ones the fake looks at.
struct Options {
  int flags = 0;
  bool noUserInteraction = false;
  std::string path;
};

int ReadOptions(sd_bus_message* m, Options* options) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    if (std::strcmp(key, "flags") == 0) {
      r = sd_bus_message_read(m, "v", "i", &options->flags);
    } else if (std::strcmp(key, "auth.no_user_interaction") == 0) {
      int value = 0;
      r = sd_bus_message_read(m, "v", "b", &value);
      options->noUserInteraction = value != 0;
    } else if (std::strcmp(key, "path") == 0) {
      const char* value = nullptr;
      r = sd_bus_message_read(m, "v", "s", &value);
      if (value) options->path = value;
    } else {
      r = sd_bus_message_skip(m, "v");
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// The authorisation check of udisks2: polkit may ask the user only when the
// caller allows it both in the message and in the options.
int Authorise(sd_bus_message* m, const Options& options, sd_bus_error* error) {
  const bool interactive =
      sd_bus_message_get_allow_interactive_authorization(m) > 0 && !options.noUserInteraction;
  const std::string& policy = g_service.auth;
  if (policy == "deny")
    return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.NotAuthorized",
                            "Not authorized to perform operation");
  if (policy == "dismiss")
    return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed",
                            "The authentication dialog was dismissed");
  if (policy == "interactive" && !interactive)
    return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                            "Authentication is required");
  return 0;
}

int ResolveDevice(sd_bus_message* m, void*, sd_bus_error*) {
  Options wanted, options;
  int r = ReadOptions(m, &wanted);
  if (r >= 0) r = ReadOptions(m, &options);
  if (r < 0) return r;
  Log("ResolveDevice " + wanted.path);
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "o");
  for (const Device& device : g_service.devices)
    if (r >= 0 && device.node == wanted.path) r = sd_bus_message_append(reply, "o", device.objectPath.c_str());
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int OpenDevice(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  auto* device = static_cast<Device*>(userdata);
  const char* mode = nullptr;
  Options options;
  int r = sd_bus_message_read(m, "s", &mode);
  if (r >= 0) r = ReadOptions(m, &options);
  if (r < 0) return r;
  const bool interactive = sd_bus_message_get_allow_interactive_authorization(m) > 0;
  Log("OpenDevice " + device->node + " mode=" + mode + " excl=" + ((options.flags & O_EXCL) ? "1" : "0") +
      " interactive=" + (interactive && !options.noUserInteraction ? "1" : "0"));
  if ((r = Authorise(m, options, error)) < 0) return r;
  if (options.flags & (O_RDWR | O_WRONLY))
    return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.Failed",
                            "Using 'O_RDWR', 'O_RDONLY' and 'O_WRONLY' flags is not permitted.");
  int access = std::strcmp(mode, "rw") == 0 ? O_RDWR : std::strcmp(mode, "w") == 0 ? O_WRONLY : O_RDONLY;
  int fd = g_service.openErrno ? (errno = g_service.openErrno, -1)
                               : ::open(device->image.c_str(), access | options.flags | O_CLOEXEC);
  if (fd < 0)
    return sd_bus_error_setf(error, "org.freedesktop.UDisks2.Error.Failed", "Error opening device %s: %s",
                             device->node.c_str(), std::strerror(errno));
  r = sd_bus_reply_method_return(m, "h", fd);
  ::close(fd);
  return r;
}

int Unmount(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  auto* device = static_cast<Device*>(userdata);
  Options options;
  int r = ReadOptions(m, &options);
  if (r < 0) return r;
  Log("Unmount " + device->node);
  if ((r = Authorise(m, options, error)) < 0) return r;
  if (device->mounts.empty())
    return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.NotMounted", "Device is not mounted");
  if (g_service.busyUnmount)
    return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.DeviceBusy", "target is busy");
  device->mounts.erase(device->mounts.begin());
  return sd_bus_reply_method_return(m, "");
}

int GetMountPoints(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                   sd_bus_error*) {
  auto* device = static_cast<Device*>(userdata);
  int r = sd_bus_message_open_container(reply, 'a', "ay");
  for (const std::string& point : device->mounts)
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', point.c_str(), point.size() + 1);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

const sd_bus_vtable kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ResolveDevice", "a{sv}a{sv}", "ao", ResolveDevice, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kBlockVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenDevice", "sa{sv}", "h", OpenDevice, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kFilesystemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MountPoints", "aay", GetMountPoints, 0, 0),
    SD_BUS_METHOD("Unmount", "a{sv}", "", Unmount, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

Device* FindDevice(const std::string& node) {
  for (Device& device : g_service.devices)
    if (device.node == node) return &device;
  return nullptr;
}

bool SplitPair(const char* arg, std::string* left, std::string* right) {
  const char* equals = std::strchr(arg, '=');
  if (!equals) return false;
  left->assign(arg, equals);
  right->assign(equals + 1);
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: fake_udisks --address ADDRESS --log FILE [--auth POLICY] [--busy-unmount] "
                       "[--open-errno N] --device NODE=IMAGE [--mount NODE=FOLDER]...\n");
  return 2;
}

void OnStop(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::string address;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    std::string left, right;
    if (arg == "--busy-unmount") {
      g_service.busyUnmount = true;
      continue;
    }
    if (!value) return Usage();
    ++i;
    if (arg == "--address") {
      address = value;
    } else if (arg == "--log") {
      g_service.logPath = value;
    } else if (arg == "--auth") {
      g_service.auth = value;
    } else if (arg == "--open-errno") {
      g_service.openErrno = std::atoi(value);
    } else if (arg == "--device" && SplitPair(value, &left, &right)) {
      g_service.devices.push_back({left, right, ObjectPathOf(left), {}});
    } else if (arg == "--mount" && SplitPair(value, &left, &right) && FindDevice(left)) {
      FindDevice(left)->mounts.push_back(right);
    } else {
      return Usage();
    }
  }
  if (address.empty() || g_service.logPath.empty()) return Usage();

  struct sigaction action {};
  action.sa_handler = OnStop;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus, nullptr, kManagerPath, "org.freedesktop.UDisks2.Manager", kManagerVtable,
                                 nullptr);
  for (Device& device : g_service.devices) {
    const char* path = device.objectPath.c_str();
    if (r >= 0)
      r = sd_bus_add_object_vtable(bus, nullptr, path, "org.freedesktop.UDisks2.Block", kBlockVtable,
                                   &device);
    if (r >= 0)
      r = sd_bus_add_object_vtable(bus, nullptr, path, "org.freedesktop.UDisks2.Filesystem",
                                   kFilesystemVtable, &device);
  }
  if (r >= 0) r = sd_bus_request_name(bus, kService, 0);
  if (r < 0) {
    std::fprintf(stderr, "fake_udisks: cannot serve on %s: %s\n", address.c_str(), std::strerror(-r));
    sd_bus_flush_close_unref(bus);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (!g_stop) {
    r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    // Wakes at least every 100 ms, so a stop signal is never slept through.
    sd_bus_wait(bus, 100 * 1000);
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
