#include "cli/app.h"

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/product_version.h"

namespace nv::cli {
namespace {

constexpr const char* kToolFooter =
    "Run 'norvane-cli COMMAND --help' for a command's options; -q and -v may also follow the command.\n"
    "Every job ends with a summary line: the files and folders done, their size, the time taken and\n"
    "the failures, on standard output after a clean run and on standard error otherwise.\n"
    "Exit status: 0 when the command did everything asked, 1 when something was refused or failed,\n"
    "2 for a usage error (an unknown command or option, a missing argument).";

// The group the parse ended in: the last command chosen, when it has
// commands of its own; null when the last one chosen is a command.
CLI::App* ChosenGroup(CLI::App& app) {
  CLI::App* chosen = &app;
  for (std::vector<CLI::App*> next = app.get_subcommands(); !next.empty(); next = chosen->get_subcommands())
    chosen = next.front();
  bool isGroup = !chosen->get_subcommands([](CLI::App*) { return true; }).empty();
  return isGroup ? chosen : nullptr;
}

// "norvane-cli encryptor" for the encryptor group.
std::string CommandPath(const CLI::App* command) {
  std::string path = command->get_name();
  for (const CLI::App* up = command->get_parent(); up; up = up->get_parent()) path = up->get_name() + " " + path;
  return path;
}

}  // namespace

std::string VersionLine() { return std::string("norvane-cli ") + ProductVersion(); }

void BuildApp(CLI::App& app, int* exitCode) {
  app.name("norvane-cli");
  app.description("Shred, encrypt, back up and lock your files from the command line");
  app.footer(kToolFooter);
  app.require_subcommand(1);
  // Commands added from here on hand the options they do not know (-q, -v)
  // back to the tool, so the global options may follow a command.
  app.fallthrough();
  app.set_version_flag("-V,--version", VersionLine(), "Print the version and exit");
  CLI::Option* quiet = app.add_flag_callback(
      "-q,--quiet", [] { SetVerbosity(Verbosity::kQuiet); }, "Print nothing but errors");
  CLI::Option* verbose = app.add_flag_callback(
      "-v,--verbose", [] { SetVerbosity(Verbosity::kVerbose); },
      "Print each file as a job finishes it (a folder's path ends in '/')");
  quiet->excludes(verbose);
  AddShredCommands(app, exitCode);
  AddEncryptorCommands(app, exitCode);
  AddBackupCommands(app, exitCode);
  AddUsbCommands(app, exitCode);
  AddOpenCommands(app, exitCode);
}

int ParseAndRun(CLI::App& app, int* exitCode, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error) == 0 ? kExitOk : kExitUsage;  // --help, --version
    if (CLI::App* group = ChosenGroup(app)) {
      const std::string path = CommandPath(group);
      for (const std::string& word : app.remaining(true)) {
        if (word.empty() || word[0] == '-') continue;
        Tell("norvane-cli: unknown command '" + word + "'; run '" + path + " --help' for the commands.");
        return kExitUsage;
      }
      if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        Tell("norvane-cli: a command is needed; run '" + path + " --help' for the commands.");
        return kExitUsage;
      }
    }
    return app.exit(error) == 0 ? kExitOk : kExitUsage;
  }
  return *exitCode;
}

}  // namespace nv::cli
