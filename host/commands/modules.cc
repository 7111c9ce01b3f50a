// quenzary modules
#include <iostream>
#include <memory>

#include "commands.h"
#include "options.h"

namespace quenzary::commands {

namespace {

struct ModulesOptions {
  bool markdown = false;
  bool list = false;
  bool table = false;
};

// The entry as C declares it: "int main5(int mode)".
std::string EntryDeclaration(const ModuleDescriptor& m) {
  return "int " + m.entry + (m.modes.size() > 1 ? "(int mode)" : "(void)");
}

void PrintFigureTables(const ModuleDescriptor& m) {
  std::cout << "#### " << m.name << "\n\n| Key figure | Unit | Definition |\n|---|---|---|\n";
  for (const FigureInfo& f : m.figureInfo)
    std::cout << "| " << f.name << " | " << f.unit << " | " << f.definition << " |\n";
  for (const FigureSetting& s : m.settings)
    std::cout << "\nSetting `--" << s.name << "` (default " << s.value << "): " << s.help << ".\n";
  std::cout << "\n";
}

int ListModules(const ModulesOptions& o) {
  if (o.table) std::cout << "| Library | Entry | What it simulates |\n|---|---|---|\n";
  for (const ModuleDescriptor& m : Modules()) {
    if (o.markdown) {
      PrintFigureTables(m);
    } else if (o.list) {
      // One line per mode: module, entry, mode, example sheet, second example sheet.
      for (const ModeDescriptor& mode : m.modes)
        std::cout << m.name << "\t" << m.entry << "\t" << mode.mode << "\t" << mode.example << "\t"
                  << (mode.example2.empty() ? "-" : mode.example2) << "\n";
    } else if (o.table) {
      std::cout << "| `lib" << m.name << ".so` | `" << EntryDeclaration(m) << "` | " << m.description << " |\n";
    } else {
      std::cout << m.name << " (lib" << m.name << ".so, entry " << m.entry << "): " << m.description << "\n";
      if (m.modes.size() > 1)
        for (const ModeDescriptor& mode : m.modes)
          std::cout << "  mode " << mode.mode << ": " << mode.description << "\n";
    }
  }
  return std::cout.good() ? 0 : 1;
}

}  // namespace

void AddModulesCommand(CLI::App& app, int& status) {
  const Command<ModulesOptions> c =
      AddCommand<ModulesOptions>(app, "modules", "Lists the modules with their entries and modes.", status, ListModules);
  CLI::App* modules = c.app;
  const std::shared_ptr<ModulesOptions> o = c.options;
  CLI::Option* markdown =
      modules->add_flag("--markdown", o->markdown, "the key figures of each module as Markdown tables instead");
  CLI::Option* list = modules->add_flag(
      "--list", o->list,
      "one tab-separated line per module and mode instead: module, entry, mode (0: none), example sheet, second "
      "example sheet (-: none)");
  modules->add_flag("--table", o->table, "the modules as a Markdown table of libraries and entries instead")
      ->excludes(markdown)
      ->excludes(list);
  list->excludes(markdown);
}

}  // namespace quenzary::commands
