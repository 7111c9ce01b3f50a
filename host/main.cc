// quenzary: runs the simulation modules on parameter sheets, checks sheets,
// writes templates, and turns result sheets into plots and CSV.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "examples_dir.h"
#include "module.h"
#include "quenzary/entry.h"
#include "quenzary/platform_io.h"
#include "quenzary/sheet.h"
#include "quenzary/sjis.h"
#include "version.h"

namespace quenzary::host {
namespace {

const char kRunMarker[] = "quenzary-run.txt";

const char kUsage[] =
    "usage: quenzary COMMAND [ARGS]\n"
    "\n"
    "Runs the exposure-equipment simulation modules on tab-separated parameter\n"
    "sheets and presents their result sheets.\n"
    "\n"
    "commands:\n"
    "  run MODULE [SHEET [SHEET2]] [-o DIR]  run a module (default sheet: its example)\n"
    "  check MODULE SHEET            list every problem of a sheet with its cell\n"
    "  template MODULE               print a labelled parameter sheet to edit\n"
    "  plot DIR                      draw the result sheets in DIR as PNG (gnuplot)\n"
    "  csv SHEET                     print a result sheet as UTF-8 CSV\n"
    "  demo [-o DIR]                 run every module on its example, with plots\n"
    "  modules                       list the modules\n"
    "\n"
    "Options of run, check and template: --mode N (lensdesign), --sheet2 FILE\n"
    "(the second sheet of a mode that reads one). 'quenzary COMMAND --help'\n"
    "describes a command; 'quenzary --version' prints the version.\n";

const std::map<std::string, std::string> kCommandHelp = {
    {"run",
     "usage: quenzary run MODULE [SHEET [SHEET2]] [-o DIR] [--mode N] [--sheet2 FILE]\n"
     "Runs MODULE on SHEET (default: the module's example sheet) and leaves its\n"
     "result sheets in DIR (default out/MODULE), then prints a short summary.\n"
     "SHEET2, like --sheet2, is the second sheet of a mode that reads one.\n"
     "Exit status 1 when the module refuses the sheet.\n"},
    {"check",
     "usage: quenzary check MODULE SHEET [--mode N] [--sheet2 FILE]\n"
     "Lists every problem of SHEET for MODULE, each with its cell (C14), the\n"
     "parameter and what is wrong. Exit status 1 when the module would refuse\n"
     "the sheet; warnings alone leave it 0.\n"},
    {"template",
     "usage: quenzary template MODULE [--mode N] [--sheet2]\n"
     "Prints a parameter sheet for MODULE on standard output: names and units in\n"
     "columns A and B, example values in column C. With --sheet2, the second\n"
     "sheet of the mode instead. Redirect it into IN_FM.txt and edit it.\n"},
    {"plot",
     "usage: quenzary plot DIR [--module NAME] [--mode N]\n"
     "Draws the result sheets in DIR as PNG pictures through gnuplot and writes\n"
     "each gnuplot script beside its picture. The module is the one that 'run'\n"
     "recorded in DIR, or the one given.\n"},
    {"csv",
     "usage: quenzary csv SHEET [-o FILE]\n"
     "Prints the result sheet SHEET as UTF-8 CSV (RFC 4180).\n"},
    {"demo",
     "usage: quenzary demo [-o DIR]\n"
     "Runs every module (every mode) on its example sheet and draws its plots,\n"
     "into DIR (default out).\n"},
    {"modules", "usage: quenzary modules\nLists the modules with their entries and modes.\n"},
};

struct Args {
  std::vector<std::string> positional;
  std::string outDir;
  std::string sheet2;
  std::string module;
  int mode = -1;
  bool help = false;
  bool secondSheet = false;
};

bool ParseArgs(int argc, char** argv, Args& args) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::cerr << "quenzary: " << a << " needs a value\n";
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      args.help = true;
    } else if (a == "-o") {
      if (!value(args.outDir)) return false;
    } else if (a == "--sheet2") {
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        args.sheet2 = argv[++i];
      }
      args.secondSheet = true;
    } else if (a == "--module") {
      if (!value(args.module)) return false;
    } else if (a == "--mode") {
      std::string m;
      if (!value(m)) return false;
      char* end = nullptr;
      args.mode = static_cast<int>(std::strtol(m.c_str(), &end, 10));
      if (m.empty() || *end) {
        std::cerr << "quenzary: --mode needs a whole number, not '" << m << "'\n";
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      std::cerr << "quenzary: unknown option " << a << "\n";
      return false;
    } else {
      args.positional.push_back(a);
    }
  }
  return true;
}

