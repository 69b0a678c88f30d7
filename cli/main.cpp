// norvane-cli: the engine's functions from the command line.
#include <CLI/CLI.hpp>

#include "cli/app.h"
#include "cli/cli_common.h"

int main(int argc, char** argv) {
  CLI::App app;
  int exitCode = nv::cli::kExitOk;
  nv::cli::BuildApp(app, &exitCode);
  return nv::cli::ParseAndRun(app, &exitCode, argc, argv);
}
