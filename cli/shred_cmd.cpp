// norvane-cli shred and methods.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/job.h"
#include "core/jobs.h"
#include "core/messages.h"
#include "platform/env.h"
#include "shred/shred_job.h"
#include "shred/storage_notice.h"

namespace nv::cli {
namespace {

// Shown when no --yes was given and there is no terminal to ask on; the run then stops with exit
// status 1 before anything is shredded.
constexpr const char* kNoTerminalText =
    "No terminal to ask for confirmation; nothing was shredded. Use --yes to shred without asking.";

constexpr const char* kShredFooter =
    "Paths that do not exist are skipped. Refused: the system folders (/usr, /etc, /var, ...), /opt,\n"
    "the program's own folder, and anything under /home, /root or your home folder outside your\n"
    "Desktop and Documents folders. Without --yes the question is asked on the terminal, after a line\n"
    "that says what will be destroyed: the number of files and folders, their size and the erase\n"
    "method (links and special files are removed as entries and not counted). Answering No shreds\n"
    "nothing, and so does having no terminal to ask on. Before that, also with --yes or -q, a path on an\n"
    "SSD or on a copy-on-write, log-structured or overlay file system (btrfs, ZFS, F2FS, ...) brings one\n"
    "warning on standard error: overwriting in place may leave copies there. Ctrl-C aborts after the pass under way:\n"
    "the file being shredded stays, overwritten by the passes done, and what was not reached is\n"
    "untouched. Failures are listed as 'PATH: Abnormal operation result (REASON)' on standard output;\n"
    "the summary line follows.\n"
    "Exit status: 0 when everything chosen was shredded or the answer was No; 1 when a path was\n"
    "refused or too long, nothing was left to shred, there was no terminal to confirm on, a file\n"
    "failed or the run was aborted with Ctrl-C; 2 for a usage error.";

// What an aborted run leaves behind, in a sentence.
std::string AbortText(const ShredJob& job) {
  // An empty partialFile means no file was left part-way, so only the untouched rest is mentioned.
  if (job.partialFile.empty()) return "Aborted: what was not shredded is untouched.";
  // For a method of 3 passes stopped after 1, this reads "(1 of 3 passes)"; the plural follows the
  // method's total count, not the passes done.
  return "Aborted: \"" + job.partialFile + "\" was left in place partly overwritten (" +
         std::to_string(job.partialPasses) + " of " + std::to_string(ShredPassCount(job.method)) +
         (ShredPassCount(job.method) == 1 ? " pass" : " passes") + "); what had not been reached is untouched.";
}

// "Use ... (3 passes)", as 'methods' lists it.
std::string MethodText(uint32_t method) {
  uint32_t passes = ShredPassCount(method);
  // A one-pass method gives "(1 pass)", a three-pass one "(3 passes)".
  return GetShredMethodText(method) + " (" + std::to_string(passes) + (passes == 1 ? " pass)" : " passes)");
}

// What the question says will be destroyed.
std::string TargetsText(const ShredTargets& targets, uint32_t method) {
  // With 1 file and 2 folders this begins "This destroys 1 file and 2 folders, " and then gives
  // the size and method.
  return "This destroys " + std::to_string(targets.files) + (targets.files == 1 ? " file and " : " files and ") +
         std::to_string(targets.folders) + (targets.folders == 1 ? " folder" : " folders") + ", " +
         SizeText(targets.bytes) + " in all, with the erase method \"" + MethodText(method) + "\".";
}

// Why a run did not start, in a sentence.
std::string RefusalText(StartRefusal why) {
  // Any other refusal, kNone included, gets the general sentence.
  switch (why) {
    case StartRefusal::kProtected: return msg::kProtectedItems;
    case StartRefusal::kBusy: return "The shred job is already running.";
    default: return "The shred job could not be started.";
  }
}

struct ShredOptions {
  // Stays at this value when --method is not given.
  uint32_t method = SHRED_GUTMANN;
  bool yes = false;
  std::vector<std::string> paths;
};

int RunShred(const ShredOptions& options) {
  std::vector<std::string> paths;
  bool anyFailed = false;
  // A path that is too long is reported and left out, but the others still go ahead; anyFailed
  // then makes the exit status 1.
  for (const std::string& arg : options.paths) {
    std::string path = AbsolutePath(arg);
    if (PathFits(path)) {
      paths.push_back(path);
    } else {
      Tell(path + ": the path is too long");
      anyFailed = true;
    }
  }
  std::unique_ptr<CCoreManager> manager = MakeManager();
  std::vector<uint32_t> added;
  std::vector<std::string> overlapping, refused;
  manager->AddShredItems(paths, &added, &overlapping, &refused);
  // Refused paths are reported once, together; the run goes on with the rest but ends with status
  // 1.
  if (!refused.empty()) {
    Tell(msg::kProtectedItems);
    anyFailed = true;
  }
  // This check comes before the terminal check and the storage warning, so an empty run prints
  // only this line.
  if (added.empty()) {
    Tell("Nothing to shred.");
    return kExitFailed;
  }
  // Checked before the warning and the question, since AskYesNo would have nowhere to ask.
  if (!options.yes && !HaveTerminal()) {
    Tell(kNoTerminalText);
    return kExitFailed;
  }
  // A warning, not an error, yet shown under -q too: it changes what the user
  // may count on being gone. Standard error keeps it out of piped output.
  if (const std::string notice = ShredStorageNotice(*manager, added); !notice.empty()) Tell(notice);
  // The targets are counted only when asking; with --yes this walk is skipped.
  if (!options.yes &&
      !AskYesNo(TargetsText(CountShredTargets(manager->env(), manager->GetShredPaths(added)), options.method) +
                "\n" + msg::kShredQuestion)) {
    Tell("Nothing was shredded.");
    // A No answer still fails when an earlier path was refused or too long.
    return anyFailed ? kExitFailed : kExitOk;
  }
  auto errors = std::make_shared<ErrorQueue>();
  StartRefusal why = StartRefusal::kNone;
  // A reference into the manager, so what the run leaves in it is what WaitForJob, ReportJob and
  // AbortText read.
  ShredJob& job = manager->shredJob;
  PrepareJob(job);
  if (!StartShred(*manager, added, options.method, errors, &why)) {
    Tell(RefusalText(why));
    return kExitFailed;
  }
  uint32_t elapsedMs = WaitForJob(job);
  // Failures are printed before the summary line, the order the footer promises.
  size_t failures = PrintFailures(*errors);
  if (failures > 0) anyFailed = true;
  ReportJob("Shredded", job, true, failures, WasInterrupted(), elapsedMs);
  // The abort sentence follows the summary and always makes the exit status 1.
  if (WasInterrupted()) {
    Tell(AbortText(job));
    anyFailed = true;
  }
  return anyFailed ? kExitFailed : kExitOk;
}

}  // namespace

void AddShredCommands(CLI::App& app, int* exitCode) {
  auto options = std::make_shared<ShredOptions>();
  CLI::App* shred = app.add_subcommand("shred", "Overwrite, rename and delete files and folder trees");
  // The range matches the codes 'methods' lists, so only those codes reach the shred run.
  shred->add_option("--method", options->method, "Erase method code 0-7 (see 'methods'); default 0")
      ->check(CLI::Range(0u, kShredMethodCount - 1))
      ->type_name("CODE");
  shred->add_flag("-y,--yes", options->yes, "Do not ask for confirmation");
  shred->add_option("paths", options->paths, "Files and folders to shred")->required();
  shred->footer(kShredFooter);
  // The options are shared with the callback so they outlive this function; CLI11 fills them while
  // parsing, before the callback runs.
  shred->callback([options, exitCode] { *exitCode = RunShred(*options); });

  CLI::App* methods = app.add_subcommand("methods", "List the erase methods and their codes");
  methods->footer("Prints one line per method: its code for 'shred --method', its name and its number of\n"
                  "passes. Exit status: 0.");
  methods->callback([exitCode] {
    // Codes run from 0 to kShredMethodCount - 1, the same range --method accepts.
    for (uint32_t code = 0; code < kShredMethodCount; ++code) std::printf("%u  %s\n", code, MethodText(code).c_str());
    *exitCode = kExitOk;
  });
}

}  // namespace nv::cli
