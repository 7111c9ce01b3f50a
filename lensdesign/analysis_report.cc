#include "analysis_report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "lensdesign_report.h"
#include "quenzary/entry.h"
#include "quenzary/report.h"

namespace quenzary::lens {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The parameters of the last line of an optimisation sheet.
std::vector<double> LastLineParameters(const fs::path& sheet, int mode) {
  std::vector<double> values;
  const std::vector<KeyFigure> merit = MeritKeyFigures(sheet, mode);
  for (std::size_t i = 3; i < merit.size(); ++i) values.push_back(merit[i].value);
  return values;
}

std::string W(const char* name, int w) { return std::string(name) + "_w" + std::to_string(w); }

// Draws an empty frame with a message when there is nothing to draw
// (gnuplot refuses a plot without a finite point).
void Nothing(std::ostream& s, const std::string& why) {
  s << "set label " << GnuplotQuote(why) << " at graph 0.5, graph 0.5 center\n"
    << "set xrange [0:1]\nset yrange [0:1]\nplot 2 with lines lc \"white\" notitle\nunset label\n";
}
}  // namespace

AnalysisSettings AnalysisSettingsOf(const FigureSettings& settings) {
  AnalysisSettings a;
  const auto cutoff = settings.find("mtf-cutoff");
  const auto frequency = settings.find("mtf-frequency");
  if (cutoff != settings.end()) a.mtfCutoff = cutoff->second;
  if (frequency != settings.end()) a.mtfFrequency = frequency->second;
  return a;
}

namespace {
struct LastRun {
  fs::path dir;
  fs::file_time_type written;
  std::shared_ptr<LensDesign> design;
};
LastRun& Last() {
  static LastRun last;
  return last;
}
}  // namespace

void RememberRun(const fs::path& dir, int mode, std::shared_ptr<LensDesign> design) {
  std::error_code ec;
  Last() = LastRun{};
  if (mode != 1) return;
  const fs::path canonical = fs::canonical(dir, ec);
  if (ec) return;
  const fs::file_time_type written = fs::last_write_time(dir / kResultSheet, ec);
  if (!ec) Last() = LastRun{canonical, written, std::move(design)};
}

std::shared_ptr<LensDesign> AnalysedDesign(const fs::path& dir, int mode, const AnalysisSettings& settings) {
  const fs::path sheet = dir / kParameterSheet;
  std::error_code ec;
  if (!fs::is_regular_file(sheet, ec)) return nullptr;
  if (mode == 1 && Last().design) {
    const fs::path canonical = fs::canonical(dir, ec);
    const fs::file_time_type written = fs::last_write_time(dir / kResultSheet, ec);
    if (!ec && canonical == Last().dir && written == Last().written) {
      Last().design->Analyse(settings);
      return Last().design;
    }
  }
  auto design = std::make_shared<LensDesign>();
  try {
    ReadLensSheet(ReadSheet(sheet.string(), kLensSheet), design->lens);
    if (mode == 2 || mode == 3)
      design->SetUpOptimisedLens(mode == 2 ? Parameter::kCurvature : Parameter::kSpacing,
                                 LastLineParameters(dir / kResultSheet, mode));
  } catch (const RunError&) {
    return nullptr;
  }
  design->Analyse(settings);
  return design;
}

