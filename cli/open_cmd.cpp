// norvane-cli open: shows files and folders on a page of the windowed
// program, starting it when it is not running. The file managers' menus
// ("Shred with Norvane", ...) run this command.
#include <CLI/CLI.hpp>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/handover.h"
#include "platform/env.h"
#include "platform/instance.h"
#include "platform/known_folders.h"

namespace nv::cli {
namespace {

constexpr const char* kProgramName = "norvane";
// How long a program that was just started may take to listen.
constexpr int kStartWaitMs = 20000;
constexpr int kRetryEveryMs = 100;
// How long a listening program may take to acknowledge a message.
constexpr int kAcknowledgeMs = 10000;

constexpr const char* kOpenFooter =
    "PAGE is shredder, encryptor or backup. The paths are made absolute and handed to the running\n"
    "Norvane program, which opens its window on that page and adds them as the page's Add buttons\n"
    "would: to the Shredder or Backup list, or on the Encryptor page one after another, each with\n"
    "its password question. Paths that do not exist are left out by the program; protected ones\n"
    "are refused with the page's warning. When Norvane is not running, the norvane program beside\n"
    "norvane-cli (else the first on PATH) is started in a session of its own, and the paths are\n"
    "handed over once it listens (within 20 seconds). The file managers' menus 'Shred with\n"
    "Norvane', 'Encrypt with Norvane' and 'Back up with Norvane' run this command.\n"
    "Exit status: 0 when Norvane acknowledged the paths; 1 when a path is too long, there are too\n"
    "many, or Norvane could not be started or reached or refused them; 2 for a usage error.";

struct OpenOptions {
  std::string page;
  std::vector<std::string> paths;
};

std::string PageTitle(HandoverPage page) {
  switch (page) {
    case HandoverPage::kShredder: return "Shredder";
    case HandoverPage::kEncryptor: return "Encryptor";
    case HandoverPage::kBackup: return "Backup";
  }
  return "";
}

bool IsExecutableFile(const std::string& path) {
  uint32_t attributes = 0;
  return ::access(path.c_str(), X_OK) == 0 && Env::Default()->GetAttributes(path, &attributes) &&
         !(attributes & kAttrDirectory);
}

// The windowed program: the one beside this tool, else the first on PATH;
// "" when there is none.
std::string FindWindowedProgram() {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    const std::string beside = JoinPath(ParentPath(std::string(self, static_cast<size_t>(length))), kProgramName);
    if (IsExecutableFile(beside)) return beside;
  }
  const char* searchPath = std::getenv("PATH");
  std::string folders = searchPath ? searchPath : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    // Only absolute entries: a relative one would depend on where the tool runs.
    if (!folder.empty() && folder.front() == '/' && IsExecutableFile(JoinPath(folder, kProgramName)))
      return JoinPath(folder, kProgramName);
    start = end + 1;
  }
  return "";
}

// Starts program detached from this tool: in a session of its own (so no
// terminal or its signals reach it), its standard streams on /dev/null, no
// other descriptor of this tool open, default signal handling, working in
// "/", and not a child of this tool. *pid gets its process id. False with
// the reason in *error when it could not be started.
bool StartDetached(const std::string& program, pid_t* pid, std::string* error) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    *error = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    if (::setsid() < 0) ::_exit(127);
    // The second fork leaves a process that is no session leader, so it can
    // never take a terminal, and that init adopts.
    if (::fork() != 0) ::_exit(0);
    const pid_t self = ::getpid();
    [[maybe_unused]] ssize_t written = ::write(report[1], &self, sizeof self);
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
      if (null > 2) ::close(null);
    }
    // The report pipe closes itself on exec.
    if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
    ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
    if (::chdir("/") != 0) ::_exit(127);
    ::execl(program.c_str(), kProgramName, static_cast<char*>(nullptr));
    const int failure = errno;
    written = ::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_t started = -1;
  int failure = 0;
  const bool gotPid = ::read(report[0], &started, sizeof started) == static_cast<ssize_t>(sizeof started);
  // End of file without a failure: the exec succeeded.
  const bool execFailed = gotPid && ::read(report[0], &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure);
  ::close(report[0]);
  if (!gotPid) {
    *error = "the process could not be created";
    return false;
  }
  if (execFailed) {
    *error = std::strerror(failure);
    return false;
  }
  *pid = started;
  return true;
}

// True once the process is gone or a zombie: an adopting init that does not
// reap (as in some containers) leaves the zombie behind.
bool ProcessEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const size_t nameEnd = stat.rfind(')');
  return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() || stat[nameEnd + 2] == 'Z';
}

