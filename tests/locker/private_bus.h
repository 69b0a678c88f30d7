// A D-Bus of the test's own, and the fake udisks2 service on it, so the code
// that talks to udisks2 is exercised over a real bus without the system's.
//
// PrivateBus runs dbus-daemon with a configuration of its own in a scratch
// folder; FakeUDisks runs fake_udisks (built beside the test executables) on
// it. Both are stopped, by their process ids, when they go out of scope.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace nv::test {

// A program started with its standard output on a pipe, for the line it
// prints when it is ready, and its standard error in errorLog when given.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& args, const std::string& errorLog = "") {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const int errors =
        errorLog.empty() ? -1 : ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      if (errors >= 0) ::dup2(errors, STDERR_FILENO);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (errors >= 0) ::close(errors);
    output_ = out[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line the program printed, without its newline; "" when it
  // printed none within timeoutMs or ended first.
  std::string FirstLine(int timeoutMs) {
    std::string line;
    while (output_ >= 0) {
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, timeoutMs) <= 0) return "";
      char c = 0;
      if (::read(output_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line.push_back(c);
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// A scratch folder removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/nv-bus-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class PrivateBus {
 public:
  static constexpr int kStartTimeoutMs = 10000;

  PrivateBus() {
    const std::string config = folder_.path() + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC\n"
                             " \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <listen>unix:path=" << folder_.path() << "/bus</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"},
        // Its warnings (a resource limit it may not raise) are no test's business.
        folder_.path() + "/bus.log");
    address_ = daemon_->FirstLine(kStartTimeoutMs);
  }

  // The bus's address; "" when dbus-daemon did not start.
  const std::string& address() const { return address_; }
  const std::string& folder() const { return folder_.path(); }

 private:
  ScratchFolder folder_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

struct FakeDevice {
  std::string node;   // the device node clients ask for; need not exist
  std::string image;  // the file OpenDevice opens instead
  std::vector<std::string> mounts;
};

struct FakeUDisksSetup {
  std::vector<FakeDevice> devices;
  std::string auth = "allow";  // allow, deny, dismiss or interactive (fake_udisks.cpp)
  bool busyUnmount = false;
  int openErrno = 0;  // OpenDevice fails with this errno's text
};

class FakeUDisks {
 public:
  FakeUDisks(const PrivateBus& bus, const FakeUDisksSetup& setup)
      : log_(bus.folder() + "/udisks-" + std::to_string(++started_) + ".log") {
    std::vector<std::string> args = {ProgramPath(), "--address", bus.address(), "--log", log_,
                                     "--auth", setup.auth};
    if (setup.busyUnmount) args.push_back("--busy-unmount");
    if (setup.openErrno) args.insert(args.end(), {"--open-errno", std::to_string(setup.openErrno)});
    for (const FakeDevice& device : setup.devices) {
      args.insert(args.end(), {"--device", device.node + "=" + device.image});
      for (const std::string& mount : device.mounts)
        args.insert(args.end(), {"--mount", device.node + "=" + mount});
    }
    process_ = std::make_unique<ChildProcess>(args);
    ready_ = process_->FirstLine(PrivateBus::kStartTimeoutMs) == "ready";
  }

  bool ready() const { return ready_; }

  // The calls the service answered, one line each ("OpenDevice /dev/sdb1
  // mode=rw excl=1 interactive=1", "Unmount /dev/sdb1", ...).
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // fake_udisks, built into the folder of the test executables.
  static std::string ProgramPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fake_udisks").string();
  }

 private:
  static inline int started_ = 0;
  std::string log_;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

}  // namespace nv::test