const ModuleSpec* ModuleOrComplain(const std::string& name) {
  const ModuleSpec* m = FindModule(name);
  if (!m) {
    std::cerr << "quenzary: no module '" << name << "'; the modules are:";
    for (const ModuleSpec& s : Modules()) std::cerr << " " << s.name;
    std::cerr << "\n";
  }
  return m;
}

const ModeSpec* ModeOrComplain(const ModuleSpec& m, int mode) {
  if (mode < 0) return &m.modes.front();
  for (const ModeSpec& s : m.modes)
    if (s.mode == mode) return &s;
  std::cerr << "quenzary: " << m.name << " has no mode " << mode << "\n";
  return nullptr;
}

std::string DefaultOutDir(const ModuleSpec& m, const ModeSpec& mode) {
  std::string dir = "out/" + m.name;
  if (m.modes.size() > 1) dir += "-mode" + std::to_string(mode.mode);
  return dir;
}

int RunModule(const ModuleSpec& m, const ModeSpec& mode, const fs::path& sheet, const fs::path& sheet2,
              const fs::path& outDir) {
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) {
    std::cerr << outDir.string() << ": cannot create the directory: " << ec.message() << "\n";
    return 1;
  }
  RunRequest request{sheet, sheet2, outDir, mode.mode};
  std::vector<std::string> outputs;
  for (const std::string& name : m.outputs) outputs.push_back((outDir / name).string());
  fs::remove(outDir / kRunMarker, ec);
  const int status = RunEntry(outputs, [&] { return m.run(request); });
  if (status != 0) return 1;
  std::ofstream(outDir / kRunMarker) << m.name << "\t" << mode.mode << "\n" << VersionLine() << "\n";
  std::cout << m.name << (m.modes.size() > 1 ? " mode " + std::to_string(mode.mode) : std::string())
            << ": result sheets in " << outDir.string() << "/:";
  for (const std::string& name : m.outputs) std::cout << " " << name;
  std::cout << "\n";
  if (m.summary) {
    CLocaleScope c;
    std::cout << m.summary(outDir, mode.mode);
  }
  return 0;
}

int CommandRun(const Args& args) {
  if (args.positional.empty() || args.positional.size() > 3 ||
      (args.positional.size() == 3 && !args.sheet2.empty())) {
    std::cerr << kCommandHelp.at("run");
    return 2;
  }
  const ModuleSpec* m = ModuleOrComplain(args.positional[0]);
  if (!m) return 2;
  const ModeSpec* mode = ModeOrComplain(*m, args.mode);
  if (!mode) return 2;
  const fs::path sheet = args.positional.size() > 1 ? fs::path(args.positional[1]) : ExamplesDir() / mode->example;
  fs::path sheet2 = args.positional.size() > 2 ? fs::path(args.positional[2]) : fs::path(args.sheet2);
  if (sheet2.empty() && !mode->example2.empty()) sheet2 = ExamplesDir() / mode->example2;
  const fs::path outDir = args.outDir.empty() ? fs::path(DefaultOutDir(*m, *mode)) : fs::path(args.outDir);
  return RunModule(*m, *mode, sheet, sheet2, outDir);
}

