// norvane-cli backup and recover.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "backup/backup_job.h"
#include "backup/backup_places.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/file_utils.h"
#include "core/messages.h"
#include "platform/env.h"

namespace nv::cli {
namespace {

constexpr const char* kBackupFooter =
    "The paths are taken as the Backup page takes them: paths in system folders, in the program's\n"
    "own folder or in a home folder outside your Desktop and Documents are refused; a path given\n"
    "twice or inside a folder given before it is stored once, and a folder given after a path\n"
    "inside it is skipped with a notice.\n"
    "\".dfi\" is added to an image name that does not end with it; an image is never written into a\n"
    "system folder or the program's own folder. An existing image is replaced only with --force or\n"
    "after a yes on the terminal, and only once the new image is complete. Ctrl-C aborts and writes\n"
    "nothing. Failures are listed with their reason, then a summary line of the files and folders\n"
    "stored, their size, the time and the failures. Missing paths are skipped with a notice. Exit status: 0 when every item was stored; 1 when a\n"
    "path was refused, an item failed, nothing was left to store, the image could not be written\n"
    "or the run was aborted; 2 for a usage error.";

constexpr const char* kRecoverFooter =
    "The destination folder is created when it is missing (one level); system folders and the\n"
    "program's own folder are refused. Stored folders that exist are used as they are; nothing is\n"
    "written outside the destination, and never through a link. Each file appears under its name\n"
    "only once it is completely restored: it then replaces an existing file of that name, unless\n"
    "that file is read-only or in use. A damaged or cut-short file is never left under its name.\n"
    "The first write failure (a full disk, say) stops the recovery, leaving every older file as it\n"
    "was. Ctrl-C stops at once: the files this run created are removed, files it replaced keep\n"
    "their complete restored contents. Failures are listed with their reason, then a summary line of\n"
    "the files and folders restored, their size, the time and the failures.\n"
    "Exit status: 0 when the whole image was restored; 1 when the image or the destination was\n"
    "refused, the password was wrong, the image was damaged, a file could not be written or the\n"
    "run was aborted; 2 for a usage error.";

struct BackupOptions {
  std::string image;
  bool force = false;
  PasswordSource password;
  std::vector<std::string> paths;
};

struct RecoverOptions {
  std::string image;
  std::string destination;
  PasswordSource password;
};

// Missing paths are skipped as the Backup page skips them, but told, so a
// typing error does not go unnoticed; an overlong path fails. The rest are
// returned.
std::vector<std::string> ExistingPaths(Env* env, const std::vector<std::string>& args, bool* anyFailed) {
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    std::string path = AbsolutePath(arg);
    uint32_t attributes = 0;
    if (!PathFits(path)) {
      Tell(msg::FormatText(msg::kPathTooLong, {path}));
      *anyFailed = true;
    } else if (!env->GetAttributes(path, &attributes)) {
      Tell(path + ": not found, skipped");
    } else {
      paths.push_back(path);
    }
  }
  return paths;
}

// Overlapping paths were dropped by the list. One that lies inside an added
// item is stored with it; a folder around an added item is not stored whole,
// which the user must hear about. True when any was such a folder.
bool TellFoldersNotStored(Env* env, const std::vector<std::string>& overlapping,
                          const std::vector<std::string>& added) {
  bool any = false;
  for (const std::string& path : overlapping) {
    for (const std::string& item : added) {
      bool same = false, inside = false;
      if (PathRelation(env, item, path, &same, &inside) && inside) {
        Tell(path + ": skipped, since " + item + " inside it was given before it");
        any = true;
        break;
      }
    }
  }
  return any;
}

// Why a start call refused, in the user's words.
std::string RefusalText(StartRefusal why, const char* protectedText) {
  switch (why) {
    case StartRefusal::kBusy: return "A backup or recovery is already running.";
    case StartRefusal::kNothingToDo: return "Nothing to do.";
    case StartRefusal::kPasswordRefused: return msg::kPasswordTooLong;
    case StartRefusal::kProtected: return protectedText;
    case StartRefusal::kNoThread: return "No worker thread could be started.";
    case StartRefusal::kNone: break;
  }
  return "";
}

// Whether the image may be written where CheckImagePlace found it: a new
// name, or an existing file the user (or --force) lets it replace.
bool MayWriteImage(ImagePlace place, const std::string& image, bool force) {
  if (place == ImagePlace::kNew) return true;
  if (place != ImagePlace::kExists) {
    Tell(ImagePlaceText(place, image));
    return false;
  }
  if (force || AskYesNo(ImagePlaceText(place, image))) return true;
  Tell("Nothing was written; use --force to replace the image.");
  return false;
}

int RunBackup(const BackupOptions& options) {
  Env* env = Env::Default();
  std::unique_ptr<CCoreManager> manager = MakeManager();
  std::string image = WithImageExtension(AbsolutePath(options.image));
  ImagePlace place = CheckImagePlace(*manager, image);
  // Refused before anything else happens, whatever the paths.
  if (place == ImagePlace::kProtected) {
    Tell(ImagePlaceText(place, image));
    return kExitFailed;
  }
  bool anyFailed = false;
  std::vector<std::string> paths = ExistingPaths(env, options.paths, &anyFailed);
  std::vector<uint32_t> added;
  std::vector<std::string> overlapping, refused;
  manager->AddBackupItems(paths, &added, &overlapping, &refused);
  if (!refused.empty()) {
    Tell(msg::kProtectedItems);
    anyFailed = true;
  }
  if (TellFoldersNotStored(env, overlapping, manager->GetBackupPaths(added))) anyFailed = true;
  if (added.empty()) {
    Tell("Nothing to back up.");
    return kExitFailed;
  }
  if (!MayWriteImage(place, image, options.force)) return kExitFailed;
  std::string password;
  if (!ReadNewPassword(options.password, &password)) return kExitFailed;

  auto errors = std::make_shared<ErrorQueue>();
  StartRefusal why = StartRefusal::kNone;
  BackupJob& job = manager->backupJob;
  PrepareJob(job);
  if (!StartBackup(*manager, added, image, password, errors, &why)) {
    Tell("The backup job could not be started. " + RefusalText(why, msg::kProtectedImagePlace));
    return kExitFailed;
  }
  uint32_t elapsedMs = WaitForJob(job);
  size_t failures = PrintFailures(*errors);
  if (failures > 0) anyFailed = true;
  ReportJob("Stored", job, true, failures, WasInterrupted(), elapsedMs);
  bool saved = job.createdFiles == std::vector<std::string>{image};
  if (WasInterrupted()) {
    Tell(saved ? "Aborted after the image was complete; it was kept: " + image
               : "Aborted: no image was written.");
    return kExitFailed;
  }
  if (saved) Say("Image saved: " + image);
  return anyFailed || !saved ? kExitFailed : kExitOk;
}

int RunRecover(const RecoverOptions& options) {
  std::unique_ptr<CCoreManager> manager = MakeManager();
  std::string image = AbsolutePath(options.image);
  std::string destination = AbsolutePath(options.destination);
  switch (PrepareRecoveryPlaces(*manager, image, destination)) {
    case RecoveryPlaces::kReady:
      break;
    case RecoveryPlaces::kInvalidImage:
      Tell(msg::kInvalidImage);
      return kExitFailed;
    case RecoveryPlaces::kProtectedDestination:
      Tell(msg::kInvalidDestination);
      Tell(msg::kProtectedDestination);
      return kExitFailed;
    case RecoveryPlaces::kInvalidDestination:
      Tell(msg::kInvalidDestination);
      return kExitFailed;
  }
  std::string password;
  if (!ReadExistingPassword(options.password, &password)) return kExitFailed;

  auto errors = std::make_shared<ErrorQueue>();
  StartRefusal why = StartRefusal::kNone;
  BackupJob& job = manager->backupJob;
  PrepareJob(job);
  if (!StartRecovery(*manager, image, destination, password, errors, &why)) {
    Tell("The recovery job could not be started. " + RefusalText(why, msg::kProtectedDestination));
    return kExitFailed;
  }
  uint32_t elapsedMs = WaitForJob(job);
  size_t failures = PrintFailures(*errors);
  bool anyFailed = failures > 0;
  ReportJob("Restored", job, true, failures, WasInterrupted(), elapsedMs);
  if (WasInterrupted()) {
    Tell("Aborted: the files this recovery created were removed; the files it replaced keep their "
         "complete restored contents, and no file was left cut short.");
    return kExitFailed;
  }
  if (anyFailed) return kExitFailed;
  Say("Image restored into " + destination);
  return kExitOk;
}

}  // namespace

