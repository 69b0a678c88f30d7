// norvane-cli backup and recover.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup_job.h"
#include "backup/backup_places.h"
#include "backup/image_check.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "core/file_utils.h"
#include "core/messages.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace nv::cli {
namespace {

// Shown under "backup --help". The exit statuses it names match RunBackup, which returns kExitOk
// only when every path was stored and the image was saved.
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
    "or the run was aborted; 2 for a usage error.\n"
    "\"backup list IMAGE\" and \"backup verify IMAGE\" look into an image (see their --help); to back\n"
    "up a file or folder named \"list\" or \"verify\", write it as \"./list\" or \"./verify\".";

// Describes the columns and JSON fields in the same order that PrintItemsAsTable and
// PrintItemsAsJson print them, so a change to a column or field belongs in all three.
constexpr const char* kListFooter =
    "Prints one row per stored folder and file, in the image's order: TYPE (folder or file), SIZE\n"
    "(a file's bytes; \"-\" for a folder), ATTR (the stored attributes: R read-only, H hidden,\n"
    "S system, D folder, A archive; \"-\" where one is not set), STORED (when the backup began, in\n"
    "ISO 8601 local time: images keep no file times) and PATH (inside the image, '/' between names;\n"
    "\".\" for an item that stands for the destination itself).\n"
    "With --json, prints a JSON array instead: one object per item with \"type\", \"path\", \"size\"\n"
    "(null for a folder), \"attributes\" (the stored attribute bits as a number), \"stored\" and\n"
    "\"offset\" (where the item's entry starts in the image, in bytes).\n"
    "No password is needed: names and sizes are not enciphered, and nothing is deciphered or\n"
    "written. Sizes are those the blocks state; \"backup verify\" checks that they hold.\n"
    "Exit status: 0 when the whole image was listed; 1 when it is missing, not an image or cannot\n"
    "be read, or is damaged (the items before the damage are listed, and the damage is told on\n"
    "standard error); 2 for a usage error.";

// The "IMAGE: OK" form comes from RunVerify's Say line, and the failure form from PrintFailures,
// which prints the path, the abnormal-result text and the reason.
constexpr const char* kVerifyFooter =
    "Reads the whole image as a recovery would, deciphering and decompressing every block, and\n"
    "checks its structure: every entry whole and with a path that stays inside the destination,\n"
    "every file's blocks framed within their limits up to its last one, and every block\n"
    "decompressing to the size it states. Nothing is written.\n"
    "Exit status: 0 when the image is sound (\"IMAGE: OK\" with what it holds); 1 when the password\n"
    "is wrong, the image is missing, not an image or cannot be read, or is damaged: the first\n"
    "damage is told with its byte offset in the image and its reason,\n"
    "as \"IMAGE: Abnormal operation result (REASON at byte offset N)\"; 2 for a usage error.";

// The pattern rules are applied by StartRecovery. The "matches nothing" notice and its exit status
// come from TellUnmatchedPatterns in RunRecover.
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
    "--include restores part of the image: the items a pattern names, everything below them, and\n"
    "the folders that lead to them; the rest is skipped. A pattern is a path inside the image as\n"
    "\"backup list\" shows it (\"Docs/report.txt\", or \"Docs\" for a folder and all it holds),\n"
    "matched name by name from the top; within a name, '*' matches any characters and '?' one\n"
    "(neither crosses '/'), \"[a-z]\" one of a set, '\\' takes the next character literally, and a\n"
    "name \"**\" matches any number of names: \"**/*.txt\" is every .txt file at any depth. Quote\n"
    "patterns so the shell leaves them alone. A pattern that matches nothing is told.\n"
    "Exit status: 0 when the whole image (or all that --include names) was restored; 1 when the\n"
    "image or the destination was refused, the password was wrong, the image was damaged, a file\n"
    "could not be written, no --include pattern matched anything or the run was aborted; 2 for a\n"
    "usage error.";

// Filled by CLI11 during the parse and read by the backup callback afterwards, so it lives in a
// shared_ptr that the callback captures.
struct BackupOptions {
  std::string image;
  // Set by --force; MayWriteImage then replaces an existing image without asking.
  bool force = false;
  PasswordSource password;
  // The arguments as typed; ExistingPaths makes them absolute and drops the missing ones before
  // the manager sees them.
  std::vector<std::string> paths;
};

// Filled from the recover options and read only by RunRecover, through the callback that captures
// it.
struct RecoverOptions {
  std::string image;
  std::string destination;
  PasswordSource password;
  // One pattern per --include given; an empty vector means the whole image is restored.
  std::vector<std::string> include;
};

// Options of "backup list", which needs no password.
struct ListOptions {
  std::string image;
  // Chooses PrintItemsAsJson over the table.
  bool json = false;
};

// Options of "backup verify", which unlike list must decipher the image and therefore reads a
// password.
struct VerifyOptions {
  std::string image;
  PasswordSource password;
};

// Missing paths are skipped as the Backup page skips them, but told, so a
// typing error does not go unnoticed; an overlong path fails. The rest are
// returned.
std::vector<std::string> ExistingPaths(Env* env, const std::vector<std::string>& args, bool* anyFailed) {
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    // The path is made absolute first, so the length check, the lookup and the manager all work on
    // the same path.
    std::string path = AbsolutePath(arg);
    uint32_t attributes = 0;
    // An overlong path sets anyFailed and so makes the exit status 1, while a missing path below
    // only gives a notice.
    if (!PathFits(path)) {
      Tell(msg::FormatText(msg::kPathTooLong, {path}));
      *anyFailed = true;
    } else if (!env->GetAttributes(path, &attributes)) {
      // Any failure of GetAttributes is treated as a missing path; the path is dropped and
      // anyFailed is left unchanged.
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
      // Only an added item lying inside the overlapping path is told. A path that is inside an
      // added item, or the same as it, is stored with that item and needs no notice.
      if (PathRelation(env, item, path, &same, &inside) && inside) {
        Tell(path + ": skipped, since " + item + " inside it was given before it");
        any = true;
        // One notice per skipped folder, even when several added items lie inside it.
        break;
      }
    }
  }
  return any;
}