int CommandCheck(const Args& args) {
  if (args.positional.size() != 2) {
    std::cerr << kCommandHelp.at("check");
    return 2;
  }
  const ModuleSpec* m = ModuleOrComplain(args.positional[0]);
  if (!m) return 2;
  const ModeSpec* mode = ModeOrComplain(*m, args.mode);
  if (!mode) return 2;
  RunRequest request{args.positional[1], args.sheet2, "", mode->mode};
  if (request.sheet2.empty() && !mode->example2.empty()) request.sheet2 = ExamplesDir() / mode->example2;
  std::vector<SheetProblem> problems;
  try {
    CLocaleScope c;
    problems = m->check(request);
  } catch (const RunError& e) {
    std::cout << e.what() << " [refused]\n";
    return 1;
  }
  bool refuses = false;
  for (const SheetProblem& p : problems) {
    std::cout << request.sheet.string() << ": ";
    if (p.row >= 0) std::cout << CellAddress(p.row, p.column) << ": ";
    if (!p.parameter.empty()) std::cout << p.parameter << ": ";
    std::cout << p.message << (p.refuses ? " [refused]" : " [warning]") << "\n";
    refuses = refuses || p.refuses;
  }
  if (problems.empty()) std::cout << request.sheet.string() << ": no problems for " << m->name << "\n";
  return refuses ? 1 : 0;
}

int CommandTemplate(const Args& args) {
  if (args.positional.size() != 1) {
    std::cerr << kCommandHelp.at("template");
    return 2;
  }
  const ModuleSpec* m = ModuleOrComplain(args.positional[0]);
  if (!m) return 2;
  const ModeSpec* mode = ModeOrComplain(*m, args.mode);
  if (!mode) return 2;
  const std::string& name = args.secondSheet ? mode->example2 : mode->example;
  if (name.empty()) {
    std::cerr << "quenzary: " << m->name << " has no second sheet in this mode\n";
    return 2;
  }
  std::ifstream in(ExamplesDir() / name, std::ios::binary);
  if (!in) {
    std::cerr << (ExamplesDir() / name).string() << ": cannot open the example sheet\n";
    return 1;
  }
  std::cout << in.rdbuf();
  return std::cout.good() ? 0 : 1;
}

std::string Csv(const fs::path& sheet) {
  const FilePtr in = OpenRegularFile(sheet.string(), "the result sheet");
  std::ostringstream csv;
  std::string line;
  while (ReadLine(in.get(), line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string utf8 = SjisToUtf8(line);
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = utf8.find('\t', start);
      const std::string field = utf8.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      if (field.find_first_of(",\"\r\n") != std::string::npos) {
        csv << '"';
        for (char c : field) csv << (c == '"' ? "\"\"" : std::string(1, c));
        csv << '"';
      } else {
        csv << field;
      }
      if (tab == std::string::npos) break;
      csv << ',';
      start = tab + 1;
    }
    csv << "\r\n";
  }
  return csv.str();
}