std::vector<KeyFigure> AnalysisKeyFigures(const LensAnalysis& a, int mode) {
  std::vector<KeyFigure> f;
  const auto add = [&f](const std::string& name, double value) {
    f.push_back(FigureOf(LensFigureInfo(), name, value));
  };
  for (int w = 1; w <= a.wavelengths; ++w) {
    const WavelengthAnalysis& x = a.perWavelength[w - 1];
    const ParaxialFigures& p = x.paraxial;
    add(W("efl", w), p.efl);
    add(W("bfl", w), p.bfl);
    add(W("ffd", w), p.ffd);
    add(W("principal_front", w), p.principalFront);
    add(W("principal_rear", w), p.principalRear);
    add(W("paraxial_focus_shift", w), p.focusShift);
    add(W("paraxial_image_x", w), p.imageX);
    add(W("paraxial_image_y", w), p.imageY);
    add(W("magnification", w), p.magnification);
    static const char* const terms[] = {"seidel_SI", "seidel_SII", "seidel_SIII", "seidel_SIV", "seidel_SV"};
    for (int t = 0; t < kSeidelTerms; ++t) add(W(terms[t], w), x.seidel.total[t]);
    add(W("petzval_sum", w), x.seidel.petzvalSum);
    if (w > 1) {
      add(W("axial_colour", w), x.seidel.CL);
      add(W("lateral_colour", w), x.seidel.CT);
    }
    if (mode != 1) add(W("lost_rays", w), static_cast<double>(x.lost));
    add(W("best_focus_shift", w), x.focus.bestShift);
    add(W("rms_radius_best_focus", w), x.focus.bestRms);
    add(W("ee80_radius", w), x.ee80);
    add(W("mtf_tangential", w), x.mtfTangential);
    add(W("mtf_sagittal", w), x.mtfSagittal);
  }
  add("best_focus_shift", a.allFocus.bestShift);
  add("rms_radius_best_focus", a.allFocus.bestRms);
  add("mtf_cutoff", a.cutoff);
  add("mtf_frequency", a.frequency);
  add("decentred_surface", static_cast<double>(a.decentredSurface));
  return f;
}

void WriteFocusPlot(std::ostream& s, const LensAnalysis& a) {
  s << "set title \"Through-focus: RMS spot radius against a shift of the image plane\"\n"
    << "set xlabel \"shift of the image plane along z (L)\"\nset ylabel \"RMS radius (L)\"\nset key top center\n";
  if (a.raysReason || a.allFocus.rays == 0) {
    Nothing(s, a.raysReason ? a.raysReason : "no ray reached the image surface");
    return;
  }
  // Around the best focus of all wavelengths, wide enough for every
  // wavelength's best and paraxial focus and for the curve to rise.
  const double centre = std::isfinite(a.allFocus.bestShift) ? a.allFocus.bestShift : 0.0;
  double half = 0;
  for (int w = 1; w <= a.wavelengths; ++w) {
    const WavelengthAnalysis& x = a.perWavelength[w - 1];
    if (std::isfinite(x.focus.bestShift)) half = std::max(half, 1.5 * std::fabs(x.focus.bestShift - centre));
    if (std::isfinite(x.paraxial.focusShift)) half = std::max(half, 1.5 * std::fabs(x.paraxial.focusShift - centre));
  }
  if (a.allFocus.Saa > 0) half = std::max(half, 4 * a.allFocus.bestRms / std::sqrt(a.allFocus.Saa));
  if (!(half > 0) || !std::isfinite(half)) half = 1;
  constexpr int kPoints = 101;
  for (int w = 0; w <= a.wavelengths; ++w) {
    const FocusCurve& c = w == 0 ? a.allFocus : a.perWavelength[w - 1].focus;
    s << "$focus" << w << " << EOD\n";
    for (int i = 0; i < kPoints && c.rays > 0; ++i) {
      const double shift = centre - half + 2 * half * i / (kPoints - 1);
      s << PlotNumber(shift) << "\t" << PlotNumber(c.RmsAt(shift)) << "\n";
    }
    s << "EOD\n$best" << w << " << EOD\n";
    if (std::isfinite(c.bestShift)) s << PlotNumber(c.bestShift) << "\t" << PlotNumber(c.bestRms) << "\n";
    s << "EOD\n";
  }
  s << "set arrow from 0, graph 0 to 0, graph 1 nohead dt 2 lc \"gray50\"\n"
    << "set label \"image surface\" at 0, graph 0.03 left offset 0.5, 0\nplot ";
  bool first = true;
  for (int w = 1; w <= a.wavelengths; ++w) {
    const WavelengthAnalysis& x = a.perWavelength[w - 1];
    if (x.focus.rays == 0) continue;
    s << (first ? "" : ", ") << "$focus" << w << " using 1:2 with lines lw 2 lc " << w << " title "
      << GnuplotQuote("wavelength " + std::to_string(w));
    if (std::isfinite(x.focus.bestShift))
      s << ", $best" << w << " using 1:2 with points pt 7 ps 1.3 lc " << w << " notitle";
    first = false;
  }
  if (a.wavelengths > 1) {
    s << ", $focus0 using 1:2 with lines lw 2 dt 2 lc \"black\" title \"all wavelengths\"";
    if (std::isfinite(a.allFocus.bestShift))
      s << ", $best0 using 1:2 with points pt 6 ps 1.6 lc \"black\" title \"best focus\"";
  }
  s << "\n";
}

