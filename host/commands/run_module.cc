#include "run_module.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "quenzary/display_text.h"
#include "quenzary/entry.h"
#include "quenzary/platform_io.h"
#include "quenzary/utf8.h"
#include "run_progress.h"
#include "version.h"

namespace quenzary::commands {

namespace {

void PrintFigures(const ModuleDescriptor& m, const fs::path& dir, int mode, const FigureSettings& given) {
  if (!m.figures) return;
  CLocaleScope c;
  for (const KeyFigure& f : m.figures(dir, mode, SettingsOf(m, given))) {
    std::cout << FigureLine(f.name, f.value, f.unit);
  }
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

}  // namespace

std::string Leaf(const ModuleDescriptor& m, const ModeDescriptor& mode) {
  return m.modes.size() > 1 ? m.name + "-mode" + std::to_string(mode.mode) : m.name;
}

std::vector<SheetProblem> SheetProblems(const ModuleDescriptor& m, const ModeDescriptor& mode,
                                        const RunRequest& request) {
  CLocaleScope c;
  return m.check ? m.check(request) : CheckSheets(mode, request);
}

int RunModule(const ModuleDescriptor& m, const ModeDescriptor& mode, const fs::path& sheet, const fs::path& sheet2,
              const fs::path& outDir, const FigureSettings& settings, bool strict, const fs::path& progressFile) {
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
  int status;
  {
    RunProgress progress(Leaf(m, mode), ::isatty(STDERR_FILENO), progressFile);
    status = RunEntry(outputs, [&] { return m.run(request); });
    if (status == 0) progress.Done();
  }
  if (status != 0) return 1;
  std::ofstream(outDir / kRunMarker) << m.name << "\t" << mode.mode << "\n" << host::VersionLine() << "\n";
  std::cout << m.name << (m.modes.size() > 1 ? " mode " + std::to_string(mode.mode) : std::string())
            << ": result sheets in " << outDir.string() << "/:";
  for (const std::string& name : m.outputs) std::cout << " " << name;
  std::cout << "\n";
  PrintFigures(m, outDir, mode.mode, settings);
  return 0;
}

}  // namespace quenzary::commands
