/*
 * Shared terminal and job plumbing for the commands. Output goes through Tell (standard error,
 * always) and Say (standard output, silenced by -q). Questions and hidden password entry use the
 * controlling terminal, and a password can also come from a file, a shell command or standard
 * input. A command calls PrepareJob, starts its job and then WaitForJob. WaitForJob keeps a SIGINT
 * handler in place, polls the job state, draws the progress line, asks the job to stop on Ctrl-C
 * and finally puts the earlier handler back. The state shared across calls is the interrupt flag
 * and the verbosity that -q and -v set during the parse.
 */
#include "cli/cli_common.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "core/messages.h"
#include "core/password_rules.h"
#include "core/progress_math.h"
#include "platform/clock.h"
#include "platform/instance.h"

namespace nv::cli {
namespace {

// Set only by OnInterrupt and cleared when catching starts; it is atomic because the signal
// handler writes it while the wait loop reads it.
std::atomic<bool> g_interrupted{false};
// Changed only through SetVerbosity, which the -q and -v flag callbacks call while the command
// line is parsed, before any command runs.
Verbosity g_verbosity = Verbosity::kNormal;

void OnInterrupt(int) { g_interrupted = true; }

// What Ctrl-C did before CatchInterrupts, put back when WaitForJob returns.
bool g_catching = false;
struct sigaction g_previousInterrupt {};

// Reads a line from the controlling terminal, or from standard input when
// there is none. False at end of input.
bool ReadLine(bool echo, std::string* line) {
  // /dev/tty is tried first, so a question or password prompt still reaches the user when standard
  // input is a pipe carrying other data.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  bool ownFd = fd >= 0;
  if (!ownFd) fd = STDIN_FILENO;
  termios saved{};
  bool restore = false;
  // Echo is turned off only when the descriptor is a terminal whose settings could be read;
  // restore records whether the change took, so settings are never put back that were never
  // changed.
  if (!echo && ::isatty(fd) && ::tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards anything typed ahead before the prompt appeared, so it cannot end up
    // in the password.
    restore = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  line->clear();
  bool got = false;
  char c;
  // One byte per read, so nothing past the newline is taken from a standard input that later reads
  // still need.
  while (::read(fd, &c, 1) == 1) {
    got = true;
    if (c == '\n') break;
    line->push_back(c);
  }
  if (restore) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    // The Enter key was not echoed, so a newline is printed here to put the next output on a line
    // of its own.
    std::fputs("\n", stderr);
  }
  if (ownFd) ::close(fd);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  // got is true once any byte has been read, so an empty line counts as input; only end of input
  // with nothing read gives false.
  return got;
}

std::string Ask(const std::string& question, const char* choices) {
  // Without a terminal the answer is empty, which AskYesNo takes as no and AskYesNoCancel takes as
  // cancel.
  if (!HaveTerminal()) return "";
  std::fprintf(stderr, "%s %s ", question.c_str(), choices);
  std::fflush(stderr);
  std::string answer;
  if (!ReadLine(true, &answer)) return "";
  // Lowercased so that "Y", "Yes" and "YES" match the same checks as "y" and "yes".
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer;
}

int TerminalWidth() {
  winsize size{};
  // A failed query, for example when standard error is not a terminal, and any width of 20 columns
  // or less both fall back to 80.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
  return 80;
}

// Clears the progress line, so that a line printed next starts on its own.
void ClearProgressLine() {
  // "\r" returns to column 0 and ESC [K erases to the end of the line, which wipes the progress
  // line in place.
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

// The first line of text, without its line break ("\n" or "\r\n").
std::string FirstLine(const std::string& text) {
  // With no '\n' in the text, find gives npos and substr keeps the whole text, so a file without a
  // final line break still yields its password.
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A password file holds a line, not a document; what lies past this many
// bytes is never read.
constexpr size_t kMaxPasswordFileRead = 4096;

bool ReadPasswordFile(const std::string& path, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  int error = fd < 0 ? errno : 0;
  // Stops at the first newline, at end of file or once the text reaches the limit. The check comes
  // before each 256-byte read, so the kept text can pass the limit by under 256 bytes.
  while (fd >= 0 && text.find('\n') == std::string::npos && text.size() < kMaxPasswordFileRead) {
    char buffer[256];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried rather than taken as end of file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  if (fd >= 0) ::close(fd);
  // error is set by a failed open or by a failed read; after a read error, whatever was read
  // before it is thrown away.
  if (error != 0) {
    Tell("Cannot read the password file \"" + path + "\": " + std::strerror(error) + ".");
    return false;
  }
  *out = FirstLine(text);
  return true;
}

bool ReadPasswordCommand(const std::string& command, std::string* out) {
  std::fflush(nullptr);  // the command's output must not mix with ours still buffered
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    Tell("Cannot run the password command \"" + command + "\": " + std::strerror(errno) + ".");
    return false;
  }
  // Read to the end, so the command is never stopped by a closed pipe.
  std::string text;
  char buffer[256];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
    if (text.size() < kMaxPasswordFileRead) text.append(buffer, got);
  int status = ::pclose(pipe);
  // -1 means the wait for the child failed, which is a different case from the command exiting
  // with a non-zero status.
  if (status == -1) {
    Tell("Cannot run the password command \"" + command + "\": " + std::strerror(errno) + ".");
    return false;
  }
  if (WIFSIGNALED(status)) {
    Tell("The password command \"" + command + "\" was ended by signal " + std::to_string(WTERMSIG(status)) + ".");
    return false;
  }
  if (WEXITSTATUS(status) != 0) {
    Tell("The password command \"" + command + "\" failed with exit status " +
         std::to_string(WEXITSTATUS(status)) + ".");
    return false;
  }
  *out = FirstLine(text);
  return true;
}

// Reads the password from the source the options name, or from the terminal
// without echo after prompt; false after telling why nothing could be read.
bool ReadPassword(const std::string& prompt, const PasswordSource& source, std::string* out) {
  // The sources are tried in this order. AddPasswordOptions makes them exclusive, so at most one
  // is set; with none set, the password is asked on the terminal.
  if (!source.file.empty()) return ReadPasswordFile(source.file, out);
  if (!source.command.empty()) return ReadPasswordCommand(source.command, out);
  if (source.fromStdin) {
    // getline drops the '\n', but a CRLF line still ends in '\r', which is removed here.
    if (!std::getline(std::cin, *out)) return false;
    if (!out->empty() && out->back() == '\r') out->pop_back();
    return true;
  }
  if (!HaveTerminal()) {
    Tell("No terminal to ask the password on; use --password-stdin.");
    return false;
  }
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  return ReadLine(false, out);
}

// True when the rules accept the entry; else tells the rule's message.
bool Accepted(const std::string& refusal) {
  if (!refusal.empty()) Tell(refusal);
  return refusal.empty();
}

void ListDoneItems(JobStatus& job, bool clearProgress) {
  // doneItems is null unless -v was given, because PrepareJob creates the queue only in verbose
  // mode.
  if (!job.doneItems) return;
  std::vector<DoneItem> items = DrainDoneItems(*job.doneItems);
  if (items.empty()) return;
  // The progress line is cleared first, so each listed path starts at column 0 instead of after
  // the progress text.
  if (clearProgress) ClearProgressLine();
  for (const DoneItem& item : items) Say(item.folder ? item.path + "/" : item.path);
}

std::string CountText(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void ShowProgressLine(double percent, const ElapsedClock& clock, const std::string& file) {
  char head[96];
  std::snprintf(head, sizeof head, "%5.1f%%  %s elapsed  %s left  ", percent,
                FormatDuration(clock.elapsedMs()).c_str(), FormatDuration(clock.remainingMs(percent)).c_str());
  std::string line = head;
  // One column is kept free, so the line stays short of the last column of the terminal.
  size_t room = static_cast<size_t>(TerminalWidth() - 1);
  std::string name = file;
  if (line.size() + name.size() > room) {
    // Keeps the end of the name. Example: width 80 gives room 79; with a head of 40 characters,
    // keep is 36, so the name becomes "..." plus its last 36 characters. When the head alone fills
    // the room, only "..." is shown.
    size_t keep = room > line.size() + 3 ? room - line.size() - 3 : 0;
    name = "..." + name.substr(name.size() - std::min(keep, name.size()));
  }
  line += name;
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

}  // namespace

bool HaveTerminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  // Without /dev/tty, a terminal on standard input still counts as one.
  return ::isatty(STDIN_FILENO);
}

std::unique_ptr<CCoreManager> MakeManager() {
  auto manager = std::make_unique<CCoreManager>(Env::Default(), GetSpecialFolders());
  // Init runs before the manager is handed out, so every caller gets a manager that is ready to
  // use.
  manager->Init();
  return manager;
}

std::string AbsolutePath(const std::string& arg) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(arg, ec);
  // When std::filesystem::absolute fails, the argument is kept as given and only normalised.
  if (ec) path = arg;
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void Tell(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

void SetVerbosity(Verbosity level) { g_verbosity = level; }

Verbosity GetVerbosity() { return g_verbosity; }

void Say(const std::string& line) {
  // -q silences only Say; errors and refusals still reach standard error through Tell.
  if (g_verbosity == Verbosity::kQuiet) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool AskYesNo(const std::string& question) {
  std::string answer = Ask(question, "[y/N]");
  return answer == "y" || answer == "yes";
}

Answer AskYesNoCancel(const std::string& question) {
  std::string answer = Ask(question, "[y/n/C]");
  if (answer == "y" || answer == "yes") return Answer::kYes;
  if (answer == "n" || answer == "no") return Answer::kNo;
  return Answer::kCancel;
}

void AddPasswordOptions(CLI::App* command, PasswordSource* source) {
  CLI::Option* fromStdin =
      command->add_flag("--password-stdin", source->fromStdin, "Read the password as one line of standard input");
  CLI::Option* file = command
                          ->add_option("--password-file", source->file,
                                       "Read the password from the first line of FILE (its line break left out)")
                          ->type_name("FILE");
  CLI::Option* run = command
                         ->add_option("--password-command", source->command,
                                      "Run CMD with /bin/sh -c and take the first line it prints as the password; "
                                      "a CMD that cannot run or exits non-zero stops the command")
                         ->type_name("CMD");
  // The three sources exclude one another pairwise, so CLI11 rejects any two given together as a
  // usage error.
  fromStdin->excludes(file)->excludes(run);
  file->excludes(run);
}

bool ReadNewPassword(const PasswordSource& source, std::string* out) {
  // A password from a file, a command or standard input is read once and checked with itself as
  // the confirmation, because asking again there would read a second line.
  if (!source.FromTerminal()) return ReadPassword("", source, out) && Accepted(CheckPasswordEntry(*out, true, *out));
  if (HaveTerminal()) std::fprintf(stderr, "%s\n", PasswordRulesText().c_str());
  // The first entry is checked without a confirmation, so a broken rule is told before the user is
  // asked to type the password a second time.
  if (!ReadPassword("Password: ", source, out) || !Accepted(CheckPasswordEntry(*out, false, ""))) return false;
  std::string confirmation;
  return ReadPassword("Confirm: ", source, &confirmation) &&
         Accepted(CheckPasswordEntry(*out, true, confirmation));
}

bool ReadExistingPassword(const PasswordSource& source, std::string* out) {
  return ReadPassword("Password: ", source, out) && Accepted(CheckPasswordEntry(*out, false, ""));
}

void CatchInterrupts() {
  // PrepareJob and WaitForJob both call this. Returning here on the second call keeps
  // g_previousInterrupt from being overwritten with this file's own handler, which would stop
  // WaitForJob from putting the old one back.
  if (g_catching) return;
  // The flag is cleared for each new job, so a Ctrl-C from an earlier job cannot abort this one.
  g_interrupted = false;
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &g_previousInterrupt);
  g_catching = true;
}

void PrepareJob(JobStatus& job) {
  // Done items are queued only for -v, since only ListDoneItems in verbose mode prints them.
  job.doneItems = g_verbosity == Verbosity::kVerbose ? std::make_shared<DoneQueue>() : nullptr;
  CatchInterrupts();
}

uint32_t WaitForJob(JobStatus& job) {
  CatchInterrupts();
  // The progress line is drawn only when standard error is a terminal and -q was not given, so a
  // log or redirected output gets no control sequences.
  bool showProgress = g_verbosity != Verbosity::kQuiet && ::isatty(STDERR_FILENO);
  bool told = false;
  ElapsedClock clock;
  auto last = std::chrono::steady_clock::now();
  while (job.state != JOB_STOPPED) {
    // The stop is asked for once; after that the loop keeps waiting until the worker itself
    // reaches JOB_STOPPED.
    if (g_interrupted && !told) {
      job.command = JOB_STOPPED;
      if (showProgress) std::fputs("\r\033[K", stderr);
      Tell("Aborting...");
      told = true;
    }
    // Short naps, so the command ends as soon as the job does; the progress
    // line is redrawn every 50 ms.
    for (int nap = 0; nap < 10 && job.state != JOB_STOPPED && !(g_interrupted && !told); ++nap) SleepMs(5);
    auto now = std::chrono::steady_clock::now();
    // The clock is advanced by the time measured since the last pass, not by the nominal 50 ms,
    // because the naps can end early.
    clock.Advance(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()),
                  job.state);
    last = now;
    // After an abort the progress line is no longer drawn, so "Aborting..." stays the last line on
    // the screen.
    ListDoneItems(job, showProgress && !told);
    if (showProgress && !told) ShowProgressLine(job.totalPercent, clock, GetCurrentFile(job));
  }
  // The worker is joined before the final drain, so items it finished during the last nap are
  // still listed.
  JoinWorker(job);
  if (showProgress && !told) ClearProgressLine();
  ListDoneItems(job, false);
  ::sigaction(SIGINT, &g_previousInterrupt, nullptr);
  g_catching = false;
  return clock.elapsedMs();
}

std::string SizeText(uint64_t bytes) {
  if (bytes < 1024) return CountText(bytes, "byte", "bytes");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Divides by 1024 until the value is under 1024 or the units run out. Examples: 1536 bytes gives
  // "1.5 KiB", 3221225472 gives "3.0 GiB", and anything beyond the PiB range is still shown in
  // PiB.
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

void ReportJob(const std::string& verb, const JobStatus& job, bool withFolders, size_t failures, bool aborted,
               uint32_t elapsedMs) {
  std::string line = verb + " " + CountText(job.filesDone, "file", "files");
  if (withFolders) line += ", " + CountText(job.foldersDone, "folder", "folders");
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", elapsedMs / 1000.0);
  // Under a minute the time is shown in seconds with one decimal, so 12345 ms gives "12.3 s";
  // longer runs use FormatDuration.
  line += ", " + SizeText(job.fileBytesDone) + " in " + (elapsedMs < 60000 ? seconds : FormatDuration(elapsedMs)) +
          "; " + CountText(failures, "failure", "failures") + ".";
  // The summary goes to standard error when anything failed or the run was aborted, so -q cannot
  // hide it then.
  if (failures > 0 || aborted)
    Tell(line);
  else
    Say(line);
}

size_t PrintFailures(ErrorQueue& errors) {
  std::vector<FileFailure> failures = DrainErrors(errors);
  for (const FileFailure& failure : failures)
    std::printf("%s: %s (%s)\n", failure.path.c_str(), msg::kAbnormalResult, FailureReason(failure).c_str());
  std::fflush(stdout);
  return failures.size();
}

bool WasInterrupted() { return g_interrupted; }

bool CheckWindowedProgramNotRunning(const CCoreManager& manager) {
  // A held instance marker in the app data folder is taken to mean the windowed program is
  // running.
  if (!InstanceMarker::IsHeld(JoinPath(manager.appDataFolder, kInstanceMarkerName))) return true;
  Tell("Norvane is running in the system tray; it keeps the list in memory and would undo this "
       "change. Exit it from its tray menu first.");
  return false;
}

// The local time of an OLE date in ISO 8601 with its offset from UTC
// ("2024-05-01T14:03:09+02:00"); "" when the date is out of range.
std::string IsoLocalTime(double oleDate) {
  CalendarTime t;
  if (!OleDateToCalendar(oleDate, &t)) return "";
  std::tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  local.tm_isdst = -1;  // the offset of that day, summer or winter
  // mktime fills tm_gmtoff for that date, including summer time through tm_isdst = -1; a failed
  // conversion gives "" instead of a wrong offset.
  if (std::mktime(&local) == static_cast<std::time_t>(-1)) return "";
  // tm_gmtoff is in seconds. Example: 7200 becomes 120 minutes and prints as "+02:00"; -16200
  // becomes "-04:30".
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[48];
  // The printed fields come from t as decoded, not from the tm that mktime may have normalised, so
  // only the offset depends on mktime.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.year, t.month, t.day, t.hour,
                t.minute, t.second, sign, offset / 60, offset % 60);
  return text;
}

}  // namespace nv::cli
