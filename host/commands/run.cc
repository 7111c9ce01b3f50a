// quenzary run MODULE [SHEET [SHEET2]]
#include <iostream>
#include <memory>

#include "commands.h"
#include "examples_dir.h"
#include "options.h"
#include "run_module.h"

namespace quenzary::commands {

namespace {

constexpr char kHelp[] =
    "Runs MODULE on SHEET (default: the module's example sheet) and leaves its result sheets in DIR (default "
    "out/MODULE), then prints its key figures. SHEET2, like --sheet2, is the second sheet of a mode that reads "
    "one. The warnings that 'check' gives for the sheets come first, on standard error. Exit status 1 when the "
    "module refuses the sheet.";

struct RunOptions : ModuleChoice {
  std::vector<std::string> sheets;
  std::string out;
  std::string sheet2;
  std::string progressFile;
  bool strict = false;
  FigureSettings settings;
};

int Run(const RunOptions& o) {
  const ModuleDescriptor& m = *FindModule(o.module);
  if (o.sheets.size() == 2 && !o.sheet2.empty()) {
    std::cerr << "quenzary run: the second sheet is given twice (SHEET2 and --sheet2)\n";
    return kUsage;
  }
  const ModeDescriptor* mode = ModeOrComplain(m, o.mode);
  if (!mode) return kUsage;
  const fs::path sheet = !o.sheets.empty() ? fs::path(o.sheets[0]) : host::ExamplesDir() / mode->example;
  fs::path sheet2 = o.sheets.size() > 1 ? fs::path(o.sheets[1]) : fs::path(o.sheet2);
  if (sheet2.empty() && !mode->example2.empty()) sheet2 = host::ExamplesDir() / mode->example2;
  const fs::path outDir = o.out.empty() ? fs::path("out") / Leaf(m, *mode) : fs::path(o.out);
  return RunModule(m, *mode, sheet, sheet2, outDir, o.settings, o.strict, o.progressFile);
}

}  // namespace

void AddRunCommand(CLI::App& app, int& status) {
  const Command<RunOptions> c = AddCommand<RunOptions>(app, "run", kHelp, status, Run);
  CLI::App* run = c.app;
  const std::shared_ptr<RunOptions> o = c.options;
  AddModuleChoice(run, *o);
  run->add_option("sheets", o->sheets, "SHEET [SHEET2]")->expected(0, 2);
  run->add_option("-o", o->out, "directory of the result sheets");
  run->add_option("--sheet2", o->sheet2, "the second sheet of a mode that reads one");
  run->add_option("--progress-file", o->progressFile,
                  "write how far the run has got to FILE while it runs: one line, the share done from 0 to 1, "
                  "rewritten in place (1 when the run has succeeded), for a program that watches the run")
      ->type_name("FILE");
  run->add_flag("--strict", o->strict,
                "refuse the sheets on any warning: exit status 1, nothing run, no result sheet left in DIR");
  AddSettingOptions(run, "VALUE", "", "", [o](const FigureSetting& s, const std::string& value) {
    if (!ParseSettingValue(s, value, o->settings[s.name]))
      throw CLI::ValidationError("--" + s.name, value + ": " + s.help);
  });
}

}  // namespace quenzary::commands
