// quenzary: runs the simulation modules on parameter sheets, checks sheets,
// writes templates, and turns result sheets into key figures, plots and CSV.
// Each command is declared, with its options, validation, help and
// callback, in its own file under commands/; the modules come from the
// registry.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "commands/commands.h"
#include "version.h"

int main(int argc, char** argv) {
  using namespace quenzary::commands;
  CLI::App app{
      "Runs the exposure-equipment simulation modules on tab-separated parameter sheets and presents their result "
      "sheets.",
      "quenzary"};
  app.require_subcommand(0, 1);
  app.fallthrough(false);
  app.set_version_flag("--version", quenzary::host::VersionLine(), "Print the version and exit");

  int status = kUsage;
  AddRunCommand(app, status);
  AddCheckCommand(app, status);
  AddTemplateCommand(app, status);
  AddPlotCommand(app, status);
  AddCsvCommand(app, status);
  AddDemoCommand(app, status);
  AddSweepCommand(app, status);
  AddModulesCommand(app, status);
  AddWindowCommand(app, status);
  AddServeCommand(app, status);

  if (argc < 2) {
    std::cout << app.help();
    return kUsage;
  }
  if (argc == 2 && std::string(argv[1]) == "help") {
    std::cout << app.help();
    return 0;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kUsage;
  }
  if (app.get_subcommands().empty()) {
    std::cout << app.help();
    return kUsage;
  }
  return status;
}
