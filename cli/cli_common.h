// What every command of norvane-cli shares: paths from the command line,
// questions and passwords on the terminal, and running a job to its end with
// a progress line and Ctrl-C as abort.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/core_manager.h"
#include "core/job.h"
#include "core/records.h"

namespace CLI {
class App;
}

namespace nv::cli {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// A manager on the real file system, initialised (folders created).
std::unique_ptr<CCoreManager> MakeManager();

// An absolute, lexically normal path without a trailing '/' (except "/").
std::string AbsolutePath(const std::string& arg);

// Prints a message of the system on standard error, one line.
void Tell(const std::string& message);

// How much the tool says besides errors, set once from -q / -v.
enum class Verbosity { kQuiet, kNormal, kVerbose };
void SetVerbosity(Verbosity level);
Verbosity GetVerbosity();
// Prints one line on standard output unless -q was given: confirmations,
// summaries and notices that are not errors.
void Say(const std::string& line);

// True when there is a terminal to ask questions on.
bool HaveTerminal();

// Asks on the terminal; without one (or on end of input) the answer is No.
bool AskYesNo(const std::string& question);
enum class Answer { kYes, kNo, kCancel };
Answer AskYesNoCancel(const std::string& question);

// Where a command takes its password from: typed on the terminal (when no
// other source is given), one line of standard input, the first line of a
// file, or the first line a shell command prints.
struct PasswordSource {
  bool fromStdin = false;
  std::string file;
  std::string command;

  bool FromTerminal() const { return !fromStdin && file.empty() && command.empty(); }
};

// Adds --password-stdin, --password-file FILE and --password-command CMD to
// command, filling *source; giving more than one is a usage error. Every
// command that takes a password calls this, so they all offer the same.
void AddPasswordOptions(CLI::App* command, PasswordSource* source);

// Reads a password for a new secret. On the terminal the rules are stated
// first, a rule the first entry breaks is told before the confirmation is
// asked, and the password is then typed again; any other source gives it once,
// which also serves as the confirmation. Applies the password rules; on
// refusal, or when the source cannot be read, prints why and returns false.
bool ReadNewPassword(const PasswordSource& source, std::string* out);
// Reads a password for an existing secret (asked once) and applies the rules
// that need no confirmation.
bool ReadExistingPassword(const PasswordSource& source, std::string* out);

// From now until WaitForJob returns, Ctrl-C aborts the job instead of ending
// the tool. Called right before a job starts, so a Ctrl-C that comes while
// the job is starting aborts it too.
void CatchInterrupts();

// Called right before a job starts, instead of CatchInterrupts: with -v it also
// asks the job for the items it finishes, which WaitForJob then lists.
void PrepareJob(JobStatus& job);

// Waits until the job is stopped. While standard error is a terminal, shows a
// progress line (percentage, current file, elapsed and remaining time, paused
// time left out as in the progress dialog). With -v (PrepareJob) prints each
// finished file's path as it comes, and each folder's with a trailing '/'.
// Ctrl-C sets the job's command to abort (CatchInterrupts, if not called
// before). Returns the time the job took, in ms.
uint32_t WaitForJob(JobStatus& job);

// The line that ends every job: "VERB N files, N folders, SIZE in HH:MM:SS; N
// failures." (folders left out when withFolders is false, for jobs that do
// nothing to folders). After a clean run it goes to standard output (quiet
// with -q); after failures or an abort to standard error, so a script that
// reads standard output sees only the failure lines and -q keeps it.
void ReportJob(const std::string& verb, const JobStatus& job, bool withFolders, size_t failures, bool aborted,
               uint32_t elapsedMs);

// "512 bytes", "1.5 KiB", "3.2 MiB", ...
std::string SizeText(uint64_t bytes);

// Prints every queued failure as "PATH: Abnormal operation result (REASON)"
// on standard output; returns how many there were.
size_t PrintFailures(ErrorQueue& errors);

// True after Ctrl-C was pressed since the last CatchInterrupts.
bool WasInterrupted();

// Refuses with a message when the windowed program is running, since it keeps
// the lists in memory and would overwrite what this tool saves.
bool CheckWindowedProgramNotRunning(const CCoreManager& manager);

// The local time of an OLE date in ISO 8601 with its offset from UTC
// ("2024-05-01T14:03:09+02:00"); "" when the date is out of range.
std::string IsoLocalTime(double oleDate);

}  // namespace nv::cli
