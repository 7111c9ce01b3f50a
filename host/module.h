// How a module presents itself to the host program: how to run it, check
// its sheets, summarise and plot its results. Each module registers one
// ModuleSpec in its own file under host/modules/.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quenzary/check.h"

namespace quenzary::host {

namespace fs = std::filesystem;

struct RunRequest {
  fs::path sheet;   // the parameter sheet (IN_FM.txt)
  fs::path sheet2;  // the second sheet where a mode has one (IN_FM2.txt)
  fs::path outDir;  // where the result sheets go, under their own names
  int mode = 0;
};

struct ModeSpec {
  int mode;                 // 0 for modules without a mode argument
  std::string description;  // one line
  std::string example;      // example parameter sheet, file name in examples/
  std::string example2;     // example second sheet, or empty
};

struct PlotSpec {
  std::string name;    // the picture is <name>.png, its script <name>.gp
  std::string script;  // gnuplot commands after the terminal set-up; paths relative to the result directory
};

struct ModuleSpec {
  std::string name;   // library name: lib<name>.so
  std::string entry;  // its exported entry
  std::string description;
  std::vector<ModeSpec> modes;
  std::vector<std::string> outputs;  // result sheet names, in the order they are written
  // Runs the module's C++ API; returns the result of the last close, throws RunError on refusal.
  std::function<int(const RunRequest&)> run;
  // Every problem of the sheets in the request (reading them may throw RunError).
  std::function<std::vector<SheetProblem>(const RunRequest&)> check;
  // A few lines about the results in outDir.
  std::function<std::string(const fs::path& outDir, int mode)> summary;
  std::function<std::vector<PlotSpec>(const fs::path& outDir, int mode)> plots;
};

// Adds a module to the host; call from a static Registration object.
void RegisterModule(ModuleSpec module);
const std::vector<ModuleSpec>& Modules();
const ModuleSpec* FindModule(const std::string& name);

struct Registration {
  explicit Registration(ModuleSpec module) { RegisterModule(std::move(module)); }
};

// A result sheet read back: header titles in UTF-8 (first line) and the
// numeric rows below it (a field that is not a number reads as NaN).
struct ResultTable {
  std::vector<std::string> titles;
  std::vector<std::vector<double>> rows;
};
ResultTable ReadResultTable(const fs::path& sheet);

// Quotes a UTF-8 text for a gnuplot script.
std::string GnuplotQuote(const std::string& text);

}  // namespace quenzary::host
