// norvane-cli encryptor: the Encryptor page's commands on the monitored list.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "core/file_utils.h"
#include "core/messages.h"
#include "core/password_rules.h"
#include "crypt/archive.h"
#include "crypt/crypto_job.h"
#include "crypt/monitor_list.h"
#include "platform/clock.h"

namespace nv::cli {
namespace {

// Set as the footer of the group and of each subcommand through AddCommand; the manual generator
// splits it at "Exit status:" into notes and exit status, and prints it once on the group's page
// because a subcommand whose footer equals its group's is not repeated.
constexpr const char* kEncryptorFooter =
    "ID|PATH names a monitored item: a number that is a listed id, else the item's path.\n"
    "add takes a file or folder that overlaps no monitored item and is not itself an\n"
    "encrypted (.dfc) file.\n"
    "Passwords are typed on the terminal without echo (add asks twice), or read once from\n"
    "--password-stdin, --password-file or --password-command (for add that also serves as the\n"
    "confirmation); they have 6 to 16 characters and at most 16 bytes in UTF-8. After a job a\n"
    "summary line tells the files done, their size, the time and the failures; add and remove\n"
    "confirm the change of the list. The list is kept in FileArchive.dfd in the\n"
    "Norvane folder of your data folder ($XDG_DATA_HOME, else ~/.local/share); add and remove\n"
    "refuse to change it while the windowed program runs.\n"
    "Exit status: 0 when everything asked was done or there was nothing to do; 1 when an item\n"
    "or password was refused, a file failed or the run was aborted with Ctrl-C; 2 for a usage\n"
    "error.";

// Replaces the shared footer for list only, set after AddCommand, so list's own notes and exit
// status appear under it on the manual page.
constexpr const char* kListFooter =
    "On a terminal the list has a header row and shows the time each item was added in ISO 8601\n"
    "(local time with its offset from UTC). Into a pipe or file it prints the same lines without\n"
    "the header and with the time as MM-DD-YYYY HH:MM:SS, which scripts of earlier versions read;\n"
    "--json is the form meant for scripts. Every line ends in two spaces and the item's path.\n"
    "Exit status: 0 when the list was read in full (or there is none yet); 1 when it was\n"
    "damaged or unreadable, after listing what could be read.";

// One instance serves every subcommand of the group; exactly one subcommand runs per invocation,
// and each Run function reads only the fields its own options fill.
struct Options {
  // The path for add, the ID|PATH argument for encrypt, decrypt and remove; list does not read it.
  std::string target;
  PasswordSource password;
  bool decrypt = false;
  bool keepEncrypted = false;
  bool json = false;
};

// The manager with the archive loaded, and what the load found.
struct Session {
  // Members are initialised in declaration order, so manager exists before load reads the archive
  // through it; swapping the two lines would dereference an empty pointer.
  std::unique_ptr<CCoreManager> manager = MakeManager();
  ArchiveLoad load = LoadArchive(*manager);

  // How the load went is told once on standard error when the session is made, and the command
  // goes on either way.
  Session() {
    if (std::string notice = ArchiveLoadText(*manager); !notice.empty()) Tell(notice);
  }

  // The engine refuses to save over an archive it could not read in full; the
  // windowed program, which saves its own copy of the list at exit, must not
  // be running either.
  bool MayWriteArchive() const {
    // The archive check comes first, so a list that was not read in full is reported without also
    // checking for the windowed program.
    if (ArchiveSaveRefusal(*manager) != ArchiveSave::kOk) {
      Tell(msg::kArchiveLeftAsItIs);
      return false;
    }
    return CheckWindowedProgramNotRunning(*manager);
  }