// An item's path as the listing shows it and --include takes it.
std::string ItemPath(const StoredItem& item) {
  std::string path;
  for (const std::string& name : item.names) path += (path.empty() ? "" : "/") + name;
  // Example: names {"Docs", "a.txt"} give "Docs/a.txt". An item with no names stands for the
  // destination itself and is shown as ".".
  return path.empty() ? "." : path;
}

// The attribute bits a listing shows, one letter each: read-only, hidden,
// system, folder, archive.
std::string AttributeLetters(uint32_t attributes) {
  // The bits in the column's letter order. Example: 0x21 gives "R---A", and 0x10 gives "---D-".
  const std::pair<uint32_t, char> letters[] = {{0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x10, 'D'}, {0x20, 'A'}};
  std::string text;
  for (const auto& [bit, letter] : letters) text.push_back((attributes & bit) ? letter : '-');
  return text;
}

// Tells every --include pattern that matched nothing; false when none
// matched anything.
bool TellUnmatchedPatterns(const std::vector<std::string>& patterns, const std::vector<bool>& matched) {
  bool any = false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    // An index past the end of matched counts as unmatched, so the vector may be shorter than the
    // list of patterns.
    if (i < matched.size() && matched[i]) {
      any = true;
      continue;
    }
    Tell("--include " + patterns[i] + ": nothing in the image matches it");
  }
  // True when at least one pattern matched; RunRecover fails on patterns only when every one of
  // them matched nothing, while the unmatched ones are still told.
  return any;
}

// Why a start call refused, in the user's words.
std::string RefusalText(StartRefusal why, const char* protectedText) {
  switch (why) {
    case StartRefusal::kBusy: return "A backup or recovery is already running.";
    case StartRefusal::kNothingToDo: return "Nothing to do.";
    case StartRefusal::kPasswordRefused: return msg::kPasswordTooLong;
    // The protected-place text depends on the job: RunBackup passes the image-place text and
    // RunRecover the destination text.
    case StartRefusal::kProtected: return protectedText;
    case StartRefusal::kNoThread: return "No worker thread could be started.";
    case StartRefusal::kNone: break;
  }
  // kNone means nothing was refused, so an empty reason is appended.
  return "";
}

// Whether the image may be written where CheckImagePlace found it: a new
// name, or an existing file the user (or --force) lets it replace.
bool MayWriteImage(ImagePlace place, const std::string& image, bool force) {
  if (place == ImagePlace::kNew) return true;
  // Any place other than new or existing is refused with its own text; only an existing file can
  // go on to be replaced.
  if (place != ImagePlace::kExists) {
    Tell(ImagePlaceText(place, image));
    return false;
  }
  // Without a terminal AskYesNo answers no, so a run with no one to ask needs --force to replace
  // an image.
  if (force || AskYesNo(ImagePlaceText(place, image))) return true;
  Tell("Nothing was written; use --force to replace the image.");
  return false;
}

