// Options that several commands share: the module, its mode, the settings
// of the key figures.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>

#include "quenzary/module.h"

namespace quenzary::commands {

// A subcommand and the record its options fill.
template <class Options>
struct Command {
  CLI::App* app;
  std::shared_ptr<Options> options;
};

// Declares the subcommand `name`: its callback hands the options, once
// parsed, to `run`, whose result becomes the exit status.
template <class Options>
Command<Options> AddCommand(CLI::App& app, const std::string& name, const std::string& help, int& status,
                            int (*run)(const Options&)) {
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(name, help);
  command->callback([options, &status, run] { status = run(*options); });
  return {command, options};
}

// Accepts the name of a registered module; otherwise lists the modules.
const CLI::Validator& ModuleName();

// The module a command works on and its mode (-1: its first).
struct ModuleChoice {
  std::string module;
  int mode = -1;
};
// The required MODULE argument and --mode, whose help lists the modes of
// every module that has more than one.
void AddModuleChoice(CLI::App* command, ModuleChoice& choice);
CLI::Option* AddModeOption(CLI::App* command, int& mode);

// --NAME for every setting of the modules' key figures, each declared once
// however many modules share it; `store` receives its name and value.
void AddSettingOptions(CLI::App* command, const std::string& typeName, const std::string& helpPrefix,
                       const std::string& helpSuffix,
                       std::function<void(const FigureSetting& setting, const std::string& value)> store);

// The mode `mode` of `m` (-1: its first); null after saying on stderr that
// there is none.
const ModeDescriptor* ModeOrComplain(const ModuleDescriptor& m, int mode);

}  // namespace quenzary::commands
