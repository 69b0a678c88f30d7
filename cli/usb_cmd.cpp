// norvane-cli usb: list, lock, unlock and watch USB volumes.
#include <CLI/CLI.hpp>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "core/messages.h"
#include "locker/volume_lock.h"
#include "platform/device_monitor.h"
#include "platform/env.h"
#include "platform/usb_discovery.h"
#include "platform/volume.h"
#include "platform/volume_udisks.h"

namespace nv::cli {
namespace {

constexpr const char* kUsbFooter =
    "A listed volume is named by its device node (/dev/sdb1) or kernel name (sdb1); --image takes\n"
    "any other block device or a volume image file. A listed volume is opened through udisks2\n"
    "where it runs, so polkit may ask for authorisation; without it the device is opened directly,\n"
    "which needs root or the disk group.\n"
    "Exit status: 0 when the command did what was asked, 1 when it was refused or failed, 2 for a\n"
    "usage error.";

constexpr const char* kLockFooter =
    "The password is typed twice on the terminal (the rules are stated first), or read once from\n"
    "--password-stdin, --password-file or --password-command; it has 6 to 16 characters and at\n"
    "most 16 bytes in UTF-8. A mounted file system on the volume is unmounted first.\n"
    "Exit status: 0 when the volume was locked; 1 when it was not a USB volume, could not be\n"
    "opened, was locked already, the password was refused or the lock failed; 2 for a usage error.";

constexpr const char* kUnlockFooter =
    "The password is typed on the terminal, or read from --password-stdin, --password-file or\n"
    "--password-command.\n"
    "Exit status: 0 when the volume was unlocked; 1 when it was not a USB volume, could not be\n"
    "opened, was not locked, or the password was wrong; 2 for a usage error.";

constexpr const char* kListFooter =
    "Lines: the device, its name and label, and 'locked' for a locked volume. A volume this user\n"
    "may not read is listed as not locked, with a hint at the end. Exit status: 0.";

constexpr const char* kWatchFooter =
    "Each line is the change (arrival, removal or media change) and the device's name. Exit status:\n"
    "0 after Ctrl-C or SIGTERM; 1 when device notices cannot be received.";

// Options of one lock or unlock command, filled by CLI11 while parsing and read by that command's
// callback; sectorSize only matters with --image, because --sector-size needs it.
struct VolumeArgs {
  std::string volume;
  std::string image;
  uint32_t sectorSize = PosixVolumeProvider::kDefaultImageSectorSize;
  PasswordSource password;
};

// Registers a subcommand whose options write into *args, so args must outlive parsing. VOLUME and
// --image exclude each other, but neither is marked required; ChooseRoot raises the error when
// both are missing.
CLI::App* AddVolumeCommand(CLI::App* usb, const char* name, const char* description, VolumeArgs* args) {
  CLI::App* command = usb->add_subcommand(name, description);
  CLI::Option* volume = command
                            ->add_option("VOLUME", args->volume,
                                         "A volume from 'norvane-cli usb list' (/dev/sdb1 or sdb1)")
                            ->type_name("");
  CLI::Option* image = command
                           ->add_option("--image", args->image,
                                        "Any block device or volume image file instead of a listed volume")
                           ->type_name("FILE");
  // Naming both a listed volume and an --image is a usage error raised by the parser, before any
  // callback runs.
  volume->excludes(image);
  // Only powers of two from 512 to 65536 are accepted, and only together with --image, since a
  // listed volume is opened by DesktopVolumeProvider, which takes no sector size.
  command
      ->add_option("--sector-size", args->sectorSize,
                   "Sector size of an image file (512 unless told; a block device reports its own)")
      ->check(CLI::IsMember({512, 1024, 2048, 4096, 8192, 16384, 32768, 65536}))
      ->type_name("BYTES")
      ->needs(image);
  AddPasswordOptions(command, &args->password);
  return command;
}

// The listed USB volume that arg names: its device node, kernel name or any
// path to the same node. "" when it names none.
std::string FindListedVolume(const std::string& arg) {
  // labels is filled only because ListUsbVolumes fills both lists.
  std::vector<std::string> roots, labels;
  ListUsbVolumes(&roots, &labels);
  // The long form lets a different path to the same node match. It is empty for a path that
  // resolves to nothing, and the test below then skips the comparison instead of matching a root
  // whose long form is also empty. Example: with /dev/sdb1 listed, "/dev/sdb1" matches the first
  // test and "sdb1" the BaseName test.
  std::string wanted = Env::Default()->LongForm(arg);
  for (const std::string& root : roots) {
    if (root == arg || BaseName(root) == arg || (!wanted.empty() && Env::Default()->LongForm(root) == wanted))
      return root;
  }
  return "";
}

// The root the command works on, or "" after telling why there is none.
std::string ChooseRoot(const VolumeArgs& args, const char* selectText) {
  // --image bypasses the USB list entirely, and the path is used in absolute form.
  if (!args.image.empty()) return AbsolutePath(args.image);
  // Neither option is required by the parser, so the missing argument is raised here as a CLI11
  // usage error.
  if (args.volume.empty()) throw CLI::RequiredError("VOLUME or --image");
  std::string root = FindListedVolume(args.volume);
  // selectText tells the user which kind of volume the command wants before the reason this
  // argument was refused.
  if (root.empty()) {
    Tell(selectText);
    Tell(args.volume + " is not a USB volume (see 'norvane-cli usb list'; --image takes any other).");
  }
  return root;
}

// How the command opens its volume: an --image as it is named, a listed
// volume through udisks2 where it runs (polkit may then ask the user for
// authorisation), else directly.
std::unique_ptr<VolumeProvider> VolumesFor(const VolumeArgs& args) {
  // An --image gets the POSIX provider with the chosen sector size; the desktop provider is built
  // with default options, unlike the non-interactive one RunList builds.
  if (!args.image.empty()) return std::make_unique<PosixVolumeProvider>(args.sectorSize);
  return std::make_unique<DesktopVolumeProvider>();
}

// Tells in one line why the volume cannot be opened; true when it can.
bool CheckCanOpen(VolumeProvider& volumes, const std::string& root) {
  // A shared open is only a probe before the lock state is read. Access denied gets a hint naming
  // root or the disk group, and any other error is reported through VolumeErrorText.
  VolumeError error = VolumeError::kOk;
  if (volumes.Open(root, VolumeShare::kShared, &error)) return true;
  if (error == VolumeError::kAccessDenied)
    Tell("No permission to open " + root + ": run as root or as a member of the disk group.");
  else
    Tell("Cannot open " + root + ": " + VolumeErrorText(error) + ".");
  return false;
}

// Steps run in this order: resolve the root, check that it opens, refuse a volume that is already
// locked, and only then read the password, so no password is asked for a volume that cannot be
// locked. The first step that fails returns kExitFailed.
int RunLock(const VolumeArgs& args) {
  std::string root = ChooseRoot(args, msg::kSelectUnlockedVolume);
  if (root.empty()) return kExitFailed;
  std::unique_ptr<VolumeProvider> provider = VolumesFor(args);
  VolumeProvider& volumes = *provider;
  if (!CheckCanOpen(volumes, root)) return kExitFailed;
  if (IsVolumeLocked(volumes, root)) {
    Tell(msg::kSelectUnlockedVolume);
    return kExitFailed;
  }
  std::string password;
  if (!ReadNewPassword(args.password, &password)) return kExitFailed;
  // The notes are printed whatever LockVolume returned, before the result line: each point it
  // unmounted and any mount it could not remove.
  MountNote note;
  bool locked = LockVolume(volumes, root, password, &note);
  for (const std::string& point : note.unmounted) Tell("Unmounted " + point + " before locking.");
  if (!note.stillMounted.empty())
    Tell(root + " is mounted on " + note.stillMounted + " and could not be unmounted; close what uses it.");
  if (locked)
    Say(msg::kLocked);
  else
    Tell(msg::kLockFailed);
  return locked ? kExitOk : kExitFailed;
}

// Follows RunLock's order, but refuses a volume that is not locked and asks for the existing
// password once.
int RunUnlock(const VolumeArgs& args) {
  std::string root = ChooseRoot(args, msg::kSelectLockedVolume);
  if (root.empty()) return kExitFailed;
  std::unique_ptr<VolumeProvider> provider = VolumesFor(args);
  VolumeProvider& volumes = *provider;
  if (!CheckCanOpen(volumes, root)) return kExitFailed;
  if (!IsVolumeLocked(volumes, root)) {
    Tell(msg::kSelectLockedVolume);
    return kExitFailed;
  }
  std::string password;
  if (!ReadExistingPassword(args.password, &password)) return kExitFailed;
  bool unlocked = UnlockVolume(volumes, root, password);
  if (unlocked)
    Say(msg::kUnlocked);
  else
    Tell(msg::kUnlockFailed);
  return unlocked ? kExitOk : kExitFailed;
}

// Always returns kExitOk; a volume that cannot be opened only changes what is reported for it.
int RunList(bool json) {
  std::vector<std::string> roots, labels;
  ListUsbVolumes(&roots, &labels);
  // In JSON mode the message is skipped, so an empty list prints as "[]" and the output stays
  // parseable.
  if (roots.empty() && !json) Say(msg::kNoUsbDisk);
  // Listing never makes polkit ask: a volume it would ask for is reported as
  // one the user may not read.
  UDisksOptions quiet;
  quiet.interactive = false;
  DesktopVolumeProvider volumes(quiet);
  bool unreadable = false;
  std::string text = "[";
  for (size_t i = 0; i < roots.size(); ++i) {
    VolumeError error = VolumeError::kOk;
    // denied is true only for access denied. IsVolumeLocked is still asked, but in JSON such a
    // volume reports null instead of its answer.
    bool denied = !volumes.Open(roots[i], VolumeShare::kShared, &error) && error == VolumeError::kAccessDenied;
    unreadable |= denied;
    bool locked = IsVolumeLocked(volumes, roots[i]);
    if (!json) {
      // The device is padded to 14 columns so that the names line up.
      std::printf("%-14s %s%s\n", roots[i].c_str(), VolumeDisplayText(roots[i], labels[i]).c_str(),
                  locked ? "  locked" : "");
      continue;
    }
    text += (i == 0 ? "\n  {" : ",\n  {");
    text += "\"device\": " + JsonString(roots[i]) + ", \"label\": " + JsonString(labels[i]) +
            ", \"name\": " + JsonString(VolumeDisplayText(roots[i], labels[i])) +
            ", \"locked\": " + (denied ? "null" : locked ? "true" : "false") + "}";
  }
  if (json) std::printf("%s%s\n", text.c_str(), roots.empty() ? "]" : "\n]");
  // Flushed so the list is out before the hint below is told.
  std::fflush(stdout);
  if (unreadable) Tell("Run as root or as a member of the disk group to see which volumes are locked.");
  return kExitOk;
}

// Written only by OnStopSignal and read by RunWatch's loop; volatile sig_atomic_t makes the write
// from the handler visible there.
volatile sig_atomic_t g_stopWatching = 0;

// Only sets the flag; RunWatch ends its loop when it sees it.
void OnStopSignal(int) { g_stopWatching = 1; }

int RunWatch() {
  auto monitor = DeviceMonitor::Create();
  if (!monitor) {
    Tell("Cannot receive device notices on this system.");
    return kExitFailed;
  }
  // The signals stay blocked except inside ppoll, so none is lost between
  // the check of the flag and the wait.
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);
  // sa_flags stays zero from value initialisation, so ppoll is not restarted after the handler
  // runs.
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  Tell("Watching for devices arriving and going; press Ctrl-C to stop.");
  int status = kExitOk;
  while (!g_stopWatching) {
    // Rebuilt on each pass so that revents starts at 0.
    pollfd watched{monitor->Fd(), POLLIN, 0};
    // A null timeout waits indefinitely, and ppoll installs waitMask atomically, so a signal
    // raised just after the flag test is delivered inside the wait and ends it.
    int ready = ::ppoll(&watched, 1, nullptr, &waitMask);
    if (ready < 0) {
      // After EINTR the loop test decides whether the handler set the flag.
      if (errno == EINTR) continue;
      // Any other ppoll failure ends watching with exit status 1.
      status = kExitFailed;
      break;
    }
    std::vector<DeviceNotice> notices;
    monitor->ReadChanges(&notices);
    for (const DeviceNotice& notice : notices)
      std::printf("%s %s\n", DeviceChangeText(notice.change), notice.name.c_str());
    std::fflush(stdout);
  }
  return status;
}

}  // namespace

