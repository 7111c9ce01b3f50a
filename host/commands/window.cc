#include "window.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "../plot.h"
#include "atomic_file.h"
#include "quenzary/display_text.h"
#include "quenzary/entry.h"
#include "quenzary/module.h"
#include "sweep/sweep.h"
#include "sweep/sweep_command.h"
#include "sweep/sweep_error.h"
#include "sweep/sweep_prepare.h"
#include "sweep/sweep_values.h"
#include "window/window_report.h"

namespace quenzary::window {
namespace {

using sweep::SweepError;

constexpr int kUsage = 2;

// A number as a sweep's setting or window.txt holds it: exact.
std::string Exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

double SettingFrom(const ModuleDescriptor& m, const std::string& name, const std::string& text) {
  for (const FigureSetting& s : m.settings)
    if (s.name == name) {
      double value = 0;
      if (!ParseSettingValue(s, text, value)) throw SweepError("--" + name + " " + text + ": " + s.help);
      return value;
    }
  throw SweepError(m.name + " has no setting --" + name);
}

// The settings of the window: those given over `base`.
WindowSettings Settled(const ModuleDescriptor& m, WindowSettings w, const WindowOptions& o) {
  if (!o.targetCd.empty()) w.targetCd = SettingFrom(m, "target-cd", o.targetCd);
  if (!o.tolerance.empty()) w.tolerance = SettingFrom(m, "cd-tolerance", o.tolerance);
  if (!o.axis.empty()) {
    if (o.axis != "x" && o.axis != "y") throw SweepError("--cd-axis " + o.axis + ": give x or y");
    w.axis = o.axis == "y";
  }
  if (!o.el.empty()) w.el = SettingFrom(m, "el", o.el);
  if (!o.dof.empty()) w.dof = SettingFrom(m, "dof", o.dof);
  if (!o.threshold.empty()) w.threshold = SettingFrom(m, "threshold", o.threshold);
  if (!(w.targetCd > 0)) throw SweepError("--target-cd: give the target width, a length above 0");
  const double tolerance = w.Tolerance();
  if (!(tolerance > 0) || tolerance >= w.targetCd)
    throw SweepError("--cd-tolerance: the tolerance (" + Exact(tolerance) + ") must be above 0 and below the target (" +
                     Exact(w.targetCd) + ")");
  if (!(w.el >= 0 && w.el < 200)) throw SweepError("--el " + o.el + ": give an exposure latitude from 0 to 200 %");
  if (!(w.dof >= 0)) throw SweepError("--dof " + o.dof + ": give a depth of focus of 0 (not asked) or more");
  if (!(w.threshold > 0)) throw SweepError("--threshold " + o.threshold + ": give a threshold above 0");
  return w;
}

WindowSettings Defaults(const ModuleDescriptor& m) {
  const FigureSettings s = SettingsOf(m);
  WindowSettings w;
  w.focus = m.image.focus;
  w.targetCd = s.at("target-cd");
  w.tolerance = s.at("cd-tolerance");
  w.axis = s.at("cd-axis") == 1;
  w.el = s.at("el");
  w.dof = s.at("dof");
  w.threshold = s.at("threshold");
  return w;
}

// DIR/window.txt: the settings of the last window of the sweep, one
// "name<TAB>value" a line, so that `quenzary window DIR` recomputes it.
void SaveSettings(const fs::path& dir, const WindowSettings& w) {
  WriteFileAtomically(dir / kWindowSettings, "focus\t" + w.focus + "\ntarget-cd\t" + Exact(w.targetCd) +
                                                       "\ncd-tolerance\t" + Exact(w.tolerance) + "\ncd-axis\t" +
                                                       (w.axis ? "y" : "x") + "\nel\t" + Exact(w.el) + "\ndof\t" +
                                                       Exact(w.dof) + "\nthreshold\t" + Exact(w.threshold) + "\n");
}

WindowSettings LoadSettings(const fs::path& dir, WindowSettings w) {
  std::ifstream in(dir / kWindowSettings);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string name = line.substr(0, tab), text = line.substr(tab + 1);
    double v = 0;
    const bool number = sweep::ParseNumber(text, v);
    if (name == "focus") w.focus = text;
    else if (name == "cd-axis") w.axis = text == "y";
    else if (!number) continue;
    else if (name == "target-cd") w.targetCd = v;
    else if (name == "cd-tolerance") w.tolerance = v;
    else if (name == "el") w.el = v;
    else if (name == "dof") w.dof = v;
    else if (name == "threshold") w.threshold = v;
  }
  return w;
}

// A number for people: 6 significant digits.
std::string Short(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void PrintFigure(const KeyFigure& f) {
  CLocaleScope c;
  const std::string line = FigureLine(f.name, f.value, f.unit);
  std::cout << line;
}

// Computes, writes, prints and draws the window of the finished sweep in `dir`.
int Analyse(const sweep::Sweep& sweep, const WindowSettings& w) {
  const auto start = std::chrono::steady_clock::now();
  const WindowResult result = ComputeWindow(sweep, w);
  WriteWindowTables(sweep.dir(), result, w);
  SaveSettings(sweep.dir(), w);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "window " << sweep.dir().string() << ": focus " << result.focusHeader << ", CD along "
            << (w.axis ? "y" : "x") << " " << Short(w.targetCd) << " ± " << Short(w.Tolerance()) << ", EL "
            << Short(w.el) << " %" << (w.dof > 0 ? ", DOF " + Short(w.dof) : std::string()) << "\n";
  for (const WindowGroup& g : result.groups) {
    if (!result.labelHeaders.empty()) {
      std::cout << " ";
      for (std::size_t i = 0; i < g.label.size(); ++i) std::cout << " " << result.labelHeaders[i] << " = " << g.label[i];
      std::cout << ":\n";
    }
    if (std::isnan(g.maxEl)) std::cout << "  no focus prints the target within tolerance\n";
    for (const KeyFigure& f : WindowFigures(result, g, w)) PrintFigure(f);
    if (const std::string warning = SweepEndWarning(result, g); !warning.empty())
      std::cerr << "quenzary window: " << sweep.dir().string() << ": " << warning << "\n";
  }
  char took[64];
  std::snprintf(took, sizeof took, "%.3f s", seconds);
  std::cout << "tables: " << (sweep.dir() / kWindowTable).string() << ", " << (sweep.dir() / kElDofTable).string()
            << " (computed in " << took << ")\n";
  return DrawPlots("process window of " + sweep.dir().string(), WindowPlots(result, w), sweep.dir());
}

int Run(const WindowOptions& o) {
  const bool dirForm = o.targets.size() == 1 && o.out.empty() && !FindModule(o.targets[0]);
  if (dirForm) {
    if (!sweep::IsSweepDir(o.targets[0]))
      throw SweepError(o.targets[0] + ": neither a module nor the directory of a sweep");
    if (!o.focus.empty() || !o.sets.empty() || o.mode >= 0 || o.slurm)
      throw SweepError("a finished sweep keeps its focus values and parameters: give DIR with the window's settings "
                       "alone (--target-cd, --cd-tolerance, --cd-axis, --el, --dof, --threshold)");
    const sweep::Sweep sweep = sweep::Sweep::Open(o.targets[0]);
    const ModuleDescriptor& m = sweep.module();
    if (m.image.focus.empty()) throw SweepError(m.name + " has no images: it has no process window");
    return Analyse(sweep, Settled(m, LoadSettings(sweep.dir(), Defaults(m)), o));
  }
  const ModuleDescriptor* m = FindModule(o.targets[0]);
  if (!m) {
    std::string list;
    for (const ModuleDescriptor& each : Modules())
      if (!each.image.focus.empty()) list += " " + each.name;
    throw SweepError("no module '" + o.targets[0] + "'; the modules with images are:" + list);
  }
  if (m->image.focus.empty()) throw SweepError(m->name + " has no images: it has no process window");
  if (o.out.empty()) throw SweepError("name the sweep's directory with -o DIR");
  if (o.focus.empty()) throw SweepError("no focus axis: give --focus NAME=VALUES (" + m->image.focus + "=-1:1:0.1)");
  const std::size_t eq = o.focus.find('=');
  const std::string name = eq == std::string::npos ? m->image.focus : o.focus.substr(0, eq);
  const std::string values = eq == std::string::npos ? o.focus : o.focus.substr(eq + 1);
  if (!HasTwoValues(sweep::ValueList::Parse(values)))
    throw SweepError("--focus " + o.focus + ": give at least 2 focus values that differ: a window needs a range of focus");
  WindowSettings w = Settled(*m, Defaults(*m), o);

  sweep::SweepOptions s;
  static_cast<sweep::SweepRunOptions&>(s) = o;
  s.sets.insert(s.sets.begin(), name + "=" + values);
  s.keep = "all";  // the images stay for the window and for other settings later
  s.settings = {{"target-cd", Exact(w.targetCd)},
                {"cd-tolerance", Exact(w.tolerance)},
                {"cd-axis", w.axis ? "1" : "0"},
                {"threshold", Exact(w.threshold)}};
  const bool before = sweep::IsSweepDir(o.out);
  const int status = sweep::CommandSweep(s);
  if (status == kUsage && before)
    std::cerr << "quenzary window: to compute the window of the sweep in " << o.out
              << " with other settings, run no case again: quenzary window " << o.out << " --target-cd ...\n";
  if (status == kUsage || status >= 128 || !sweep::IsSweepDir(o.out)) return status;
  if (o.slurm && !o.wait) {
    if (status == 0) std::cout << "when the job has ended: quenzary window " << o.out << "\n";
    return status;
  }
  const sweep::Sweep sweep = sweep::Sweep::Open(o.out);
  w.focus = sweep.sets().front().parameter.key;
  const int drawn = Analyse(sweep, w);
  return status != 0 ? status : drawn;
}

}  // namespace

CLI::App* AddWindowCommand(CLI::App& app, WindowOptions& o) {
  CLI::App* window = app.add_subcommand(
      "window",
      "The process window over focus: runs MODULE's focus sweep (as 'quenzary sweep' does, keeping each case's "
      "images) into DIR, then writes DIR/window.csv (per focus value the dose interval within tolerance) and "
      "DIR/el_dof.csv (the EL–DOF curve), prints max_el, dof_at_el, el_at_dof, best_focus, best_dose and dof_at_sweep_end, and "
      "draws the window, the Bossung curves and the EL–DOF curve. --set adds parameters: one window per "
      "combination of their values. 'quenzary window DIR' recomputes it from the finished sweep with other "
      "settings.");
  sweep::AddSweepRunOptions(
      window, o,
      {.target = "MODULE [BASE_SHEET [BASE_SHEET2]], or the DIR of a finished focus sweep",
       .out = "the sweep's directory",
       .set = "NAME=VALUES: a further parameter (mask bias, NA, σ), one window per value",
       .jobs = "worker processes (default: the number of cores)",
       .slurm = "run the cases as a Slurm job array (see 'quenzary sweep')",
       .slurmOptions = "sbatch options for the job array",
       .chunk = "cases per Slurm task",
       .wait = "follow the Slurm job to its end, then compute the window"});
  window->add_option("--focus", o.focus,
                     "NAME=VALUES: the focus parameter and its values; VALUES alone: the module's own focus parameter");
  window->add_option("--target-cd", o.targetCd, "the target width (L)");
  window->add_option("--cd-tolerance", o.tolerance, "allowed |CD − target|: a length, or a percentage of the target (10%)");
  window->add_option("--cd-axis", o.axis, "the width measured: x (default) or y");
  window->add_option("--el", o.el, "exposure latitude of dof_at_el, % (default 5)");
  window->add_option("--dof", o.dof, "depth of focus of el_at_dof (L; default 0: not asked)");
  window->add_option("--threshold", o.threshold, "threshold whose dose 1/threshold picks among doses printing the "
                                                 "target, and where nils is taken (default 0.3)");
  return window;
}

int CommandWindow(const WindowOptions& o) {
  try {
    return Run(o);
  } catch (const SweepError& e) {
    std::cerr << "quenzary window: " << e.what() << "\n";
    return kUsage;
  } catch (const AtomicFileError& e) {
    // The machine's trouble (a full disk, a file size limit), not the command line's.
    std::cerr << "quenzary window: " << e.what() << "\n";
    return 1;
  }
}

int RunWindowExamples(const std::string& root) {
  int failures = 0;
  for (const ModuleDescriptor& m : Modules()) {
    if (m.image.example.empty()) continue;
    CLI::App app;
    WindowOptions o;
    CLI::App* command = AddWindowCommand(app, o);
    const fs::path dir = fs::path(root) / ("window-" + m.name);
    std::vector<std::string> args{"window", m.name, "-o", dir.string()};
    args.insert(args.end(), m.image.example.begin(), m.image.example.end());
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    try {
      app.parse(args);
    } catch (const CLI::ParseError& e) {
      std::cerr << "quenzary demo: the window example of " << m.name << ": " << e.what() << "\n";
      ++failures;
      continue;
    }
    (void)command;
    std::error_code ec;
    if (sweep::IsSweepDir(dir)) fs::remove_all(dir, ec);  // the demo's own, from an earlier demo
    if (CommandWindow(o) != 0) ++failures;
  }
  return failures ? 1 : 0;
}

}  // namespace quenzary::window
