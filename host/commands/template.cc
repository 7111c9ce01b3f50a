// quenzary template MODULE
#include <fstream>
#include <iostream>
#include <memory>

#include "commands.h"
#include "examples_dir.h"
#include "options.h"

namespace quenzary::commands {

namespace {

constexpr char kHelp[] =
    "Prints a parameter sheet for MODULE on standard output: names and units in columns A and B, example values "
    "in column C. Redirect it into IN_FM.txt and edit it.";

struct TemplateOptions : ModuleChoice {
  bool secondSheet = false;
  bool markdown = false;
};

int Template(const TemplateOptions& o) {
  const ModuleDescriptor& m = *FindModule(o.module);
  const ModeDescriptor* mode = ModeOrComplain(m, o.mode);
  if (!mode) return kUsage;
  const SheetTable* table = o.secondSheet ? mode->sheet2 : mode->sheet;
  const std::string& example = o.secondSheet ? mode->example2 : mode->example;
  if (o.secondSheet && example.empty()) {
    std::cerr << "quenzary: " << m.name << " has no second sheet in this mode\n";
    return kUsage;
  }
  if (table) {
    std::cout << (o.markdown ? table->Markdown() : table->Template());
    return std::cout.good() ? 0 : 1;
  }
  if (o.markdown) {
    std::cerr << "quenzary: " << m.name << " documents this sheet in its own folder\n";
    return 1;
  }
  // A sheet the module describes by its example alone.
  std::ifstream in(host::ExamplesDir() / example, std::ios::binary);
  if (!in) {
    std::cerr << (host::ExamplesDir() / example).string() << ": cannot open the example sheet\n";
    return 1;
  }
  std::cout << in.rdbuf();
  return std::cout.good() ? 0 : 1;
}

}  // namespace

void AddTemplateCommand(CLI::App& app, int& status) {
  const Command<TemplateOptions> c = AddCommand<TemplateOptions>(app, "template", kHelp, status, Template);
  TemplateOptions& o = *c.options;
  AddModuleChoice(c.app, o);
  c.app->add_flag("--sheet2", o.secondSheet, "the second sheet of the mode instead");
  c.app->add_flag("--markdown", o.markdown, "the sheet's parameters as Markdown tables instead");
}

}  // namespace quenzary::commands