// Each callback stores its command's status in *exitCode, so exitCode must outlive parsing. The
// shared_ptrs keep the option storage alive as long as the callbacks that read it.
void AddUsbCommands(CLI::App& app, int* exitCode) {
  CLI::App* usb = app.add_subcommand("usb", "List, lock and unlock USB volumes");
  // A bare "usb" without one of its subcommands is a usage error.
  usb->require_subcommand(1);
  usb->footer(kUsbFooter);

  // Held in a shared_ptr because CLI11 writes through a reference to the flag after this function
  // returns, and the list callback shares ownership of it.
  auto json = std::make_shared<bool>(false);
  CLI::App* list = usb->add_subcommand("list", "List the USB volumes: device, name and label, and whether locked");
  list->add_flag("--json", *json,
                 "Print a JSON array instead, one object per volume: device, label, name (as the list shows "
                 "it) and locked (true, false, or null when this user may not read the volume)");
  list->footer(kListFooter);
  list->callback([json, exitCode] { *exitCode = RunList(*json); });

  // lock and unlock get separate VolumeArgs, so the options of one never show up in the other.
  auto lockArgs = std::make_shared<VolumeArgs>();
  AddVolumeCommand(usb, "lock", "Lock a volume with a password (asked twice)", lockArgs.get())
      ->footer(kLockFooter)
      ->callback([exitCode, lockArgs] { *exitCode = RunLock(*lockArgs); });

  auto unlockArgs = std::make_shared<VolumeArgs>();
  AddVolumeCommand(usb, "unlock", "Unlock a locked volume with its password", unlockArgs.get())
      ->footer(kUnlockFooter)
      ->callback([exitCode, unlockArgs] { *exitCode = RunUnlock(*unlockArgs); });

  // watch takes no options; its callback only runs the watch loop.
  usb->add_subcommand("watch", "Print a line for every device that arrives or goes, until Ctrl-C")
      ->footer(kWatchFooter)
      ->callback([exitCode] { *exitCode = RunWatch(); });
}

}  // namespace nv::cli