int CommandCsv(const Args& args) {
  if (args.positional.size() != 1) {
    std::cerr << kCommandHelp.at("csv");
    return 2;
  }
  std::string csv;
  try {
    csv = Csv(args.positional[0]);
  } catch (const RunError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  if (args.outDir.empty()) {
    std::cout << csv;
    return std::cout.good() ? 0 : 1;
  }
  std::ofstream out(args.outDir, std::ios::binary);
  out << csv;
  out.close();
  if (!out) {
    std::cerr << args.outDir << ": cannot write the CSV file\n";
    return 1;
  }
  return 0;
}

int RunGnuplot(const fs::path& dir, const std::string& script) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execlp("gnuplot", "gnuplot", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PlotDir(const ModuleSpec& m, int mode, const fs::path& dir) {
  std::vector<PlotSpec> plots;
  {
    CLocaleScope c;
    plots = m.plots ? m.plots(dir, mode) : std::vector<PlotSpec>{};
  }
  int failures = 0;
  for (const PlotSpec& plot : plots) {
    const std::string script = plot.name + ".gp";
    {
      std::ofstream out(dir / script, std::ios::binary);
      out << "# Plot of the " << m.name << " result sheets in this directory; edit and run\n"
          << "#   gnuplot " << script << "\n"
          << "set terminal pngcairo noenhanced size 1100,800 font \"IPAGothic,11\"\n"
          << "set output " << GnuplotQuote(plot.name + ".png") << "\n"
          << "set datafile separator \"\\t\"\n"
          << "set grid\n"
          << plot.script;
    }
    const int status = RunGnuplot(dir, script);
    if (status == 127) {
      std::cerr << "quenzary: gnuplot is not installed (Debian package gnuplot-nox); the script is "
                << (dir / script).string() << "\n";
      return 1;
    }
    if (status != 0) {
      std::cerr << (dir / script).string() << ": gnuplot failed\n";
      ++failures;
      continue;
    }
    std::cout << "plot: " << (dir / (plot.name + ".png")).string() << "\n";
  }
  return failures ? 1 : 0;
}

int CommandPlot(const Args& args) {
  if (args.positional.size() != 1) {
    std::cerr << kCommandHelp.at("plot");
    return 2;
  }
  const fs::path dir = args.positional[0];
  std::string name = args.module;
  int mode = args.mode;
  if (name.empty()) {
    std::ifstream marker(dir / kRunMarker);
    int recorded = 0;
    if (!(marker >> name >> recorded)) {
      std::cerr << dir.string() << ": no " << kRunMarker << " from 'quenzary run'; name the module with --module\n";
      return 2;
    }
    if (mode < 0) mode = recorded;
  }
  const ModuleSpec* m = ModuleOrComplain(name);
  if (!m) return 2;
  const ModeSpec* modeSpec = ModeOrComplain(*m, mode);
  if (!modeSpec) return 2;
  for (const std::string& sheet : m->outputs) {
    if (!fs::exists(dir / sheet)) {
      std::cerr << (dir / sheet).string() << ": no such result sheet\n";
      return 1;
    }
  }
  return PlotDir(*m, modeSpec->mode, dir);
}

int CommandDemo(const Args& args) {
  const fs::path root = args.outDir.empty() ? fs::path("out") : fs::path(args.outDir);
  int failures = 0;
  for (const ModuleSpec& m : Modules()) {
    for (const ModeSpec& mode : m.modes) {
      std::string leaf = m.name;
      if (m.modes.size() > 1) leaf += "-mode" + std::to_string(mode.mode);
      const fs::path dir = root / leaf;
      const fs::path sheet2 = mode.example2.empty() ? fs::path() : ExamplesDir() / mode.example2;
      if (RunModule(m, mode, ExamplesDir() / mode.example, sheet2, dir) != 0 || PlotDir(m, mode.mode, dir) != 0)
        ++failures;
    }
  }
  if (failures) std::cerr << "quenzary demo: " << failures << " run(s) failed\n";
  return failures ? 1 : 0;
}

int CommandModules() {
  for (const ModuleSpec& m : Modules()) {
    std::cout << m.name << " (lib" << m.name << ".so, entry " << m.entry << "): " << m.description << "\n";
    if (m.modes.size() > 1)
      for (const ModeSpec& mode : m.modes) std::cout << "  mode " << mode.mode << ": " << mode.description << "\n";
  }
  return 0;
}

}  // namespace
}  // namespace quenzary::host

int main(int argc, char** argv) {
  using namespace quenzary::host;
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
    std::cout << kUsage;
    return argc < 2 ? 2 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::cout << VersionLine() << "\n";
    return 0;
  }
  const std::string command = argv[1];
  Args args;
  if (!ParseArgs(argc, argv, args)) return 2;
  auto help = kCommandHelp.find(command);
  if (help == kCommandHelp.end()) {
    std::cerr << "quenzary: unknown command '" << command << "'\n" << kUsage;
    return 2;
  }
  if (args.help) {
    std::cout << help->second;
    return 0;
  }
  if (command == "run") return CommandRun(args);
  if (command == "check") return CommandCheck(args);
  if (command == "template") return CommandTemplate(args);
  if (command == "plot") return CommandPlot(args);
  if (command == "csv") return CommandCsv(args);
  if (command == "demo") return CommandDemo(args);
  return CommandModules();
}
