// The process window's pictures: the window in the focus–dose plane with
// the rectangle at --el, the Bossung curves with the tolerance band, and the
// EL–DOF curves of every group on one plot.
#include <cmath>
#include <cstdio>

#include "quenzary/report.h"
#include "window_report.h"

namespace quenzary::window {
namespace {

std::string Title(const WindowResult& r, const WindowGroup& g) {
  std::string title;
  for (std::size_t i = 0; i < g.label.size(); ++i) title += (i ? ", " : "") + r.labelHeaders[i] + " = " + g.label[i];
  return title;
}

std::string Suffix(const WindowResult& r, std::size_t i) {
  std::string suffix;
  if (r.groups.size() > 1) suffix.append("-").append(std::to_string(i + 1));
  return suffix;
}

// A number for a title or a key: 4 significant digits.
std::string Short(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g %%", value);
  return text;
}

// The focus–dose plane: the in-tolerance region between dose_low and
// dose_high (a blank line where an image has no interval), both boundaries,
// and the largest rectangle at --el centred on the best dose.
void WriteWindow(std::ostream& s, const WindowResult& r, const WindowGroup& g, const WindowSettings& settings) {
  s << "$W << EOD\n";
  for (const WindowCase& c : g.cases) {
    if (std::isfinite(c.dose.low) && std::isfinite(c.dose.high))
      s << PlotNumber(c.focus) << "\t" << PlotNumber(c.dose.low) << "\t" << PlotNumber(c.dose.high) << "\n";
    else
      s << "\n";
  }
  s << "EOD\n";
  const std::string group = Title(r, g);
  s << "set title " << GnuplotQuote("Process window: |CD − " + Short(settings.targetCd) + "| ≤ " +
                                    Short(settings.Tolerance()) + (group.empty() ? "" : " (" + group + ")"))
    << "\nset xlabel " << GnuplotQuote(r.focusHeader + " (focus)")
    << "\nset ylabel \"relative dose (1/threshold)\"\nset key top right\nset grid\n";
  std::string plot = "plot $W using 1:2:3 with filledcurves fc rgb \"#a8d8a8\" fs solid 0.7 title \"in tolerance\", "
                     "$W using 1:2 with linespoints lw 2 pt 7 ps 0.6 lc rgb \"#1060c0\" title \"dose_low\", "
                     "$W using 1:3 with linespoints lw 2 pt 7 ps 0.6 lc rgb \"#c03020\" title \"dose_high\"";
  if (!std::isnan(g.longest.from)) {
    const double d = g.longest.dose(), low = d * (1 - settings.el / 200), high = d * (1 + settings.el / 200);
    const double a = g.longest.from, b = g.longest.to;
    s << "$R << EOD\n"
      << PlotNumber(a) << "\t" << PlotNumber(low) << "\n" << PlotNumber(b) << "\t" << PlotNumber(low) << "\n"
      << PlotNumber(b) << "\t" << PlotNumber(high) << "\n" << PlotNumber(a) << "\t" << PlotNumber(high) << "\n"
      << PlotNumber(a) << "\t" << PlotNumber(low) << "\nEOD\n";
    plot += ", $R using 1:2 with lines lw 3 lc rgb \"black\" title " +
            GnuplotQuote("EL " + Percent(settings.el) + ", DOF " + Short(g.longest.dof()));
  }
  s << plot << "\n";
}

// CD against focus at doses around the best one (or the nominal one), and
// the band target ± tolerance.
void WriteBossung(std::ostream& s, const WindowResult& r, const WindowGroup& g, const WindowSettings& settings) {
  const double centre = std::isnan(g.longest.from) ? 1 / settings.threshold : g.longest.dose();
  const double step = std::max(settings.el, 2.0) / 100 / 2;
  const double tolerance = settings.Tolerance();
  s << "$T << EOD\n"
    << PlotNumber(g.cases.front().focus) << "\t" << PlotNumber(settings.targetCd - tolerance) << "\t"
    << PlotNumber(settings.targetCd + tolerance) << "\n"
    << PlotNumber(g.cases.back().focus) << "\t" << PlotNumber(settings.targetCd - tolerance) << "\t"
    << PlotNumber(settings.targetCd + tolerance) << "\nEOD\n";
  std::string plot = "plot $T using 1:2:3 with filledcurves fc rgb \"#d8d8d8\" fs solid 0.8 title \"target ± "
                     "tolerance\"";
  for (int j = -3; j <= 3; ++j) {
    const double dose = centre * (1 + j * step);
    const std::string name = "$B" + std::to_string(j + 3);
    s << name << " << EOD\n";
    for (const WindowCase& c : g.cases) {
      const double cd = c.profile.x.empty() ? std::nan("") : CrossingsAt(c.profile, 1 / dose).cd;
      s << PlotNumber(c.focus) << "\t" << (std::isfinite(cd) ? PlotNumber(cd) : std::string("NaN")) << "\n";
    }
    s << "EOD\n";
    plot += ", " + name + " using 1:2 with linespoints lw 2 pt 7 ps 0.5 title " +
            GnuplotQuote("dose " + Short(dose));
  }
  const std::string group = Title(r, g);
  s << "set title " << GnuplotQuote("Bossung curves: CD against focus" + (group.empty() ? "" : " (" + group + ")"))
    << "\nset xlabel " << GnuplotQuote(r.focusHeader + " (focus)") << "\nset ylabel \"CD (L)\"\n"
    << "set key outside right\nset grid\nset datafile missing \"NaN\"\n"
    << plot << "\n";
}

// The curves; where a point's range reaches an end of the focus sweep the
// window may go on beyond it: those points are marked, their DOF a lower
// bound.
void WriteElDof(std::ostream& s, const WindowResult& r) {
  std::string plot;
  bool anyAtEnd = false;
  for (std::size_t i = 0; i < r.groups.size(); ++i) {
    const WindowGroup& g = r.groups[i];
    const std::string name = "$E" + std::to_string(i);
    const std::vector<ElDofPoint> points = ElDofPoints(g.boundaries, 101);
    s << name << " << EOD\n";
    for (const ElDofPoint& p : points)
      s << PlotNumber(p.dof) << "\t" << PlotNumber(100 * p.el) << "\t" << (p.atSweepEnd ? PlotNumber(100 * p.el) : "NaN")
        << "\n";
    s << "EOD\n";
    const std::string title = Title(r, g);
    plot += (plot.empty() ? "plot " : ", ") + name + " using 1:2 with lines lw 2 lt " + std::to_string(i % 8 + 1) +
            " title " + GnuplotQuote(title.empty() ? "EL–DOF" : title);
    bool atEnd = false;
    for (const ElDofPoint& p : points) atEnd = atEnd || p.atSweepEnd;
    if (atEnd)
      plot += ", " + name + " using 1:3 with points pt 6 ps 1 lt " + std::to_string(i % 8 + 1) + " title " +
              GnuplotQuote(anyAtEnd ? "" : "range at an end of the focus sweep (DOF a lower bound)");
    anyAtEnd = anyAtEnd || atEnd;
  }
  const std::string unit = r.focusUnit == "-" ? "" : " (" + r.focusUnit + ")";
  s << "set title \"Exposure latitude against depth of focus\"\nset xlabel " << GnuplotQuote("DOF" + unit) << "\n"
    << "set datafile missing \"NaN\"\n"
    << "set ylabel \"EL (%)\"\nset key top right\nset grid\nset yrange [0:*]\nset xrange [0:*]\n"
    << plot << "\n";
}

}  // namespace

std::vector<PlotSpec> WindowPlots(const WindowResult& result, const WindowSettings& settings) {
  std::vector<PlotSpec> plots;
  // An empty window has nothing to draw but its Bossung curves.
  bool any = false;
  for (std::size_t i = 0; i < result.groups.size(); ++i) {
    if (!std::isnan(result.groups[i].maxEl)) {
      any = true;
      plots.push_back({"window" + Suffix(result, i), [&result, &settings, i](std::ostream& s) {
                         WriteWindow(s, result, result.groups[i], settings);
                       }});
    }
    plots.push_back({"bossung" + Suffix(result, i),
                     [&result, &settings, i](std::ostream& s) { WriteBossung(s, result, result.groups[i], settings); }});
  }
  if (any) plots.push_back({"el_dof", [&result](std::ostream& s) { WriteElDof(s, result); }});
  return plots;
}

}  // namespace quenzary::window
