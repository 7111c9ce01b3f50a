#include "window_report.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "atomic_file.h"
#include "quenzary/report.h"
#include "sweep/sweep_cases.h"
#include "sweep/sweep_error.h"
#include "sweep/sweep_prepare.h"
#include "sweep/sweep_record.h"

namespace quenzary::window {
namespace {

using sweep::SweepError;

const double kNan = std::nan("");

// Points of the EL–DOF curve written and drawn.
constexpr int kCurvePoints = 101;

double CdAt(const Profile& p, double dose) {
  if (!(dose > 0) || p.x.empty()) return kNan;
  return CrossingsAt(p, 1 / dose).cd;
}

// The CSV field of a number, as sweep.csv writes figures.
std::string Field(double value) { return sweep::FigureText(value); }

std::string Csv(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The unit of a column header "z [L]"; "-" without one.
std::string UnitOf(const std::string& header) {
  const std::size_t open = header.rfind(" [");
  if (open == std::string::npos || header.empty() || header.back() != ']') return "-";
  return header.substr(open + 2, header.size() - open - 3);
}

}  // namespace

bool HasTwoValues(const sweep::ValueList& values) {
  for (std::int64_t k = 1; k < values.size(); ++k)
    if (values.at(k) != values.at(0)) return true;
  return false;
}

WindowResult ComputeWindow(const sweep::Sweep& sweep, const WindowSettings& settings) {
  const ModuleDescriptor& m = sweep.module();
  if (m.image.focus.empty() || !m.image.profile) throw SweepError(m.name + " has no images: it has no process window");
  if (!sweep.casesColumns().empty() || !sweep.vary().empty())
    throw SweepError(sweep.dir().string() + ": a process window needs a grid of --set values, not a cases file or "
                     "random draws");
  std::size_t focus = sweep.sets().size();
  for (std::size_t i = 0; i < sweep.sets().size(); ++i)
    if (sweep.sets()[i].parameter.key == settings.focus) focus = i;
  if (focus == sweep.sets().size())
    throw SweepError(sweep.dir().string() + ": the sweep does not vary the focus parameter " + settings.focus);
  if (!HasTwoValues(sweep.sets()[focus].values))
    throw SweepError(sweep.dir().string() + ": the focus parameter " + settings.focus +
                     " has fewer than 2 distinct values");
  WindowResult result;
  result.focusHeader = sweep.sets()[focus].parameter.header;
  result.focusUnit = UnitOf(result.focusHeader);
  for (std::size_t i = 0; i < sweep.sets().size(); ++i)
    if (i != focus) result.labelHeaders.push_back(sweep.sets()[i].parameter.header);

  const double tolerance = settings.Tolerance();
  std::map<std::vector<double>, std::size_t> groupOf;
  std::vector<double> values;
  bool anyKept = false;
  for (std::int64_t k = 1; k <= sweep.cases(); ++k) {
    sweep::CaseValues(sweep, k, values);
    std::vector<double> key;
    std::vector<std::string> label;
    for (std::size_t i = 0; i < sweep.sets().size(); ++i)
      if (i != focus) key.push_back(values[i]), label.push_back(Field(values[i]));
    auto [it, fresh] = groupOf.try_emplace(key, result.groups.size());
    if (fresh) result.groups.push_back({label, {}, {}, 0, {}, 0});
    WindowCase c{values[focus], {}, {kNan, kNan, kNan}};
    sweep::CaseResult record;
    const fs::path caseDir = sweep.CaseDir(k);
    if (sweep::ReadRecord(sweep.RecordPath(k), k, record) && record.status == sweep::Status::kOk) {
      std::error_code ec;
      if (fs::is_directory(caseDir, ec)) {
        anyKept = true;
        c.profile = m.image.profile(caseDir, sweep.mode().mode, settings.axis);
        c.dose = SolveDoseInterval(c.profile, settings.targetCd, tolerance, 1 / settings.threshold);
      }
    }
    result.groups[it->second].cases.push_back(std::move(c));
  }
  if (!anyKept)
    throw SweepError(sweep.dir().string() + ": no case kept its result sheets (run the sweep with --keep all, as "
                     "'quenzary window MODULE' does)");
  for (WindowGroup& g : result.groups) {
    std::stable_sort(g.cases.begin(), g.cases.end(),
                     [](const WindowCase& a, const WindowCase& b) { return a.focus < b.focus; });
    for (const WindowCase& c : g.cases) {
      g.boundaries.z.push_back(c.focus);
      g.boundaries.low.push_back(c.dose.low);
      g.boundaries.high.push_back(c.dose.high);
    }
    g.maxEl = 100 * MaxEl(g.boundaries);
    g.longest = LongestRange(g.boundaries, settings.el / 100);
    g.elAtDof = settings.dof > 0 ? 100 * ElAtDof(g.boundaries, settings.dof) : kNan;
  }
  return result;
}

std::vector<KeyFigure> WindowFigures(const WindowResult& r, const WindowGroup& g, const WindowSettings&) {
  const bool any = !std::isnan(g.longest.from);
  return {{"max_el", "%", g.maxEl},
          {"dof_at_el", r.focusUnit, any ? g.longest.dof() : kNan},
          {"el_at_dof", "%", g.elAtDof},
          {"best_focus", r.focusUnit, any ? g.longest.centre() : kNan},
          {"best_dose", "-", any ? g.longest.dose() : kNan},
          {"dof_at_sweep_end", "-", any ? (ReachesSweepEnd(g.boundaries, g.longest) ? 1.0 : 0.0) : kNan}};
}

std::string SweepEndWarning(const WindowResult& r, const WindowGroup& g) {
  if (!ReachesSweepEnd(g.boundaries, g.longest)) return "";
  const bool first = g.longest.from <= g.boundaries.z.front(), last = g.longest.to >= g.boundaries.z.back();
  const std::string ends = first && last ? "both ends" : first ? "the first value" : "the last value";
  return "the range of dof_at_el (" + Field(g.longest.from) + " to " + Field(g.longest.to) + ") reaches " + ends +
         " of the focus sweep (" + r.focusHeader + " " + Field(g.boundaries.z.front()) + " to " +
         Field(g.boundaries.z.back()) + "): the window may go on beyond it, so dof_at_el is a lower bound; sweep a "
         "wider focus range";
}

void WriteWindowTables(const fs::path& dir, const WindowResult& r, const WindowSettings& settings) {
  std::ostringstream w, e;
  for (const std::string& h : r.labelHeaders) w << Csv(h) << ",", e << Csv(h) << ",";
  w << Csv(r.focusHeader) << ",dose_low,dose_high,dose_to_size,cd_at_best_dose [L],nils\r\n";
  e << "dof [L],el [%]\r\n";
  for (const WindowGroup& g : r.groups) {
    std::string label;
    for (const std::string& l : g.label) label += l + ",";
    const double best = std::isnan(g.longest.from) ? kNan : g.longest.dose();
    for (const WindowCase& c : g.cases)
      w << label << Field(c.focus) << "," << Field(c.dose.low) << "," << Field(c.dose.high) << ","
        << Field(c.dose.toSize) << "," << Field(CdAt(c.profile, best)) << ","
        << Field(c.profile.x.empty() ? kNan : Nils(c.profile, settings.threshold)) << "\r\n";
    for (const auto& [dof, el] : ElDofCurve(g.boundaries, kCurvePoints))
      e << label << Field(dof) << "," << Field(100 * el) << "\r\n";
  }
  WriteFileAtomically(dir / kWindowTable, w.str());
  WriteFileAtomically(dir / kElDofTable, e.str());
}

}  // namespace quenzary::window