void WriteMtfPlot(std::ostream& s, const LensAnalysis& a) {
  s << "set title \"Geometric MTF from the spot diagram (solid: tangential, dashed: sagittal)\"\n"
    << "set xlabel \"spatial frequency (cycles per L)\"\nset ylabel \"MTF\"\nset key top right\n";
  bool any = false;
  for (int w = 1; w <= a.wavelengths; ++w) any = any || a.perWavelength[w - 1].count > 0;
  if (!any || !std::isfinite(a.cutoff)) {
    Nothing(s, a.raysReason ? a.raysReason : "no ray reached the image surface");
    return;
  }
  for (int w = 1; w <= a.wavelengths; ++w) {
    const MtfCurve& c = a.perWavelength[w - 1].mtf;
    s << "$mtf" << w << " << EOD\n";
    for (int k = 0; k < kMtfPoints && a.perWavelength[w - 1].count > 0; ++k)
      s << PlotNumber(c.Frequency(k)) << "\t" << PlotNumber(c.tangential[k]) << "\t" << PlotNumber(c.sagittal[k])
        << "\n";
    s << "EOD\n";
  }
  s << "set xrange [0:" << PlotNumber(a.cutoff) << "]\nset yrange [0:1.05]\n";
  if (std::isfinite(a.frequency) && a.frequency <= a.cutoff)
    s << "set arrow from " << PlotNumber(a.frequency) << ", graph 0 to " << PlotNumber(a.frequency)
      << ", graph 1 nohead dt 3 lc \"gray50\"\n";
  s << "plot ";
  bool first = true;
  for (int w = 1; w <= a.wavelengths; ++w) {
    if (a.perWavelength[w - 1].count == 0) continue;
    s << (first ? "" : ", ") << "$mtf" << w << " using 1:2 with lines lw 2 lc " << w << " title "
      << GnuplotQuote("wavelength " + std::to_string(w)) << ", $mtf" << w << " using 1:3 with lines lw 2 dt 2 lc "
      << w << " notitle";
    first = false;
  }
  s << "\n";
}

void WriteSeidelPlot(std::ostream& s, const LensAnalysis& a) {
  s << "set title \"Third-order (Seidel) sums per surface and total, wavelength 1\"\n"
    << "set ylabel \"sum (L)\"\nset xlabel \"surface\"\nset key outside right top\n";
  const SeidelSums* sums = a.wavelengths > 0 ? &a.perWavelength[0].seidel : nullptr;
  if (!sums || sums->reason) {
    Nothing(s, sums ? std::string("not-a-number: ") + sums->reason : std::string("no wavelength"));
    return;
  }
  s << "$seidel << EOD\n";
  for (int k = 1; k <= sums->surfaces + 1; ++k) {
    const bool total = k == sums->surfaces + 1;
    const auto& S = total ? sums->total : sums->surface[k];
    s << (total ? std::string("total") : std::to_string(k));
    for (int t = 0; t < kSeidelTerms; ++t) s << "\t" << PlotNumber(S[t]);
    s << "\n";
  }
  s << "EOD\n"
    << "set style data histograms\nset style histogram clustered gap 1\nset style fill solid 0.8 border -1\n"
    << "set boxwidth 0.9\nset xtics nomirror\nset grid ytics\nset xzeroaxis lt -1\n"
    << "plot $seidel using 2:xtic(1) title \"SI spherical\", '' using 3 title \"SII coma\", "
       "'' using 4 title \"SIII astigmatism\", '' using 5 title \"SIV Petzval\", '' using 6 title \"SV distortion\"\n";
}

}  // namespace quenzary::lens