int RunBackup(const BackupOptions& options) {
  Env* env = Env::Default();
  std::unique_ptr<CCoreManager> manager = MakeManager();
  // The extension is added after the path is made absolute, so the place check, the question and
  // the saved check below all use the final image name.
  std::string image = WithImageExtension(AbsolutePath(options.image));
  ImagePlace place = CheckImagePlace(*manager, image);
  // Refused before anything else happens, whatever the paths.
  if (place == ImagePlace::kProtected) {
    Tell(ImagePlaceText(place, image));
    return kExitFailed;
  }
  bool anyFailed = false;
  // anyFailed gathers problems that still let the backup run but turn the exit status into 1.
  std::vector<std::string> paths = ExistingPaths(env, options.paths, &anyFailed);
  std::vector<uint32_t> added;
  std::vector<std::string> overlapping, refused;
  // added receives the indexes of the stored items, which GetBackupPaths turns back into paths;
  // overlapping and refused receive the paths that were dropped.
  manager->AddBackupItems(paths, &added, &overlapping, &refused);
  if (!refused.empty()) {
    Tell(msg::kProtectedItems);
    anyFailed = true;
  }
  if (TellFoldersNotStored(env, overlapping, manager->GetBackupPaths(added))) anyFailed = true;
  // Checked after the notices, so every refused, missing or skipped path is told before the run
  // gives up.
  if (added.empty()) {
    Tell("Nothing to back up.");
    return kExitFailed;
  }
  // The replace question comes after the path checks and before the password, so nothing is asked
  // when there is nothing to store.
  if (!MayWriteImage(place, image, options.force)) return kExitFailed;
  std::string password;
  if (!ReadNewPassword(options.password, &password)) return kExitFailed;

  // The job queues per-file failures here while it runs; the queue is drained by PrintFailures
  // only after WaitForJob returns.
  auto errors = std::make_shared<ErrorQueue>();
  StartRefusal why = StartRefusal::kNone;
  BackupJob& job = manager->backupJob;
  // PrepareJob must come before StartBackup: it creates the -v queue and installs the Ctrl-C
  // handler before the job begins.
  PrepareJob(job);
  if (!StartBackup(*manager, added, image, password, errors, &why)) {
    Tell("The backup job could not be started. " + RefusalText(why, msg::kProtectedImagePlace));
    return kExitFailed;
  }
  uint32_t elapsedMs = WaitForJob(job);
  size_t failures = PrintFailures(*errors);
  if (failures > 0) anyFailed = true;
  ReportJob("Stored", job, true, failures, WasInterrupted(), elapsedMs);
  // The image counts as saved only when the job's list of created files is exactly this one image;
  // an empty list, or any other file in it, means no image was saved.
  bool saved = job.createdFiles == std::vector<std::string>{image};
  if (WasInterrupted()) {
    Tell(saved ? "Aborted after the image was complete; it was kept: " + image
               : "Aborted: no image was written.");
    return kExitFailed;
  }
  if (saved) Say("Image saved: " + image);
  // A saved image can still give exit status 1, when a path was refused, too long or skipped as an
  // enclosing folder, or when an item failed.
  return anyFailed || !saved ? kExitFailed : kExitOk;
}

