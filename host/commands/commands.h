// The commands of `quenzary`, one file each. Every Add…Command declares its
// subcommand with its own options in `app` and a callback that carries it
// out and leaves the exit status in `status`.
#pragma once

#include <CLI/CLI.hpp>

namespace quenzary::commands {

// Exit status of a command line that cannot be carried out as given.
constexpr int kUsage = 2;

void AddRunCommand(CLI::App& app, int& status);
void AddCheckCommand(CLI::App& app, int& status);
void AddTemplateCommand(CLI::App& app, int& status);
void AddPlotCommand(CLI::App& app, int& status);
void AddCsvCommand(CLI::App& app, int& status);
void AddDemoCommand(CLI::App& app, int& status);
void AddSweepCommand(CLI::App& app, int& status);
void AddModulesCommand(CLI::App& app, int& status);
void AddWindowCommand(CLI::App& app, int& status);
void AddServeCommand(CLI::App& app, int& status);

}  // namespace quenzary::commands