  // Changes the list under the archive's lock (crypt/archive.h); false, after
  // saying why, when the change could not be made and saved. A declined
  // change is left for the caller to explain.
  bool Update(const std::function<bool(CCoreManager&)>& change, bool* declined = nullptr) const {
    // Every outcome but kDone returns false; kLocked, kUnreadable, kDamaged and kSaveFailed are
    // told here, kDeclined is not, so callers pass declined to tell it apart.
    ArchiveUpdate result = UpdateArchive(*manager, change);
    // Set before the switch, so *declined is written on every outcome, success included.
    if (declined) *declined = result == ArchiveUpdate::kDeclined;
    const std::string where = "\"" + manager->archivePath + "\"";
    switch (result) {
      case ArchiveUpdate::kDone:
        return true;
      case ArchiveUpdate::kDeclined:
        return false;
      case ArchiveUpdate::kLocked:
        Tell("Another run keeps the list of monitored items in " + where + " locked; try again later.");
        return false;
      case ArchiveUpdate::kUnreadable:
        Tell("Cannot read the list of monitored items in " + where + "; it is left as it is.");
        return false;
      case ArchiveUpdate::kDamaged:
        Tell("The list of monitored items in " + where + " is damaged; it is left as it is.");
        return false;
      // Falls out of the switch to the shared not-saved message below.
      case ArchiveUpdate::kSaveFailed:
        break;
    }
    Tell(msg::FormatText(msg::kArchiveNotSaved, {manager->archivePath}));
    return false;
  }
};

// At most ten digits keeps std::stoull from overflowing, and the check after it refuses ten-digit
// values above 4294967295; signs, spaces and the empty string are refused before the conversion,
// so stoull never sees them.
std::optional<uint32_t> ParseId(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  uint64_t value = std::stoull(text);
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> ResolveItem(CCoreManager& manager, const std::string& arg) {
  ReadAccess<ItemMap<MonitorFileInfo>> items(manager.monitorItems);
  // A listed id is tried before any path, so "3" names item 3 even when a file called 3 is in the
  // current folder; only if no item 3 exists is "3" taken as a path relative to the current
  // folder.
  if (std::optional<uint32_t> id = ParseId(arg); id && items->count(*id)) return id;
  std::string path = AbsolutePath(arg);
  // First an exact match of the absolute path string, then a match PathRelation judges to be the
  // same path though spelled differently.
  for (const auto& [id, info] : *items)
    if (info->path == path) return id;
  for (const auto& [id, info] : *items) {
    bool same = false, inside = false;
    PathRelation(manager.env(), path, info->path, &same, &inside);
    if (same) return id;
  }
  Tell("No monitored item has the id or path \"" + arg + "\".");
  return std::nullopt;
}

// How a run of the job ended.
enum class JobEnd { kDone, kNothingToDo, kFailed, kAborted };

// kNothingToDo and kNone both fall through to the "Nothing to encrypt/decrypt in" text after the
// switch.
std::string JobRefusalText(CCoreManager& manager, uint32_t id, bool encrypt, StartRefusal why) {
  const std::string path = GetMonitorItemPath(manager, id);
  const std::string verb = encrypt ? "encrypt" : "decrypt";
  switch (why) {
    case StartRefusal::kProtected:
      return "Cannot " + verb + " \"" + path + "\": it lies under a system path or Norvane path.";
    case StartRefusal::kPasswordRefused:
      return msg::kPasswordTooLong;
    case StartRefusal::kBusy:
      return "Another encryption or decryption is running.";
    case StartRefusal::kNoThread:
      return "Cannot " + verb + " \"" + path + "\": no worker thread could be started.";
    case StartRefusal::kNothingToDo:
    case StartRefusal::kNone:
      break;
  }
  return std::string(encrypt ? "Nothing to encrypt in \"" : "Nothing to decrypt in \"") + path + "\".";
}

// Runs the job to its end, printing every failure with its reason, then the summary.
JobEnd RunJob(CCoreManager& manager, uint32_t id, bool encrypt, const std::string& password) {
  auto errors = std::make_shared<ErrorQueue>();
  StartRefusal why = StartRefusal::kNone;
  // PrepareJob comes before StartCryptoJob so a Ctrl-C while the job is starting aborts it rather
  // than ending the tool.
  PrepareJob(manager.cryptoJob);
  if (!StartCryptoJob(manager, id, encrypt, password, errors, &why)) {
    Tell(JobRefusalText(manager, id, encrypt, why));
    // Nothing to do is kept apart from a refusal so callers can still exit with 0.
    return why == StartRefusal::kNothingToDo ? JobEnd::kNothingToDo : JobEnd::kFailed;
  }
  uint32_t elapsedMs = WaitForJob(manager.cryptoJob);
  size_t failures = PrintFailures(*errors);
  bool failed = failures != 0;
  // ReportJob learns of an abort from WasInterrupted, so an aborted run's summary goes to standard
  // error.
  ReportJob(encrypt ? "Encrypted" : "Decrypted", manager.cryptoJob, false, failures, WasInterrupted(), elapsedMs);
  // The items' encrypted states are refreshed after every started job, whether it finished, failed
  // or was aborted.
  RefreshEncryptedStates(manager);
  // An abort outranks failures: a run that was interrupted and also had failures returns kAborted.
  if (WasInterrupted()) return JobEnd::kAborted;
  return failed ? JobEnd::kFailed : JobEnd::kDone;
}

// What an abort of encrypt or decrypt left, for the user.
void TellAborted(const CryptoJob& job) {
  // The count comes from keptFiles; the message relies on those files having been printed among
  // the failures PrintFailures wrote in RunJob.
  if (job.keptFiles.empty())
    Tell("Aborted: the files written by this run were removed; the item is as it was.");
  else
    Tell("Aborted: " + std::to_string(job.keptFiles.size()) +
         " files written by this run could not be removed; they are listed above.");
}

bool AskItemPassword(CCoreManager& manager, uint32_t id, const PasswordSource& source, std::string* password) {
  if (!ReadExistingPassword(source, password)) return false;
  // A wrong password ends the command with exit status 1 before any job starts or the list is
  // changed.
  if (CheckItemPassword(manager, id, *password)) return true;
  Tell(msg::kIncorrectPassword);
  return false;
}

void PrintJson(const ItemMap<MonitorFileInfo>& items) {
  std::string text = "[";
  // The separator is a newline before the first object and a comma plus newline before each later
  // one; an empty map prints "[]", otherwise the closing bracket stands on its own line.
  const char* separator = "\n";
  for (const auto& [id, info] : items) {
    std::string added = IsoLocalTime(info->addedTime);
    text += separator;
    // encrypted is false for every folder whatever its stored flag, and added is null when
    // IsoLocalTime returns "" for an out-of-range date.
    text += "  {\"id\": " + std::to_string(id) + ", \"path\": " + JsonString(info->path) +
            ", \"folder\": " + (info->isFolder ? "true" : "false") +
            ", \"encrypted\": " + (!info->isFolder && info->encrypted ? "true" : "false") +
            ", \"status\": " + JsonString(MonitorStatusText(*info)) +
            ", \"added\": " + (added.empty() ? "null" : JsonString(added)) + "}";
    separator = ",\n";
  }
  text += items.empty() ? "]" : "\n]";
  std::printf("%s\n", text.c_str());
}

// On a terminal: a header row and ISO 8601 times. Elsewhere the lines of
// earlier versions, which scripts may parse.
void PrintTable(const ItemMap<MonitorFileInfo>& items) {
  // Into a pipe or file: no header and MM-DD-YYYY times, the line form older scripts parse, so
  // this layout has to stay as it is.
  if (!::isatty(STDOUT_FILENO)) {
    for (const auto& [id, info] : items)
      std::printf("%u  %-9s  %s  %s\n", id, MonitorStatusText(*info), FormatMonitorTime(info->addedTime).c_str(),
                  info->path.c_str());
    return;
  }
  // The id column is as wide as the longest id but at least 2, the width of "ID"; ids 7 and 123
  // give 3.
  int idWidth = 2;
  for (const auto& entry : items) idWidth = std::max(idWidth, static_cast<int>(std::to_string(entry.first).size()));
  // 25 is the length of an ISO time with offset such as 2024-05-01T14:03:09+02:00, so the ADDED
  // column lines up.
  std::printf("%-*s  %-9s  %-25s  %s\n", idWidth, "ID", "STATUS", "ADDED", "PATH");
  for (const auto& [id, info] : items) {
    std::string added = IsoLocalTime(info->addedTime);
    std::printf("%-*u  %-9s  %-25s  %s\n", idWidth, id, MonitorStatusText(*info), added.empty() ? "-" : added.c_str(),
                info->path.c_str());
  }
}

int RunList(const Options& options) {
  Session session;
  CCoreManager& manager = *session.manager;
  // The encrypted states are refreshed first, before the read access for listing is taken.
  RefreshEncryptedStates(manager);
  {
    ReadAccess<ItemMap<MonitorFileInfo>> items(manager.monitorItems);
    if (options.json)
      PrintJson(*items);
    else
      PrintTable(*items);
  }
  std::fflush(stdout);
  // No archive yet counts as read in full, with an empty listing and exit status 0; a partial read
  // still lists what was loaded but exits 1.
  bool readInFull = session.load == ArchiveLoad::kComplete || session.load == ArchiveLoad::kNoArchive;
  return readInFull ? kExitOk : kExitFailed;
}

// Tells why the path may not be monitored.
void TellRefused(CCoreManager& manager, MonitorCandidate result, const std::string& path) {
  uint32_t attributes = 0;
  // If the attributes cannot be read, the path is described as a file.
  bool folder = manager.env()->GetAttributes(path, &attributes) && (attributes & kAttrDirectory);
  Tell(MonitorCandidateText(result, path, folder));
}

// Checks the path as the Encryptor page does; false after telling why it is refused.
bool MayMonitor(CCoreManager& manager, const std::string& path) {
  MonitorCandidate result = CheckMonitorCandidate(manager, path);
  if (result != MonitorCandidate::kAccepted) TellRefused(manager, result, path);
  return result == MonitorCandidate::kAccepted;
}

int RunAdd(const Options& options) {
  std::string path = AbsolutePath(options.target);
  Session session;
  CCoreManager& manager = *session.manager;
  // Path and archive checks come before the password is asked, so a refused item or a running
  // windowed program never makes the user type it.
  if (!MayMonitor(manager, path) || !session.MayWriteArchive()) return kExitFailed;
  std::string password;
  if (!ReadNewPassword(options.password, &password)) return kExitFailed;
  // Another run may have changed the list since it was read: the check is
  // made again under the lock, on the list as it is now.
  MonitorCandidate meanwhile = MonitorCandidate::kAccepted;
  AddRefusal refusal = AddRefusal::kNone;
  std::optional<uint32_t> id;
  bool declined = false;
  bool added = session.Update(
      [&](CCoreManager& current) {
        meanwhile = CheckMonitorCandidate(current, path);
        // The id set here decides whether the change is kept; refusal tells why InsertMonitorItem
        // gave none.
        if (meanwhile == MonitorCandidate::kAccepted) id = InsertMonitorItem(current, path, password, &refusal);
        return id.has_value();
      },
      &declined);
  // A decline has two causes: the path check failed against the list as it is now, or the insert
  // refused because the password or the path was too long.
  if (declined && meanwhile != MonitorCandidate::kAccepted) TellRefused(manager, meanwhile, path);
  if (declined && meanwhile == MonitorCandidate::kAccepted)
    Tell(refusal == AddRefusal::kPasswordTooLong ? msg::kPasswordTooLong : msg::kPathTooLongToMonitor);
  // The files are encrypted only once the list with the new item is safe on disk.
  if (!added) return kExitFailed;

  // As in encrypt, no password is passed for encryption; the item was inserted with the password
  // read above.
  JobEnd end = RunJob(manager, *id, true, "");
  // An aborted add takes the item out again unless some of its files stay encrypted.
  bool keptAfterAbort = false;
  // The change always returns true, so the list is saved after every job; the item is found by
  // path since its id may differ from the first update, and after a run that was not aborted only
  // the refreshed states change.
  bool saved = session.Update([&](CCoreManager& current) {
    RefreshEncryptedStates(current);
    std::optional<uint32_t> item = FindMonitorItem(current, path);
    if (end == JobEnd::kAborted && item) {
      keptAfterAbort = HasEncryptedFiles(current, *item);
      if (!keptAfterAbort) EraseMonitorItem(current, *item);
    }
    return true;
  });
  if (end == JobEnd::kAborted) {
    if (!saved)
      Tell("Aborted: the item could not be taken out of the list again.");
    else if (keptAfterAbort)
      Tell("Aborted: some files of the item are still encrypted, so the item stays in the list.");
    else
      Tell("Aborted: nothing was encrypted and the item was not added.");
  }
  // A failed job leaves the item in the list, but no confirmation is printed and the exit status
  // is 1.
  if (saved && (end == JobEnd::kDone || end == JobEnd::kNothingToDo))
    Say("Added \"" + path + "\" to the monitored items.");
  return saved && (end == JobEnd::kDone || end == JobEnd::kNothingToDo) ? kExitOk : kExitFailed;
}

int RunEncrypt(const Options& options, bool encrypt) {
  Session session;
  CCoreManager& manager = *session.manager;
  std::optional<uint32_t> id = ResolveItem(manager, options.target);
  if (!id) return kExitFailed;
  std::string password;
  // Only decrypt asks for and checks a password; encrypt uses the one stored with the item.
  if (!encrypt && !AskItemPassword(manager, *id, options.password, &password)) return kExitFailed;
  JobEnd end = RunJob(manager, *id, encrypt, password);
  if (end == JobEnd::kAborted) TellAborted(manager.cryptoJob);
  return end == JobEnd::kDone || end == JobEnd::kNothingToDo ? kExitOk : kExitFailed;
}

int RunRemove(const Options& options) {
  Session session;
  CCoreManager& manager = *session.manager;
  std::optional<uint32_t> id = ResolveItem(manager, options.target);
  // The write checks come before the password is asked, so a remove that could not be saved asks
  // for nothing.
  if (!id || !session.MayWriteArchive()) return kExitFailed;
  std::string password;
  if (!AskItemPassword(manager, *id, options.password, &password)) return kExitFailed;
  if (HasEncryptedFiles(manager, *id)) {
    // --decrypt and --keep-encrypted exclude each other, so at most one is set; only when neither
    // is given is the user asked.
    Answer answer = options.decrypt         ? Answer::kYes
                    : options.keepEncrypted ? Answer::kNo
                                            : AskYesNoCancel(msg::kDecryptQuestion);
    if (answer == Answer::kCancel) {
      Tell("Nothing was removed.");
      return kExitFailed;
    }
    if (answer == Answer::kYes) {
      JobEnd end = RunJob(manager, *id, false, password);
      if (end == JobEnd::kAborted) TellAborted(manager.cryptoJob);
      // A decryption with nothing to do counts as done, and the removal goes on.
      if (end == JobEnd::kFailed || end == JobEnd::kAborted) {
        Tell("The item was kept because some of its files are still encrypted; use --keep-encrypted "
             "to remove it anyway.");
        return kExitFailed;
      }
    }
  }
  // By path: the ids of the list as it is now may differ from the ones read at the start.
  const std::string path = GetMonitorItemPath(manager, *id);
  // Declined: another run removed it meanwhile, which is what was asked.
  bool declined = false;
  bool removed = session.Update(
      [&path](CCoreManager& current) {
        std::optional<uint32_t> item = FindMonitorItem(current, path);
        return item && EraseMonitorItem(current, *item);
      },
      &declined);
  // A declined removal means the item is already gone, so it is confirmed and exits 0 like a
  // removal.
  if (!removed && !declined) return kExitFailed;
  Say("Removed \"" + path + "\" from the monitored items.");
  return kExitOk;
}

// withPassword adds the three password options that fill options->password; list and encrypt pass
// false because they never read a password.
CLI::App* AddCommand(CLI::App* group, const char* name, const char* description,
                     const std::shared_ptr<Options>& options, bool withPassword) {
  CLI::App* command = group->add_subcommand(name, description);
  if (withPassword) AddPasswordOptions(command, &options->password);
  command->footer(kEncryptorFooter);
  return command;
}

}  // namespace

void AddEncryptorCommands(CLI::App& app, int* exitCode) {
  // The callbacks hold the shared_ptr, so the options outlive this function and stay valid while
  // the app parses and runs the chosen callback.
  auto options = std::make_shared<Options>();
  CLI::App* group = app.add_subcommand("encryptor", "Keep files and folders encrypted, each with its own password");
  // Exactly one subcommand must follow encryptor.
  group->require_subcommand(1);
  group->footer(kEncryptorFooter);

  CLI::App* list = AddCommand(group, "list", "List the monitored items: id, status, time added, path", options, false);
  list->add_flag("--json", options->json,
                 "Print a JSON array instead, one object per item: id (number), path, folder and encrypted "
                 "(true or false), status (the table's text) and added (ISO 8601 local time with offset, or "
                 "null)");
  list->footer(kListFooter);
  list->callback([options, exitCode] { *exitCode = RunList(*options); });

  CLI::App* add = AddCommand(group, "add", "Monitor a file or folder under a new password and encrypt it",
                             options, true);
  add->add_option("path", options->target, "The file or folder")->required();
  add->callback([options, exitCode] { *exitCode = RunAdd(*options); });

  CLI::App* encrypt =
      AddCommand(group, "encrypt", "Encrypt a monitored item with its stored password", options, false);
  encrypt->add_option("item", options->target, "ID|PATH of the item")->required();
  encrypt->callback([options, exitCode] { *exitCode = RunEncrypt(*options, true); });

  CLI::App* decrypt = AddCommand(group, "decrypt", "Decrypt a monitored item", options, true);
  decrypt->add_option("item", options->target, "ID|PATH of the item")->required();
  decrypt->callback([options, exitCode] { *exitCode = RunEncrypt(*options, false); });

  CLI::App* remove = AddCommand(group, "remove", "Stop monitoring an item", options, true);
  remove->add_option("item", options->target, "ID|PATH of the item")->required();
  // The flag is kept so --keep-encrypted can exclude it; giving both is a usage error.
  CLI::Option* decryptFlag =
      remove->add_flag("--decrypt", options->decrypt, "Decrypt its encrypted files first, without asking");
  remove->add_flag("--keep-encrypted", options->keepEncrypted, "Leave its encrypted files as they are, without asking")
      ->excludes(decryptFlag);
  remove->callback([options, exitCode] { *exitCode = RunRemove(*options); });
}

}  // namespace nv::cli
