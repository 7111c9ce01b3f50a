#include "stage_loop_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quenzary/report.h"

namespace quenzary::stages {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Number(double v) { return std::isfinite(v) ? PlotNumber(v) : "NaN"; }
double Db(double magnitude) { return 20 * std::log10(magnitude); }

std::string Format(const char* format, double a, double b) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The margins for a picture's title.
std::string MarginText(const LoopAnalysis& a) {
  const LoopFigures& f = a.figures();
  auto say = [](double v) { return std::string(std::isnan(v) ? "not a number" : "infinite"); };
  std::string text = std::isfinite(f.gainMargin) ? Format("GM %.3g dB at %.4g Hz", f.gainMargin, f.gainMarginFrequency)
                                                 : "GM " + say(f.gainMargin);
  text += std::isfinite(f.phaseMargin) ? Format(", PM %.3g° at %.4g Hz", f.phaseMargin, f.phaseMarginFrequency)
                                       : ", PM " + say(f.phaseMargin);
  text += Format(", largest pole |z| %.9g", f.largestPole, 0);
  if (!(f.largestPole < 1)) text += " (unstable)";
  return text;
}

// A gnuplot string expression of two lines.
std::string TwoLines(const std::string& first, const std::string& second) {
  return GnuplotQuote(first) + ".\"\\n\"." + GnuplotQuote(second);
}

void UnitCircle(std::ostream& s) {
  s << "$CIRCLE << EOD\n";
  for (int k = 0; k <= 360; ++k)
    s << PlotNumber(std::cos(k * kPi / 180)) << "\t" << PlotNumber(std::sin(k * kPi / 180)) << "\n";
  s << "EOD\n";
}

}  // namespace

std::vector<KeyFigure> LoopKeyFigures(const LoopAnalysis& a) {
  const LoopFigures& f = a.figures();
  return {{"gain_margin", "dB", f.gainMargin},
          {"gain_margin_frequency", "Hz", f.gainMarginFrequency},
          {"crossover_frequency", "Hz", f.crossoverFrequency},
          {"phase_margin", "deg", f.phaseMargin},
          {"phase_margin_frequency", "Hz", f.phaseMarginFrequency},
          {"bandwidth", "Hz", f.bandwidth},
          {"peak_sensitivity", "dB", f.peakSensitivity},
          {"largest_pole", "-", f.largestPole},
          {"dominant_damping", "-", f.dominantDamping},
          {"dominant_frequency", "Hz", f.dominantFrequency}};
}

std::vector<FigureInfo> LoopFigureInfo(const std::string& measured) {
  // Definitions go into Markdown tables: no vertical bars.
  return {
      {"gain_margin", "dB",
       "of the linear sampled loop (no Coulomb friction, quantisation or offsets; current held over each step; "
       "feedback: " + measured + "), L = C·P broken at the current: 20 log10 of the smallest factor above 1 on both "
       "gains that puts a closed-loop pole on the unit circle, read where L crosses the negative real axis up to the "
       "Nyquist frequency; +infinity without a crossing; not-a-number when the closed loop is unstable (largest_pole 1 "
       "or more: a margin is how far a stable loop is from instability) and when the loop's crossover or bandwidth "
       "lies below h·f = 5e-7 (10^-6 of the Nyquist frequency), where the z-domain form has lost its digits"},
      {"gain_margin_frequency", "Hz", "where gain_margin is read; not-a-number when it is infinite or not a number"},
      {"crossover_frequency", "Hz",
       "highest frequency at which the magnitude of L falls through 1 (0 dB): the loop's main crossover; "
       "not-a-number without one and below h·f = 5e-7"},
      {"phase_margin", "deg",
       "smallest 180° + arg L (arg in (-180°, 180°]) over every frequency where the magnitude of L is 1, crossings "
       "inside narrow notches included: the phase lag that puts L on -1; above 180° the crossing lies in the upper "
       "half-plane; +infinity without a crossing; not-a-number as gain_margin is"},
      {"phase_margin_frequency", "Hz",
       "the crossing phase_margin is read at; not-a-number when it is infinite or not a number"},
      {"bandwidth", "Hz",
       "lowest frequency where the magnitude of T = L/(1+L) falls 3 dB below its value at zero frequency; "
       "+infinity when it stays above up to the Nyquist frequency, not-a-number when T is 0 and below h·f = 5e-7"},
      {"peak_sensitivity", "dB",
       "maximum magnitude of S = 1/(1+L) up to the Nyquist frequency, every local maximum refined between grid "
       "points; not-a-number below h·f = 5e-7"},
      {"largest_pole", "-",
       "largest magnitude of the closed-loop poles in the z-plane: below 1 the loop is stable, 1 or more unstable"},
      {"dominant_damping", "-",
       "damping ratio -Re s / abs(s) of the closed-loop pole nearest the unit circle, s = ln z / h (negative: "
       "growing)"},
      {"dominant_frequency", "Hz", "natural frequency abs(s) / 2π of that pole"},
  };
}