int RunOpen(const OpenOptions& options) {
  HandoverMessage message;
  message.page = *HandoverPageFromWord(options.page);
  for (const std::string& arg : options.paths) {
    message.paths.push_back(AbsolutePath(arg));
    if (message.paths.back().size() > kMaxHandoverPathBytes) {
      Tell(message.paths.back() + ": the path is too long");
      return kExitFailed;
    }
  }
  std::string encoded;
  switch (EncodeHandover(message, &encoded)) {
    case HandoverEncode::kOk: break;
    case HandoverEncode::kTooManyPaths:
      Tell("Too many paths: Norvane takes at most " + std::to_string(kMaxHandoverPaths) + " at a time.");
      return kExitFailed;
    case HandoverEncode::kTooLarge:
      Tell("The paths are too long together: Norvane takes at most " +
           std::to_string(kMaxHandoverMessageBytes >> 20) + " MiB of paths at a time.");
      return kExitFailed;
    case HandoverEncode::kNoPaths:
    case HandoverEncode::kBadPath:
      Tell("A path could not be handed over.");
      return kExitFailed;
  }

  std::unique_ptr<CCoreManager> manager = MakeManager();
  const HandoverPlace place = HandoverSocketPlace(GetSpecialFolders().runtimeFolder, manager->appDataFolder);
  if (place.socketPath.empty()) {
    Tell("Norvane cannot be reached: the paths of XDG_RUNTIME_DIR and of the data folder " +
         manager->appDataFolder + " are too long for its socket.");
    return kExitFailed;
  }
  const std::string marker = JoinPath(manager->appDataFolder, kInstanceMarkerName);

  HandoverResult result = SendHandover(place.socketPath, encoded, kAcknowledgeMs);
  if (result == HandoverResult::kNotListening) {
    // A program that holds the marker but does not listen yet is starting.
    pid_t started = -1;
    if (!InstanceMarker::IsHeld(marker)) {
      const std::string program = FindWindowedProgram();
      if (program.empty()) {
        Tell("Norvane is not running, and the program norvane was found neither beside norvane-cli nor on PATH.");
        return kExitFailed;
      }
      std::string why;
      if (!StartDetached(program, &started, &why)) {
        Tell("Norvane is not running and could not be started: " + program + ": " + why);
        return kExitFailed;
      }
      Say("Started " + program + " (process " + std::to_string(started) + ").");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (result == HandoverResult::kNotListening && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryEveryMs));
      result = SendHandover(place.socketPath, encoded, kAcknowledgeMs);
      if (result == HandoverResult::kNotListening && started > 0 && ProcessEnded(started) &&
          !InstanceMarker::IsHeld(marker)) {
        Tell("Norvane ended before it took the paths (is a desktop session available?).");
        return kExitFailed;
      }
    }
  }

  switch (result) {
    case HandoverResult::kAcknowledged: {
      const size_t count = message.paths.size();
      Say("Handed " + std::to_string(count) + (count == 1 ? " path" : " paths") + " to the " +
          PageTitle(message.page) + " page of Norvane.");
      return kExitOk;
    }
    case HandoverResult::kNotListening:
      Tell("Norvane did not take the paths: nothing listened at " + place.socketPath + " within " +
           std::to_string(kStartWaitMs / 1000) + " seconds.");
      break;
    case HandoverResult::kRefused: Tell("Norvane refused the paths."); break;
    case HandoverResult::kNoAnswer:
      Tell("Norvane did not acknowledge the paths within " + std::to_string(kAcknowledgeMs / 1000) + " seconds.");
      break;
    case HandoverResult::kFailed:
      Tell("Norvane cannot be reached at " + place.socketPath + ": " + std::strerror(errno));
      break;
  }
  return kExitFailed;
}

}  // namespace

void AddOpenCommands(CLI::App& app, int* exitCode) {
  auto options = std::make_shared<OpenOptions>();
  CLI::App* open = app.add_subcommand(
      "open", "Show files and folders on a page of the Norvane window, starting Norvane if needed");
  open->add_option("PAGE", options->page, "The page: shredder, encryptor or backup")
      ->required()
      ->check(CLI::IsMember(HandoverPageWords()));
  open->add_option("PATH", options->paths, "Files and folders to add to the page's list")->required();
  open->footer(kOpenFooter);
  open->callback([options, exitCode] { *exitCode = RunOpen(*options); });
}

}  // namespace nv::cli