int RunRecover(const RecoverOptions& options) {
  std::unique_ptr<CCoreManager> manager = MakeManager();
  std::string image = AbsolutePath(options.image);
  std::string destination = AbsolutePath(options.destination);
  // The image and destination are checked before the password is read, so a bad place is told
  // without a prompt.
  switch (PrepareRecoveryPlaces(*manager, image, destination)) {
    case RecoveryPlaces::kReady:
      break;
    case RecoveryPlaces::kInvalidImage:
      Tell(msg::kInvalidImage);
      return kExitFailed;
    case RecoveryPlaces::kProtectedDestination:
      Tell(msg::kInvalidDestination);
      // A protected destination gets both the general invalid-destination text and the reason it
      // was refused.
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
  // include is passed on unchanged; the job records in includeMatched whether each pattern matched
  // anything.
  if (!StartRecovery(*manager, image, destination, password, options.include, errors, &why)) {
    Tell("The recovery job could not be started. " + RefusalText(why, msg::kProtectedDestination));
    return kExitFailed;
  }
  uint32_t elapsedMs = WaitForJob(job);
  size_t failures = PrintFailures(*errors);
  bool anyFailed = failures > 0;
  ReportJob("Restored", job, true, failures, WasInterrupted(), elapsedMs);
  // An interrupt outranks failures and pattern checks: the exit status is 1 whatever else
  // happened.
  if (WasInterrupted()) {
    Tell("Aborted: the files this recovery created were removed; the files it replaced keep their "
         "complete restored contents, and no file was left cut short.");
    return kExitFailed;
  }
  // Checked before the failure count, so patterns that matched nothing are told even when files
  // also failed.
  if (!options.include.empty() && !TellUnmatchedPatterns(options.include, job.includeMatched)) return kExitFailed;
  if (anyFailed) return kExitFailed;
  Say("Image restored into " + destination);
  return kExitOk;
}

void PrintItemsAsJson(const ImageContents& contents, const std::string& stored) {
  std::printf("[");
  for (size_t i = 0; i < contents.items.size(); ++i) {
    const StoredItem& item = contents.items[i];
    bool folder = item.kind == kEntryFolder;
    // The comma is printed before every item after the first, so the array never has a trailing
    // comma. Folders get a null size, and "stored" is null when IsoLocalTime gave "".
    std::printf("%s\n  {\"type\": %s, \"path\": %s, \"size\": %s, \"attributes\": %u, \"stored\": %s, "
                "\"offset\": %llu}",
                i ? "," : "", folder ? "\"folder\"" : "\"file\"", JsonString(ItemPath(item)).c_str(),
                folder ? "null" : std::to_string(item.size).c_str(), item.attributes,
                stored.empty() ? "null" : JsonString(stored).c_str(), static_cast<unsigned long long>(item.offset));
  }
  // An empty image prints "[]"; otherwise the closing bracket goes on its own line.
  std::printf("%s]\n", contents.items.empty() ? "" : "\n");
}

void PrintItemsAsTable(const ImageContents& contents, const std::string& stored) {
  // At least 4 wide so the SIZE heading fits, and widened to the longest size; for example, a size
  // of 1234567 makes the column 7 wide.
  size_t sizeWidth = 4;
  for (const StoredItem& item : contents.items) sizeWidth = std::max(sizeWidth, std::to_string(item.size).size());
  // All rows share one STORED value, the image's creation time; "-" is shown when that time could
  // not be converted.
  std::string storedColumn = stored.empty() ? "-" : stored;
  // The heading uses the same widths as the rows, so SIZE lines up right-aligned and STORED
  // left-aligned above their values.
  std::printf("TYPE    %*s  ATTR   %-*s  PATH\n", static_cast<int>(sizeWidth), "SIZE",
              static_cast<int>(storedColumn.size()), "STORED");
  for (const StoredItem& item : contents.items) {
    bool folder = item.kind == kEntryFolder;
    // %-6s fits "folder", the longest type, so the columns after it stay aligned.
    std::printf("%-6s  %*s  %s  %s  %s\n", folder ? "folder" : "file", static_cast<int>(sizeWidth),
                folder ? "-" : std::to_string(item.size).c_str(), AttributeLetters(item.attributes).c_str(),
                storedColumn.c_str(), ItemPath(item).c_str());
  }
}

int RunList(const ListOptions& options) {
  std::string image = AbsolutePath(options.image);
  ImageContents contents = ListImage(Env::Default(), image);
  // Not an image, or damaged before its first item: only the failure is told.
  if (!contents.items.empty() || contents.fault.kind == FOE_NONE) {
    // The items read before any damage are printed even when a fault follows; the fault itself is
    // told afterwards.
    std::string stored = IsoLocalTime(contents.createdTime);
    if (options.json)
      PrintItemsAsJson(contents, stored);
    else
      PrintItemsAsTable(contents, stored);
    // Flushed before the fault goes to standard error, so the rows come first when both streams
    // reach the same terminal.
    std::fflush(stdout);
  }
  if (contents.fault.kind == FOE_NONE) return kExitOk;
  Tell(image + ": " + msg::kAbnormalResult + " (" + ImageFaultText(contents.fault) + ")");
  return kExitFailed;
}

int RunVerify(const VerifyOptions& options) {
  std::string image = AbsolutePath(options.image);
  std::string password;
  // The password is read before the image is opened, so a missing image is only reported after the
  // prompt.
  if (!ReadExistingPassword(options.password, &password)) return kExitFailed;
  ImageCheck check = VerifyImage(Env::Default(), image, password);
  if (check.fault.kind != FOE_NONE) {
    // The single fault goes through the same queue and PrintFailures as job failures, so it prints
    // on standard output in the same "path: text (reason)" form.
    auto errors = std::make_shared<ErrorQueue>();
    QueueError(errors, image, check.fault.kind, ImageFaultText(check.fault));
    PrintFailures(*errors);
    return kExitFailed;
  }
  // The counts come from the check itself, since verify deciphers and walks every block.
  Say(image + ": OK (" + std::to_string(check.folders) + " folders, " + std::to_string(check.files) + " files, " +
      std::to_string(check.bytes) + " bytes)");
  return kExitOk;
}

}  // namespace