void AddBackupCommands(CLI::App& app, int* exitCode) {
  auto backup = std::make_shared<BackupOptions>();
  CLI::App* backupCommand = app.add_subcommand("backup", "Pack files and folders into a password-protected image");
  backupCommand->add_option("--image", backup->image, "The image file to write (.dfi)")->required()->type_name("FILE");
  backupCommand->add_flag("--force", backup->force, "Replace an existing image without asking");
  AddPasswordOptions(backupCommand, &backup->password);
  backupCommand->add_option("paths", backup->paths, "Files and folders to back up")->required();
  backupCommand->footer(kBackupFooter);
  backupCommand->callback([backup, exitCode] { *exitCode = RunBackup(*backup); });

  auto recover = std::make_shared<RecoverOptions>();
  CLI::App* recoverCommand = app.add_subcommand("recover", "Restore an image into a folder");
  recoverCommand->add_option("--image", recover->image, "The image file to read (.dfi)")->required()->type_name("FILE");
  recoverCommand->add_option("--dest", recover->destination, "The folder to restore into")->required()->type_name("DIR");
  AddPasswordOptions(recoverCommand, &recover->password);
  recoverCommand->footer(kRecoverFooter);
  recoverCommand->callback([recover, exitCode] { *exitCode = RunRecover(*recover); });
}

}  // namespace nv::cli
