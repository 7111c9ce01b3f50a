#include "sweep_plot.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "../csv.h"
#include "../plot.h"
#include "quenzary/report.h"
#include "sweep_error.h"
#include "sweep_values.h"

namespace quenzary::sweep {

namespace {

const double kNan = std::nan("");

struct Axis {
  std::string label;      // "z [L]", "threshold"
  std::size_t column;     // in sweep.csv
  const ValueList* values;
};

// The figures of the ok rows of the table, on the grid of the axes (one
// or two), or in the order of the rows.
struct Table {
  std::vector<std::string> figures;  // their headers, "width_x [L]"
  std::vector<Axis> axes;
  std::vector<std::vector<double>> grid;  // [i1 * n2 + i2][figure], NaN where none
  std::vector<double> cases;              // the case of each row (no grid)
  std::vector<std::vector<double>> rows;  // the figures of each row (no grid)
};

std::string FileName(const std::string& figure) {
  std::string name;
  for (char c : figure.substr(0, figure.find(" ["))) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

double Number(const std::string& text) {
  double v;
  return ParseNumber(text, v) ? v : kNan;
}

std::string Value(double v) { return std::isfinite(v) ? PlotNumber(v) : "NaN"; }

Table ReadTable(const Sweep& sweep, bool grid) {
  Table t;
  const std::size_t varied = sweep.columns().size();
  for (std::size_t i = 0; i < sweep.sets().size(); ++i)
    if (sweep.sets()[i].values.size() > 1)
      t.axes.push_back({sweep.sets()[i].parameter.header, 1 + i, &sweep.sets()[i].values});
  for (std::size_t j = 0; j < sweep.settings().size(); ++j)
    if (sweep.settings()[j].values.size() > 1)
      t.axes.push_back({sweep.settings()[j].name, 1 + varied + j, &sweep.settings()[j].values});
  const std::size_t status = 1 + varied + sweep.settings().size(), first = status + 2;

  const fs::path path = sweep.dir() / kTableFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SweepError(path.string() + ": no table; collect it with: quenzary sweep " + sweep.dir().string() + " --collect");
  CsvReader reader(in);
  std::vector<std::string> fields;
  if (!reader.Next(fields) || fields.size() < first) throw SweepError(path.string() + ": not a sweep's table");
  t.figures.assign(fields.begin() + static_cast<std::ptrdiff_t>(first), fields.end());

  // Each axis value's index on the grid.
  std::vector<std::map<double, std::size_t>> index(t.axes.size());
  std::size_t cells = 1;
  for (std::size_t a = 0; a < t.axes.size() && grid; ++a) {
    for (std::int64_t k = 0; k < t.axes[a].values->size(); ++k) index[a].emplace(t.axes[a].values->at(k), k);
    cells *= static_cast<std::size_t>(t.axes[a].values->size());
  }
  if (grid) t.grid.assign(cells, std::vector<double>(t.figures.size(), kNan));
  while (reader.Next(fields)) {
    if (fields.size() < first || fields[status] != "ok") continue;
    std::vector<double> figures;
    for (std::size_t f = first; f < first + t.figures.size(); ++f)
      figures.push_back(f < fields.size() ? Number(fields[f]) : kNan);
    if (!grid) {
      t.cases.push_back(Number(fields[0]));
      t.rows.push_back(std::move(figures));
      continue;
    }
    std::size_t cell = 0;
    bool onGrid = true;
    for (std::size_t a = 0; a < t.axes.size(); ++a) {
      const auto it = index[a].find(Number(fields[t.axes[a].column]));
      onGrid = onGrid && it != index[a].end();
      if (onGrid) cell = cell * static_cast<std::size_t>(t.axes[a].values->size()) + it->second;
    }
    if (onGrid) t.grid[cell] = std::move(figures);
  }
  return t;
}

// Whether figure f takes more than one finite value: a figure that takes
// one (or none) has nothing to show.
bool Varies(const std::vector<std::vector<double>>& rows, std::size_t f) {
  double first = kNan;
  for (const std::vector<double>& r : rows) {
    if (!std::isfinite(r[f])) continue;
    if (std::isnan(first)) first = r[f];
    else if (r[f] != first) return true;
  }
  return false;
}

std::string Title(const Sweep& sweep) {
  return sweep.module().name + " sweep " + sweep.dir().filename().string();
}

// Half the distance to the neighbours: the cell of a grid point.
}  // namespace

// The edges of the map's cell around value k: half way to each neighbour,
// in the axis's own measure (the geometric mean on a logarithmic axis), the
// end cells as wide as their neighbours; a single value spans ±0.5 (a
// factor of √10 on a logarithmic axis). So the cells tile the plane.
std::pair<double, double> CellEdges(const ValueList& v, std::int64_t k) {
  const bool log = v.logarithmic();
  auto measure = [log](double x) { return log ? std::log(x) : x; };
  auto value = [log](double x) { return log ? std::exp(x) : x; };
  if (v.size() < 2) {
    const double c = measure(v.at(k)), h = log ? std::log(10.0) / 2 : 0.5;
    return {value(c - h), value(c + h)};
  }
  const double c = measure(v.at(k));
  const double lo = k > 0 ? (measure(v.at(k - 1)) + c) / 2 : c - (measure(v.at(k + 1)) - c) / 2;
  const double hi = k + 1 < v.size() ? (c + measure(v.at(k + 1))) / 2 : c + (c - measure(v.at(k - 1))) / 2;
  return {value(std::min(lo, hi)), value(std::max(lo, hi))};
}

namespace {

// A cell's centre and its edges in both axes, as boxxyerror's six columns
// (x y xlow xhigh ylow yhigh) read them.
std::string CellColumns(const ValueList& a, std::int64_t i, const ValueList& b, std::int64_t j) {
  const auto [x0, x1] = CellEdges(a, i);
  const auto [y0, y1] = CellEdges(b, j);
  return PlotNumber(a.at(i)) + "\t" + PlotNumber(b.at(j)) + "\t" + PlotNumber(x0) + "\t" + PlotNumber(x1) + "\t" +
         PlotNumber(y0) + "\t" + PlotNumber(y1);
}

void AxisScale(std::ostream& s, const Axis& a, const char* axis) {
  if (a.values->logarithmic()) s << "set logscale " << axis << "\n";
}

// The figure over one axis.
void WriteLine(std::ostream& s, const Sweep& sweep, const Table& t, std::size_t f) {
  const Axis& a = t.axes[0];
  s << "$D << EOD\n";
  for (std::int64_t k = 0; k < a.values->size(); ++k)
    s << PlotNumber(a.values->at(k)) << "\t" << Value(t.grid[k][f]) << "\n";
  s << "EOD\n"
    << "set title " << GnuplotQuote(Title(sweep) + ": " + t.figures[f] + " against " + a.label) << "\n"
    << "set xlabel " << GnuplotQuote(a.label) << "\nset ylabel " << GnuplotQuote(t.figures[f]) << "\n";
  AxisScale(s, a, "x");
  s << "plot $D using 1:2 with linespoints lw 2 pt 7 notitle\n";
}

// The column of key figure `name` in the table; none: the number of figures.
std::size_t FigureColumn(const Table& t, const std::string& name) {
  for (std::size_t f = 0; f < t.figures.size(); ++f)
    if (t.figures[f].substr(0, t.figures[f].find(" [")) == name) return f;
  return t.figures.size();
}

// The figure over two axes: coloured cells with contour lines; the cases
// the module marks (an unstable loop, whose margins are not numbers) are
// hatched over, so that a blank or a large margin is not read as safe.
void WriteMap(std::ostream& s, const Sweep& sweep, const Table& t, std::size_t f) {
  const Axis &a = t.axes[0], &b = t.axes[1];
  const std::int64_t n2 = b.values->size();
  std::string marks;
  int m = 0;
  for (const CaseMark& mark : sweep.module().marks) {
    const std::size_t c = FigureColumn(t, mark.figure);
    if (c == t.figures.size()) continue;
    std::string cells;
    for (std::int64_t i = 0; i < a.values->size(); ++i)
      for (std::int64_t j = 0; j < n2; ++j)
        if (t.grid[i * n2 + j][c] >= mark.atLeast)
          cells += CellColumns(*a.values, i, *b.values, j) + "\n";
    if (cells.empty()) continue;
    const std::string name = "$MARK" + std::to_string(m++);
    s << name << " << EOD\n" << cells << "EOD\n";
    marks += ", \\\n     " + name + " using 1:2:3:4:5:6 with boxxyerror fillstyle pattern 4 transparent border lc rgb \"black\" " +
             "title " + GnuplotQuote(mark.label + " (" + mark.figure + " ≥ " + PlotNumber(mark.atLeast) + ")");
  }
  s << "$CELLS << EOD\n";
  for (std::int64_t i = 0; i < a.values->size(); ++i)
    for (std::int64_t j = 0; j < n2; ++j) {
      const double v = t.grid[i * n2 + j][f];
      if (!std::isfinite(v)) continue;
      s << CellColumns(*a.values, i, *b.values, j) << "\t" << PlotNumber(v) << "\n";
    }
  s << "EOD\n$GRID << EOD\n";
  for (std::int64_t i = 0; i < a.values->size(); ++i) {
    for (std::int64_t j = 0; j < n2; ++j)
      s << PlotNumber(a.values->at(i)) << "\t" << PlotNumber(b.values->at(j)) << "\t" << Value(t.grid[i * n2 + j][f])
        << "\n";
    s << "\n";
  }
  s << "EOD\n";
  AxisScale(s, a, "x");
  AxisScale(s, b, "y");
  // The contours come back from the table in columns separated by blanks.
  s << "set datafile separator whitespace\n";
  s << "set contour base\nset cntrparam levels auto 10\nunset surface\nset view map\n"
    << "set table $CONTOURS\nsplot $GRID using 1:2:3 with lines notitle\nunset table\nunset contour\n"
    << "set title " << GnuplotQuote(Title(sweep) + ": " + t.figures[f] + " over " + a.label + " and " + b.label) << "\n"
    << "set xlabel " << GnuplotQuote(a.label) << "\nset ylabel " << GnuplotQuote(b.label) << "\n"
    << "set cblabel " << GnuplotQuote(t.figures[f]) << " offset 1.5,0\n"
    << "set palette rgbformulae 33,13,10\nset grid front\n"
    << (marks.empty() ? "set key off\n" : "set key below\n")
    << "set autoscale fix\nset offsets 0,0,0,0\n"
    << "plot $CELLS using 1:2:3:4:5:6:7 with boxxyerror fillstyle solid noborder lc palette notitle, \\\n"
    << "     $CONTOURS using 1:2 with lines lc rgb \"black\" lw 1 notitle, \\\n"
    << "     $CONTOURS using 1:2:(sprintf(\"%.3g\", $3)) every 15 with labels font \",9\" textcolor rgb \"black\" notitle"
    << marks << "\n";
}

// The figure against the first axis, one curve per value of the second.
void WriteCurves(std::ostream& s, const Sweep& sweep, const Table& t, std::size_t f) {
  const Axis &a = t.axes[0], &b = t.axes[1];
  const std::int64_t n2 = b.values->size();
  // At most a dozen curves, evenly chosen.
  std::vector<std::int64_t> curves;
  for (std::int64_t c = 0; c < std::min<std::int64_t>(n2, 12); ++c)
    curves.push_back(n2 <= 12 ? c : (c * (n2 - 1) + 5) / 11);
  for (std::int64_t j : curves) {
    s << "$C" << j << " << EOD\n";
    for (std::int64_t i = 0; i < a.values->size(); ++i)
      s << PlotNumber(a.values->at(i)) << "\t" << Value(t.grid[i * n2 + j][f]) << "\n";
    s << "EOD\n";
  }
  s << "set title " << GnuplotQuote(Title(sweep) + ": " + t.figures[f] + " against " + a.label + ", one curve per " + b.label)
    << "\nset xlabel " << GnuplotQuote(a.label) << "\nset ylabel " << GnuplotQuote(t.figures[f]) << "\n"
    << "set key outside right top title " << GnuplotQuote(b.label) << "\n";
  AxisScale(s, a, "x");
  s << "plot ";
  for (std::size_t c = 0; c < curves.size(); ++c)
    s << (c ? ", \\\n     " : "") << "$C" << curves[c] << " using 1:2 with linespoints lw 2 lt " << c % 8 + 1
      << " dt " << c / 8 + 1 << " pt " << c % 6 + 5 << " ps 0.8 title " << GnuplotQuote(PlotNumber(b.values->at(curves[c])));
  s << "\n";
}

void WriteHistogram(std::ostream& s, const Sweep& sweep, const Table& t, std::size_t f) {
  double lo = INFINITY, hi = -INFINITY;
  std::size_t n = 0;
  s << "$D << EOD\n";
  for (const auto& row : t.rows)
    if (std::isfinite(row[f])) {
      s << PlotNumber(row[f]) << "\n";
      lo = std::min(lo, row[f]);
      hi = std::max(hi, row[f]);
      ++n;
    }
  s << "EOD\n";
  const int bins = static_cast<int>(std::clamp(std::sqrt(static_cast<double>(n)), 5.0, 50.0));
  s << "set title " << GnuplotQuote(Title(sweep) + ": " + t.figures[f] + " over " + std::to_string(n) + " draws") << "\n"
    << "set xlabel " << GnuplotQuote(t.figures[f]) << "\nset ylabel \"cases\"\nset style fill solid 0.6 border\n"
    << "set yrange [0:*]\n";
  if (hi > lo)
    s << "plot $D using 1:(1) bins=" << bins << " binrange [" << PlotNumber(lo) << ":" << PlotNumber(hi)
      << "] with boxes notitle\n";
  else
    s << "plot $D using 1:(1) smooth frequency with boxes notitle\n";
}

void WriteByCase(std::ostream& s, const Sweep& sweep, const Table& t, std::size_t f) {
  s << "$D << EOD\n";
  for (std::size_t r = 0; r < t.rows.size(); ++r) s << PlotNumber(t.cases[r]) << "\t" << Value(t.rows[r][f]) << "\n";
  s << "EOD\n"
    << "set title " << GnuplotQuote(Title(sweep) + ": " + t.figures[f] + " of each case") << "\n"
    << "set xlabel \"case\"\nset ylabel " << GnuplotQuote(t.figures[f]) << "\n"
    << "plot $D using 1:2 with points pt 7 ps 0.6 notitle\n";
}

}  // namespace

std::vector<PlotSpec> SweepPlots(const Sweep& sweep) {
  const Definition& d = sweep.definition();
  const bool drawn = d.random > 0 || d.hasCases;
  std::size_t axes = 0;
  for (const SetAxis& a : sweep.sets()) axes += a.values.size() > 1;
  for (const SettingAxis& a : sweep.settings()) axes += a.values.size() > 1;
  const bool grid = !drawn && (axes == 1 || axes == 2);
  auto table = std::make_shared<const Table>(ReadTable(sweep, grid));
  std::vector<PlotSpec> plots;
  for (std::size_t f = 0; f < table->figures.size(); ++f) {
    if (!Varies(grid ? table->grid : table->rows, f)) continue;
    const std::string name = FileName(table->figures[f]);
    auto plot = [&](const std::string& prefix, void (*write)(std::ostream&, const Sweep&, const Table&, std::size_t)) {
      plots.push_back({prefix + name, [&sweep, table, f, write](std::ostream& s) { write(s, sweep, *table, f); }});
    };
    if (grid && axes == 1) {
      plot("sweep_", WriteLine);
    } else if (grid) {
      plot("map_", WriteMap);
      plot("curves_", WriteCurves);
    } else if (d.random > 0 && !d.hasCases && axes == 0) {
      plot("histogram_", WriteHistogram);
    } else {
      plot("sweep_", WriteByCase);
    }
  }
  return plots;
}

int PlotSweep(const fs::path& dir) {
  try {
    const Sweep sweep = Sweep::Open(dir);
    return DrawPlots("the sweep in this directory (sweep.csv)", SweepPlots(sweep), sweep.dir());
  } catch (const SweepError& e) {
    std::cerr << "quenzary plot: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace quenzary::sweep