void WriteBodePlot(std::ostream& s, const LoopAnalysis& a, const std::string& title) {
  const LoopFigures& f = a.figures();
  s << "$R << EOD\n";
  double previous = 0, unwrap = 0;
  bool first = true;
  for (const ResponsePoint& p : a.response()) {
    // The phase continued along the grid, starting in (-360°, 0°].
    double phase = std::arg(p.L) * 180 / kPi;
    if (first) {
      unwrap = phase > 0 ? -360 : 0;
      first = false;
    } else {
      while (phase + unwrap - previous > 180) unwrap -= 360;
      while (phase + unwrap - previous < -180) unwrap += 360;
    }
    phase += unwrap;
    if (std::isfinite(phase)) previous = phase;
    s << Number(p.frequency) << "\t" << Number(Db(std::abs(p.L))) << "\t" << Number(phase) << "\t"
      << Number(Db(std::abs(p.S))) << "\t" << Number(Db(std::abs(p.T))) << "\n";
  }
  s << "EOD\n";
  s << "set multiplot layout 2,1 title " << TwoLines(title, MarginText(a)) << "\n"
    << "set logscale x\nset xrange [" << Number(a.response().front().frequency) << ":"
    << Number(a.nyquistFrequency()) << "]\n"
    << "set ylabel \"dB\"\nset yrange [-80:80]\nset key outside right\n";
  // The margins: dotted lines at their frequencies.
  int tag = 1;
  auto mark = [&](double frequency, const std::string& label) {
    if (!std::isfinite(frequency)) return;
    const int arrow = tag++, text = tag++;
    s << "set arrow " << arrow << " from " << Number(frequency) << ", graph 0 to " << Number(frequency)
      << ", graph 1 nohead dt 3 lc rgb \"dark-red\"\n"
      << "set label " << text << " " << GnuplotQuote(label) << " at " << Number(frequency)
      << ", graph 0.95 offset 0.5,0 font \",9\"\n";
  };
  mark(f.gainMarginFrequency, Format("GM %.3g dB", f.gainMargin, 0));
  mark(f.phaseMarginFrequency, Format("PM %.3g°", f.phaseMargin, 0));
  s << "plot $R using 1:2 with lines lw 2 title \"|L|\", \"\" using 1:4 with lines title \"|S|\", "
       "\"\" using 1:5 with lines title \"|T|\", 0 with lines dt 2 lc rgb \"gray\" notitle\n"
    << "unset label\nset xlabel \"frequency (Hz)\"\nset ylabel \"phase of L (°)\"\nset yrange [*:*]\n"
    << "set ytics 90\n"
    << "plot $R using 1:3 with lines lw 2 title \"arg L\", -180 with lines dt 2 lc rgb \"gray\" notitle, "
       "-540 with lines dt 2 lc rgb \"gray\" notitle\n"
    << "unset multiplot\n";
}

void WriteNyquistPlot(std::ostream& s, const LoopAnalysis& a, const std::string& title) {
  s << "$L << EOD\n";
  for (const ResponsePoint& p : a.response())
    s << Number(p.L.real()) << "\t" << Number(p.L.imag()) << "\n";
  s << "EOD\n$X << EOD\n";
  for (const Crossing& c : a.gainCrossings()) s << Number(c.L.real()) << "\t" << Number(c.L.imag()) << "\n";
  for (const Crossing& c : a.phaseCrossings()) s << Number(c.L.real()) << "\t" << Number(c.L.imag()) << "\n";
  s << "EOD\n";
  UnitCircle(s);
  s << "set title " << TwoLines(title, MarginText(a)) << "\n"
    << "set size ratio -1\nset xrange [-3:2]\nset yrange [-2.5:2.5]\n"
    << "set xlabel \"Re L\"\nset ylabel \"Im L\"\nset key bottom right\n"
    << "set label 1 \"-1\" at -1,0 offset -2,1\n"
    << "plot $CIRCLE using 1:2 with lines dt 2 lc rgb \"gray\" title \"|L| = 1\", "
       "$L using 1:2 with lines lw 2 lc rgb \"blue\" title \"L, 0 to Nyquist\", "
       "$L using 1:(-$2) with lines dt 3 lc rgb \"blue\" title \"mirrored\", "
       "$X using 1:2 with points pt 6 ps 1.5 lc rgb \"dark-red\" title \"crossings\", "
       "\"+\" using (-1):(0) every ::0::0 with points pt 2 ps 2 lw 2 lc rgb \"red\" title \"critical point\"\n";
}

void WritePoleZeroPlot(std::ostream& s, const LoopAnalysis& a, const std::string& title) {
  double reach = 1.2;
  s << "$P << EOD\n";
  for (Complex p : a.poles()) {
    s << Number(p.real()) << "\t" << Number(p.imag()) << "\n";
    if (std::isfinite(std::abs(p))) reach = std::max(reach, std::min(std::abs(p) * 1.1, 12.0));
  }
  s << "EOD\n$Z << EOD\n";
  for (Complex z : a.zeros()) {
    s << Number(z.real()) << "\t" << Number(z.imag()) << "\n";
    if (std::isfinite(std::abs(z))) reach = std::max(reach, std::min(std::abs(z) * 1.1, 12.0));
  }
  s << "EOD\n";
  UnitCircle(s);
  s << "set title " << TwoLines(title, MarginText(a)) << "\n"
    << "set size ratio -1\nset xrange [" << Number(-reach) << ":" << Number(reach) << "]\nset yrange ["
    << Number(-reach) << ":" << Number(reach) << "]\n"
    << "set xlabel \"Re z\"\nset ylabel \"Im z\"\nset key outside right\n"
    << "plot $CIRCLE using 1:2 with lines dt 2 lc rgb \"gray\" title \"unit circle\", "
       "$P using 1:2 with points pt 2 ps 2 lw 2 lc rgb \"red\" title \"closed-loop poles\", "
       "$Z using 1:2 with points pt 6 ps 2 lw 2 lc rgb \"blue\" title \"zeros\"\n";
}

}  // namespace quenzary::stages
