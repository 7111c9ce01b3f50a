// The process window of a finished focus sweep: each case's image read back
// from its kept directory, the dose interval of each focus value, the
// window of each value of the other swept parameters, its tables
// (window.csv, el_dof.csv), its figures and its plots.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "quenzary/focus_window.h"
#include "quenzary/module.h"
#include "quenzary/report.h"
#include "sweep/sweep.h"
#include "sweep/sweep_values.h"

namespace quenzary::window {

namespace fs = std::filesystem;

inline constexpr const char* kWindowTable = "window.csv";
inline constexpr const char* kElDofTable = "el_dof.csv";
inline constexpr const char* kWindowSettings = "window.txt";

struct WindowSettings {
  std::string focus;       // the focus parameter's key in the sweep
  double targetCd = 0;     // L
  double tolerance = 0;    // L, or −percent of the target
  int axis = 0;            // 0: x, 1: y
  double el = 5;           // %
  double dof = 0;          // L; 0: not asked
  double threshold = 0.3;  // the nominal dose is 1/threshold; nils is taken there
  double Tolerance() const { return CdTolerance(targetCd, tolerance); }
};

// One case of the sweep: its focus value and its image's centre profile.
struct WindowCase {
  double focus;
  Profile profile;  // empty when the case did not run to its result sheets
  DoseInterval dose;
};

// The window at one value of the other swept parameters.
struct WindowGroup {
  std::vector<std::string> label;  // the other parameters' values, as sweep.csv writes them
  std::vector<WindowCase> cases;   // in increasing focus
  FocusBoundaries boundaries;
  double maxEl = 0;                // %
  FocusRange longest{};            // the range of dof_at_el
  double elAtDof = 0;              // %
};

struct WindowResult {
  std::vector<std::string> labelHeaders;  // the other parameters' columns
  std::string focusHeader;
  std::string focusUnit;  // the focus parameter's unit: that of dof_at_el and best_focus ("-": a pure number)
  std::vector<WindowGroup> groups;
};

// Whether `values` holds 2 distinct values: a window needs a focus range.
bool HasTwoValues(const sweep::ValueList& values);
// Reads the sweep's kept cases and computes every window. Throws
// sweep::SweepError when the sweep is not a grid over the focus parameter,
// has fewer than 2 distinct focus values or its cases kept no result
// sheets.
WindowResult ComputeWindow(const sweep::Sweep& sweep, const WindowSettings& settings);
// The window's figures of a group as key figures (max_el, dof_at_el,
// el_at_dof, best_focus, best_dose, dof_at_sweep_end), lengths in the
// focus parameter's unit.
std::vector<KeyFigure> WindowFigures(const WindowResult& result, const WindowGroup& group,
                                     const WindowSettings& settings);
// The line that says the range of dof_at_el reaches an end of the focus
// sweep (so the depth of focus may be longer); empty when it does not.
std::string SweepEndWarning(const WindowResult& result, const WindowGroup& group);
// Writes DIR/window.csv and DIR/el_dof.csv.
void WriteWindowTables(const fs::path& dir, const WindowResult& result, const WindowSettings& settings);
// The plots: per group the window in the focus–dose plane and the Bossung
// curves with the tolerance band; the EL–DOF curves of all groups on one.
std::vector<PlotSpec> WindowPlots(const WindowResult& result, const WindowSettings& settings);

}  // namespace quenzary::window
