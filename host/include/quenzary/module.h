// What a module tells the host about itself, module by module and without
// the host naming any: how to run it through its C++ API, its parameter
// sheets (the tables that `check`, `template` and the documentation use),
// its result sheets, its key figures and its plots. Each module folder
// defines one ModuleDescriptor and registers it with a static Registration.
//
// A parameter sweep uses the same: SheetTable::Find for a parameter by name
// or cell, SheetTable::Check for a case's sheet, `run` in the case's
// directory, and `figures` on the directory afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "quenzary/check.h"
#include "quenzary/dose_interval.h"
#include "quenzary/param_table.h"

namespace quenzary {

namespace fs = std::filesystem;

struct RunRequest {
  fs::path sheet;   // the parameter sheet (IN_FM.txt)
  fs::path sheet2;  // the second sheet where a mode has one (IN_FM2.txt)
  fs::path outDir;  // where the result sheets go, under their own names
  int mode = 0;
};

struct ModeDescriptor {
  int mode;                  // 0 for modules without a mode argument
  std::string description;   // one line
  std::string example;       // example parameter sheet: a file of the module's examples
  std::string example2;      // example second sheet, or empty
  const SheetTable* sheet;   // the parameter sheet's table
  const SheetTable* sheet2;  // the second sheet's table, or null
};

// A named number computed from a run's result sheets. Not-a-number when
// the sheets do not define it (no data lines, a lost ray, a feature that
// is not closed inside the window); the definitions say when.
struct KeyFigure {
  std::string name;  // a name that a table column or a command line can carry: "settling_time"
  std::string unit;  // "s", "mm", "-" for a pure number, "L" for the sheet's length unit
  double value;
};

// The documentation of a key figure (or of a family of them, "rms_radius_wN").
struct FigureInfo {
  std::string name;
  std::string unit;
  std::string definition;
};

// The unit that `figures` documents for the key figure `name`, empty when
// none of them documents it. An entry may document several figures, its
// names and units separated by ", " ("merit_first, merit_last"; units
// "1/L, L" pair with the names in order), and a family: "_wN" stands for
// "_w" and a wavelength number, "(v)" for any label in parentheses.
std::string DocumentedUnit(const std::vector<FigureInfo>& figures, const std::string& name);
// The key figure `name` with `value` and the unit `figures` documents for
// it, so that a figure's unit is written once; throws std::logic_error for
// an undocumented name.
KeyFigure FigureOf(const std::vector<FigureInfo>& figures, const std::string& name, double value);

// A setting of the key figures, given on the command line as --NAME VALUE.
struct FigureSetting {
  std::string name;  // "threshold"
  double value;      // its default
  std::string help;
  // Reads a value that is not a plain number ("10%", "y"); null: numbers only.
  std::function<bool(const std::string& text, double& value)> parse = nullptr;
};
using FigureSettings = std::map<std::string, double>;
// The value of a setting as the command line gives it: a finite number, or
// what the setting's own `parse` accepts.
bool ParseSettingValue(const FigureSetting& setting, const std::string& text, double& value);

// What the process window over focus reads from a module whose results hold
// an intensity image.
struct ImageAccess {
  std::string focus;  // the parameter that is focus by default; empty: the module has no image
  // The centre line in x (axis 0) or the centre column in y (axis 1) of the
  // image in outDir, as the module's width_x and width_y measure it.
  std::function<window::Profile(const fs::path& outDir, int mode, int axis)> profile;
  // The options of `quenzary window MODULE` (focus, target, tolerance) with
  // which the demo draws the window of the example sheet; empty: none.
  std::vector<std::string> example = {};
};

// One picture: its script is written as `write` gives it, after the lines
// that pick the terminal and the output file. Paths in the script are
// relative to the result directory.
struct PlotSpec {
  std::string name;  // the picture is <name>.png, its script <name>.gp
  std::function<void(std::ostream& script)> write;
};

// Cases that a sweep's maps mark, by one of their key figures: a stage
// whose largest closed-loop pole is 1 or more is unstable, and its margins
// are not numbers; the map says so rather than leave the cells blank.
struct CaseMark {
  std::string figure;  // the key figure that decides: "largest_pole"
  double atLeast;      // marked where it is this or more
  std::string label;   // what the marked cases are: "unstable"
};

struct ModuleDescriptor {
  std::string name;   // library name: lib<name>.so
  std::string entry;  // its exported entry
  std::string description;
  std::vector<ModeDescriptor> modes;
  std::vector<std::string> outputs;       // result sheet names, in the order they are written
  std::vector<FigureSetting> settings = {};  // settings of its key figures, with their defaults
  std::vector<FigureInfo> figureInfo = {};   // the key figures of every mode
  // Runs the module's C++ API; returns the result of the last close, throws RunError on refusal.
  std::function<int(const RunRequest&)> run;
  // Every problem of the sheets in the request (reading them may throw
  // RunError). Empty: the tables of the mode check the sheets.
  std::function<std::vector<SheetProblem>(const RunRequest&)> check = {};
  // The key figures of the results in outDir. `settings` holds every
  // setting of the module, defaults filled in.
  std::function<std::vector<KeyFigure>(const fs::path& outDir, int mode, const FigureSettings& settings)> figures = {};
  std::function<std::vector<PlotSpec>(const fs::path& outDir, int mode)> plots;
  ImageAccess image = {};
  std::vector<CaseMark> marks = {};
  // The version of the key figures' definitions: raised whenever what a
  // figure means changes, so that a sweep recorded with one version is not
  // continued with another into one table. 1: as before versions were
  // recorded.
  int figureDefinitions = 1;
};

// Adds a module to the host; call from a static Registration object.
void RegisterModule(ModuleDescriptor module);
// Every module, in the order of their entries.
const std::vector<ModuleDescriptor>& Modules();
const ModuleDescriptor* FindModule(const std::string& name);
// The mode `mode` of `module`, its first for a negative `mode`; null when
// it has no such mode.
const ModeDescriptor* FindMode(const ModuleDescriptor& module, int mode);

struct Registration {
  explicit Registration(ModuleDescriptor module) { RegisterModule(std::move(module)); }
};

// A small sweep over the module's example sheet that shows how its key
// figures vary; `quenzary demo` runs it and draws it. Register one with a
// static SweepExampleRegistration beside the module's Registration.
struct SweepExample {
  std::string module;
  std::string name;  // the sweep's directory in the demo's: sweep-<name>
  std::vector<std::string> sets;  // NAME=VALUES, as --set takes them
  std::vector<std::pair<std::string, std::string>> settings;  // setting name, VALUES
};
void RegisterSweepExample(SweepExample example);
// Every example, in the order of their modules' entries.
const std::vector<SweepExample>& SweepExamples();

struct SweepExampleRegistration {
  explicit SweepExampleRegistration(SweepExample example) { RegisterSweepExample(std::move(example)); }
};

// The problems of a request's sheets as the mode's tables find them.
std::vector<SheetProblem> CheckSheets(const ModeDescriptor& mode, const RunRequest& request);
// The settings with every default filled in and `given` applied.
FigureSettings SettingsOf(const ModuleDescriptor& module, const FigureSettings& given = {});

}  // namespace quenzary
