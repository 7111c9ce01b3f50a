#include "options.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace quenzary::commands {

const CLI::Validator& ModuleName() {
  static const CLI::Validator validator(
      [](std::string& name) -> std::string {
        if (FindModule(name)) return {};
        std::string list;
        for (const ModuleDescriptor& m : Modules()) list += " " + m.name;
        return "no module '" + name + "'; the modules are:" + list;
      },
      "MODULE");
  return validator;
}

void AddModuleChoice(CLI::App* command, ModuleChoice& choice) {
  command->add_option("module", choice.module, "the module")->required()->check(ModuleName());
  AddModeOption(command, choice.mode);
}

CLI::Option* AddModeOption(CLI::App* command, int& mode) {
  std::string help = "the module's mode";
  std::string modes;
  for (const ModuleDescriptor& m : Modules()) {
    if (m.modes.size() < 2) continue;
    modes += (modes.empty() ? "" : "; ") + m.name + ":";
    for (std::size_t i = 0; i < m.modes.size(); ++i) {
      const std::string& d = m.modes[i].description;
      // The description's first phrase names the mode.
      std::string name = d.substr(0, d.find_first_of(":;,("));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      modes += (i ? ", " : " ") + std::to_string(m.modes[i].mode) + " " + name;
    }
  }
  if (!modes.empty()) help += " (" + modes + ")";
  return command->add_option("--mode", mode, help);
}

void AddSettingOptions(CLI::App* command, const std::string& typeName, const std::string& helpPrefix,
                       const std::string& helpSuffix,
                       std::function<void(const FigureSetting& setting, const std::string& value)> store) {
  std::vector<std::string> seen;
  for (const ModuleDescriptor& m : Modules())
    for (const FigureSetting& s : m.settings) {
      if (std::find(seen.begin(), seen.end(), s.name) != seen.end()) continue;
      seen.push_back(s.name);
      command->add_option_function<std::string>(
          "--" + s.name, [store, s](const std::string& v) { store(s, v); },
          helpPrefix + s.help + " (default " + CLI::detail::to_string(s.value) + ")" + helpSuffix)
          ->type_name(typeName);
    }
}

const ModeDescriptor* ModeOrComplain(const ModuleDescriptor& m, int mode) {
  if (const ModeDescriptor* found = FindMode(m, mode)) return found;
  std::cerr << "quenzary: " << m.name << " has no mode " << mode << "\n";
  return nullptr;
}

}  // namespace quenzary::commands
