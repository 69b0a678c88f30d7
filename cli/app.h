// The command line of norvane-cli, built once for the tool itself and for the
// generator of its manual pages and shell completion, so both always show the
// same commands and options.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace nv::cli {

// Sets up app as norvane-cli: its name, description, --version, the global -q
// and -v (also accepted after a command), and every command group. The
// command that runs stores its exit status in *exitCode.
void BuildApp(CLI::App& app, int* exitCode);

// "norvane-cli 1.0.1".
std::string VersionLine();

// Parses argv and runs the command it names; returns the exit status. A word
// that names no command of the group it stands in is told as "norvane-cli:
// unknown command 'WORD'" with a hint, and a group given without a command
// says so; both exit 2, as every other usage error does.
int ParseAndRun(CLI::App& app, int* exitCode, int argc, char** argv);

}  // namespace nv::cli
