// quenzary: runs the simulation modules on parameter sheets, checks sheets,
// writes templates, and turns result sheets into key figures, plots and CSV.
// Every command and option is declared once below, with its validation and
// its help; the modules come from the registry.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "csv.h"
#include "examples_dir.h"
#include "plot.h"
#include "quenzary/display_text.h"
#include "quenzary/entry.h"
#include "quenzary/module.h"
#include "quenzary/platform_io.h"
#include "quenzary/utf8.h"
#include "sweep/sweep.h"
#include "sweep/sweep_command.h"
#include "sweep/sweep_plot.h"
#include "version.h"

namespace quenzary {
namespace {

const char kRunMarker[] = "quenzary-run.txt";

// Exit status of a command line that cannot be carried out as given.
constexpr int kUsage = 2;

using host::ExamplesDir;

// What the command line gave; each command reads its own part.
struct Options {
  std::string module;
  std::vector<std::string> files;
  std::string out;
  std::string sheet2;
  int mode = -1;
  bool secondSheet = false;
  bool markdown = false;
  bool strict = false;
  FigureSettings settings;
};

// The module named on the command line; the validator has vouched for it.
const ModuleDescriptor& ModuleNamed(const std::string& name) { return *FindModule(name); }

const ModeDescriptor* ModeOrComplain(const ModuleDescriptor& m, int mode) {
  if (mode < 0) return &m.modes.front();
  for (const ModeDescriptor& s : m.modes)
    if (s.mode == mode) return &s;
  std::cerr << "quenzary: " << m.name << " has no mode " << mode << "\n";
  return nullptr;
}

std::string Leaf(const ModuleDescriptor& m, const ModeDescriptor& mode) {
  return m.modes.size() > 1 ? m.name + "-mode" + std::to_string(mode.mode) : m.name;
}

void PrintFigures(const ModuleDescriptor& m, const fs::path& dir, int mode, const FigureSettings& given) {
  if (!m.figures) return;
  CLocaleScope c;
  for (const KeyFigure& f : m.figures(dir, mode, SettingsOf(m, given))) {
    char line[512];
    std::snprintf(line, sizeof line, "  %-24s %-12.6g %s\n", f.name.c_str(), f.value, f.unit == "-" ? "" : f.unit.c_str());
    std::cout << line;
  }
}

// Every problem of the sheets of `request`, as `check` lists them.
std::vector<SheetProblem> SheetProblems(const ModuleDescriptor& m, const ModeDescriptor& mode,
                                        const RunRequest& request) {
  CLocaleScope c;
  return m.check ? m.check(request) : CheckSheets(mode, request);
}

// Prints on stderr the warnings `check` gives for the sheets of a run and
// returns how many. What the module refuses, and a sheet that cannot be
// read, the module's own refusal reports.
int PrintWarnings(const ModuleDescriptor& m, const ModeDescriptor& mode, const RunRequest& request) {
  std::vector<SheetProblem> problems;
  try {
    problems = SheetProblems(m, mode, request);
  } catch (const RunError&) {
    return 0;
  }
  int warnings = 0;
  for (const SheetProblem& p : problems) {
    if (p.refuses) continue;
    // A reader of standard error that has gone must not stop the run.
    WriteDiagnosticLine(ProblemLine(request.sheet.string(), p));
    ++warnings;
  }
  return warnings;
}

// Runs the module after printing the warnings of its sheets; `strict`
// refuses the run when there is any, as a module refuses a sheet: nothing
// runs and no result sheet of an earlier run is left in `outDir`.
int RunModule(const ModuleDescriptor& m, const ModeDescriptor& mode, const fs::path& sheet, const fs::path& sheet2,
              const fs::path& outDir, const FigureSettings& settings, bool strict = false) {
  RunRequest request{sheet, sheet2, outDir, mode.mode};
  std::vector<std::string> outputs;
  for (const std::string& name : m.outputs) outputs.push_back((outDir / name).string());
  std::error_code ec;
  const int warnings = PrintWarnings(m, mode, request);
  if (strict && warnings > 0) {
    fs::remove(outDir / kRunMarker, ec);
    const std::string what = sheet.string() + ": " + std::to_string(warnings) +
                             (warnings == 1 ? " warning" : " warnings") + " and --strict: not run";
    ReportRefusal(EscapeControls(what).c_str(), outputs);
    return 1;
  }
  if (fs::is_symlink(fs::symlink_status(outDir, ec)) && !fs::exists(outDir, ec)) {
    std::cerr << outDir.string() << ": a symbolic link to " << fs::read_symlink(outDir, ec).string()
              << ", which does not exist\n";
    return 1;
  }
  fs::create_directories(outDir, ec);
  if (ec) {
    std::cerr << outDir.string() << ": cannot create the directory: " << ec.message() << "\n";
    return 1;
  }
  fs::remove(outDir / kRunMarker, ec);
  const int status = RunEntry(outputs, [&] { return m.run(request); });
  if (status != 0) return 1;
  std::ofstream(outDir / kRunMarker) << m.name << "\t" << mode.mode << "\n" << host::VersionLine() << "\n";
  std::cout << m.name << (m.modes.size() > 1 ? " mode " + std::to_string(mode.mode) : std::string())
            << ": result sheets in " << outDir.string() << "/:";
  for (const std::string& name : m.outputs) std::cout << " " << name;
  std::cout << "\n";
  PrintFigures(m, outDir, mode.mode, settings);
  return 0;
}

int CommandRun(const Options& o) {
  const ModuleDescriptor& m = ModuleNamed(o.module);
  if (o.files.size() == 3 && !o.sheet2.empty()) {
    std::cerr << "quenzary run: the second sheet is given twice (SHEET2 and --sheet2)\n";
    return kUsage;
  }
  const ModeDescriptor* mode = ModeOrComplain(m, o.mode);
  if (!mode) return kUsage;
  const fs::path sheet = o.files.size() > 1 ? fs::path(o.files[1]) : ExamplesDir() / mode->example;
  fs::path sheet2 = o.files.size() > 2 ? fs::path(o.files[2]) : fs::path(o.sheet2);
  if (sheet2.empty() && !mode->example2.empty()) sheet2 = ExamplesDir() / mode->example2;
  const fs::path outDir = o.out.empty() ? fs::path("out") / Leaf(m, *mode) : fs::path(o.out);
  return RunModule(m, *mode, sheet, sheet2, outDir, o.settings, o.strict);
}

int CommandCheck(const Options& o) {
  const ModuleDescriptor& m = ModuleNamed(o.module);
  const ModeDescriptor* mode = ModeOrComplain(m, o.mode);
  if (!mode) return kUsage;
  RunRequest request{o.files.at(1), o.sheet2, "", mode->mode};
  if (request.sheet2.empty() && !mode->example2.empty()) request.sheet2 = ExamplesDir() / mode->example2;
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

int CommandTemplate(const Options& o) {
  const ModuleDescriptor& m = ModuleNamed(o.module);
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
  std::ifstream in(ExamplesDir() / example, std::ios::binary);
  if (!in) {
    std::cerr << (ExamplesDir() / example).string() << ": cannot open the example sheet\n";
    return 1;
  }
  std::cout << in.rdbuf();
  return std::cout.good() ? 0 : 1;
}

int CommandCsv(const Options& o) {
  const std::string& sheet = o.files.at(0);
  try {
    OpenRegularFile(sheet, "the result sheet");  // a FIFO or a directory is refused at once
  } catch (const RunError& e) {
    std::cerr << EscapeControls(e.what()) << "\n";
    return 1;
  }
  if (const std::string why = NotAResultSheet(sheet); !why.empty()) {
    std::cerr << EscapeControls(sheet) << ": not a result sheet: " << why << "\n";
    return 1;
  }
  if (o.out.empty()) {
    if (!WriteCsv(sheet, std::cout)) {
      std::cerr << sheet << ": cannot open the result sheet\n";
      return 1;
    }
    return std::cout.good() ? 0 : 1;
  }
  std::ofstream out(o.out, std::ios::binary);
  if (!WriteCsv(sheet, out)) {
    std::cerr << sheet << ": cannot open the result sheet\n";
    return 1;
  }
  out.close();
  if (!out) {
    std::cerr << o.out << ": cannot write the CSV file\n";
    return 1;
  }
  return 0;
}

int CommandPlot(const Options& o) {
  const fs::path dir = o.files.at(0);
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (!fs::is_directory(status)) {
    const std::string why = fs::exists(status) ? "not a directory"
                            : ec && ec != std::errc::no_such_file_or_directory ? ec.message()
                                                                               : "no such directory";
    std::cerr << EscapeControls(dir.string()) << ": " << why << "\n";
    return 1;
  }
  if (o.module.empty() && sweep::IsSweepDir(dir)) return sweep::PlotSweep(dir);
  std::string name = o.module;
  int mode = o.mode;
  if (name.empty()) {
    std::ifstream marker(dir / kRunMarker);
    int recorded = 0;
    if (!(marker >> name >> recorded)) {
      std::cerr << dir.string() << ": no " << kRunMarker << " from 'quenzary run'; name the module with --module\n";
      return kUsage;
    }
    if (mode < 0) mode = recorded;
    if (!FindModule(name)) {
      std::cerr << (dir / kRunMarker).string() << ": no module '" << name << "'\n";
      return kUsage;
    }
  }
  const ModuleDescriptor& m = ModuleNamed(name);
  const ModeDescriptor* modeSpec = ModeOrComplain(m, mode);
  if (!modeSpec) return kUsage;
  for (const std::string& sheet : m.outputs) {
    if (!fs::exists(dir / sheet)) {
      std::cerr << (dir / sheet).string() << ": no such result sheet\n";
      return 1;
    }
  }
  return PlotDir(m, modeSpec->mode, dir);
}

int CommandDemo(const Options& o) {
  const fs::path root = o.out.empty() ? fs::path("out") : fs::path(o.out);
  int failures = 0;
  for (const ModuleDescriptor& m : Modules()) {
    for (const ModeDescriptor& mode : m.modes) {
      const fs::path dir = root / Leaf(m, mode);
      const fs::path sheet2 = mode.example2.empty() ? fs::path() : ExamplesDir() / mode.example2;
      if (RunModule(m, mode, ExamplesDir() / mode.example, sheet2, dir, o.settings) != 0 ||
          PlotDir(m, mode.mode, dir) != 0)
        ++failures;
    }
  }
  for (const SweepExample& example : SweepExamples())
    if (sweep::RunSweepExample(example, root.string()) != 0) ++failures;
  if (failures) std::cerr << "quenzary demo: " << failures << " run(s) failed\n";
  return failures ? 1 : 0;
}

int CommandModules(const Options& o) {
  for (const ModuleDescriptor& m : Modules()) {
    if (o.markdown) {
      std::cout << "#### " << m.name << "\n\n| Key figure | Unit | Definition |\n|---|---|---|\n";
      for (const FigureInfo& f : m.figureInfo)
        std::cout << "| " << f.name << " | " << f.unit << " | " << f.definition << " |\n";
      for (const FigureSetting& s : m.settings)
        std::cout << "\nSetting `--" << s.name << "` (default " << s.value << "): " << s.help << ".\n";
      std::cout << "\n";
      continue;
    }
    std::cout << m.name << " (lib" << m.name << ".so, entry " << m.entry << "): " << m.description << "\n";
    if (m.modes.size() > 1)
      for (const ModeDescriptor& mode : m.modes) std::cout << "  mode " << mode.mode << ": " << mode.description << "\n";
  }
  return 0;
}

}  // namespace
}  // namespace quenzary

int main(int argc, char** argv) {
  using namespace quenzary;
  CLI::App app{
      "Runs the exposure-equipment simulation modules on tab-separated parameter sheets and presents their result "
      "sheets.",
      "quenzary"};
  app.require_subcommand(0, 1);
  app.fallthrough(false);
  Options o;

  std::vector<std::string> names;
  for (const ModuleDescriptor& m : Modules()) names.push_back(m.name);
  const CLI::Validator moduleName(
      [names](std::string& name) -> std::string {
        if (FindModule(name)) return {};
        std::string list;
        for (const std::string& n : names) list += " " + n;
        return "no module '" + name + "'; the modules are:" + list;
      },
      "MODULE");
  // The settings of every module's key figures, each declared once.
  auto addSettings = [&](CLI::App* command) {
    std::vector<std::string> seen;
    for (const ModuleDescriptor& m : Modules())
      for (const FigureSetting& s : m.settings) {
        if (std::find(seen.begin(), seen.end(), s.name) != seen.end()) continue;
        seen.push_back(s.name);
        command->add_option_function<double>(
            "--" + s.name, [&o, name = s.name](double v) { o.settings[name] = v; },
            s.help + " (default " + CLI::detail::to_string(s.value) + ")");
      }
  };
  auto addMode = [&](CLI::App* command) {
    command->add_option("--mode", o.mode, "the module's mode (lensdesign: 1 spot diagrams, 2 curvatures, 3 spacings)");
  };

  app.set_version_flag("--version", host::VersionLine(), "Print the version and exit");

  CLI::App* run = app.add_subcommand(
      "run",
      "Runs MODULE on SHEET (default: the module's example sheet) and leaves its result sheets in DIR (default "
      "out/MODULE), then prints its key figures. SHEET2, like --sheet2, is the second sheet of a mode that reads "
      "one. The warnings that 'check' gives for the sheets come first, on standard error. Exit status 1 when the "
      "module refuses the sheet.");
  run->add_option("module", o.module, "the module")->required()->check(moduleName);
  run->add_option("sheets", o.files, "SHEET [SHEET2]")->expected(0, 2);
  run->add_option("-o", o.out, "directory of the result sheets");
  run->add_option("--sheet2", o.sheet2, "the second sheet of a mode that reads one");
  run->add_flag("--strict", o.strict,
                "refuse the sheets on any warning: exit status 1, nothing run, no result sheet left in DIR");
  addMode(run);
  addSettings(run);

  CLI::App* check = app.add_subcommand(
      "check",
      "Lists every problem of SHEET for MODULE, each with its cell (C14), the parameter and what is wrong. Exit "
      "status 1 when the module would refuse the sheet; warnings alone leave it 0.");
  check->add_option("module", o.module, "the module")->required()->check(moduleName);
  check->add_option("sheet", o.files, "the parameter sheet")->required()->expected(1);
  check->add_option("--sheet2", o.sheet2, "the second sheet of a mode that reads one");
  addMode(check);

  CLI::App* templ = app.add_subcommand(
      "template",
      "Prints a parameter sheet for MODULE on standard output: names and units in columns A and B, example values "
      "in column C. Redirect it into IN_FM.txt and edit it.");
  templ->add_option("module", o.module, "the module")->required()->check(moduleName);
  templ->add_flag("--sheet2", o.secondSheet, "the second sheet of the mode instead");
  templ->add_flag("--markdown", o.markdown, "the sheet's parameters as Markdown tables instead");
  addMode(templ);

  CLI::App* plot = app.add_subcommand(
      "plot",
      "Draws the result sheets in DIR as PNG pictures through gnuplot and writes each gnuplot script beside its "
      "picture. The module is the one that 'run' recorded in DIR, or the one given.");
  plot->add_option("dir", o.files, "a directory of result sheets")->required()->expected(1);
  plot->add_option("--module", o.module, "the module whose sheets these are")->check(moduleName);
  addMode(plot);

  CLI::App* csv = app.add_subcommand("csv", "Prints the result sheet SHEET as UTF-8 CSV (RFC 4180).");
  csv->add_option("sheet", o.files, "a result sheet")->required()->expected(1);
  csv->add_option("-o", o.out, "write the CSV into this file");

  CLI::App* demo = app.add_subcommand(
      "demo",
      "Runs every module (every mode) on its example sheet and draws its plots, then a few example sweeps and their "
      "maps, into DIR (default out).");
  demo->add_option("-o", o.out, "the directory of the runs");

  sweep::SweepOptions sweepOptions;
  CLI::App* sweep = sweep::AddSweepCommand(app, sweepOptions);

  CLI::App* modules = app.add_subcommand("modules", "Lists the modules with their entries and modes.");
  modules->add_flag("--markdown", o.markdown, "the key figures of each module as Markdown tables instead");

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
  if (run->parsed()) {
    o.files.insert(o.files.begin(), o.module);
    return CommandRun(o);
  }
  if (check->parsed()) {
    o.files.insert(o.files.begin(), o.module);
    return CommandCheck(o);
  }
  if (templ->parsed()) return CommandTemplate(o);
  if (plot->parsed()) return CommandPlot(o);
  if (csv->parsed()) return CommandCsv(o);
  if (demo->parsed()) return CommandDemo(o);
  if (modules->parsed()) return CommandModules(o);
  if (sweep->parsed()) return sweep::CommandSweep(sweepOptions);
  std::cout << app.help();
  return kUsage;
}