void AddBackupCommands(CLI::App& app, int* exitCode) {
  // CLI11 writes the parsed values into these structs, and the callbacks run after this function
  // has returned, so each struct is shared with its callback.
  auto backup = std::make_shared<BackupOptions>();
  CLI::App* backupCommand = app.add_subcommand("backup", "Pack files and folders into a password-protected image");
  // Required unless a subcommand runs instead, which CLI11 cannot express:
  // checked in the callback.
  backupCommand->add_option("--image", backup->image, "The image file to write (.dfi); required")->type_name("FILE");
  backupCommand->add_flag("--force", backup->force, "Replace an existing image without asking");
  AddPasswordOptions(backupCommand, &backup->password);
  // The paths are not marked required, because "backup list" and "backup verify" must parse
  // without any; the callback checks for them instead.
  backupCommand->add_option("paths", backup->paths, "Files and folders to back up; required");
  backupCommand->footer(kBackupFooter);
  // Zero or one of list and verify; zero means a plain backup.
  backupCommand->require_subcommand(0, 1);

  auto list = std::make_shared<ListOptions>();
  CLI::App* listCommand = backupCommand->add_subcommand("list", "Show the folders and files an image holds");
  listCommand->add_option("image", list->image, "The image file to read (.dfi)")->required();
  listCommand->add_flag("--json", list->json, "Print a JSON array instead of the table");
  listCommand->footer(kListFooter);
  // Each callback stores its status in *exitCode, which ParseAndRun returns once the parse
  // succeeds.
  listCommand->callback([list, exitCode] { *exitCode = RunList(*list); });

  auto verify = std::make_shared<VerifyOptions>();
  CLI::App* verifyCommand =
      backupCommand->add_subcommand("verify", "Check that every part of an image reads back and deciphers");
  verifyCommand->add_option("image", verify->image, "The image file to check (.dfi)")->required();
  AddPasswordOptions(verifyCommand, &verify->password);
  verifyCommand->footer(kVerifyFooter);
  verifyCommand->callback([verify, exitCode] { *exitCode = RunVerify(*verify); });

  // Returns at once when list or verify was chosen, so only that subcommand's callback does any
  // work.
  backupCommand->callback([backupCommand, backup, exitCode] {
    if (!backupCommand->get_subcommands().empty()) return;
    // Thrown from inside the parse as CLI11's RequiredError, so ParseAndRun handles it like any
    // other usage error and exits with status 2.
    if (backup->image.empty()) throw CLI::RequiredError("--image");
    if (backup->paths.empty()) throw CLI::RequiredError("paths");
    *exitCode = RunBackup(*backup);
  });

  auto recover = std::make_shared<RecoverOptions>();
  CLI::App* recoverCommand = app.add_subcommand("recover", "Restore an image into a folder");
  // recover has no subcommands, so CLI11 itself can enforce its required options.
  recoverCommand->add_option("--image", recover->image, "The image file to read (.dfi)")->required()->type_name("FILE");
  recoverCommand->add_option("--dest", recover->destination, "The folder to restore into")->required()->type_name("DIR");
  AddPasswordOptions(recoverCommand, &recover->password);
  // allow_extra_args(false) makes each --include take exactly one pattern; a second pattern needs
  // its own --include.
  recoverCommand
      ->add_option("--include", recover->include,
                   "Restore only what PATTERN names (a path inside the image, or a glob); may be repeated")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  recoverCommand->footer(kRecoverFooter);
  // Only runs once the parse has succeeded; a failure inside RunRecover becomes the exit status
  // instead of a usage error.
  recoverCommand->callback([recover, exitCode] { *exitCode = RunRecover(*recover); });
}

}  // namespace nv::cli
