// quenzary check MODULE SHEET
#include <iostream>
#include <memory>

#include "commands.h"
#include "examples_dir.h"
#include "options.h"
#include "quenzary/display_text.h"
#include "quenzary/entry.h"
#include "quenzary/utf8.h"
#include "run_module.h"

namespace quenzary::commands {

namespace {

constexpr char kHelp[] =
    "Lists every problem of SHEET for MODULE, each with its cell (C14), the parameter and what is wrong. Exit "
    "status 1 when the module would refuse the sheet; warnings alone leave it 0.";

struct CheckOptions : ModuleChoice {
  std::string sheet;
  std::string sheet2;
};

int Check(const CheckOptions& o) {
  const ModuleDescriptor& m = *FindModule(o.module);
  const ModeDescriptor* mode = ModeOrComplain(m, o.mode);
  if (!mode) return kUsage;
  RunRequest request{o.sheet, o.sheet2, "", mode->mode};
  if (request.sheet2.empty() && !mode->example2.empty()) request.sheet2 = host::ExamplesDir() / mode->example2;
  std::vector<SheetProblem> problems;
  try {
    problems = SheetProblems(m, *mode, request);
  } catch (const RunError& e) {
    std::cout << EscapeControls(e.what()) << " [refused]\n";
    return 1;
  }
  bool refuses = false;
  for (const SheetProblem& p : problems) {
    std::cout << ProblemLine(request.sheet.string(), p) << "\n";
    refuses = refuses || p.refuses;
  }
  if (problems.empty()) std::cout << EscapeControls(request.sheet.string()) << ": no problems for " << m.name << "\n";
  return refuses ? 1 : 0;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& status) {
  const Command<CheckOptions> c = AddCommand<CheckOptions>(app, "check", kHelp, status, Check);
  CheckOptions& o = *c.options;
  AddModuleChoice(c.app, o);
  c.app->add_option("sheet", o.sheet, "the parameter sheet")->required();
  c.app->add_option("--sheet2", o.sheet2, "the second sheet of a mode that reads one");
}

}  // namespace quenzary::commands
