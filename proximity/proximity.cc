#include "proximity.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "quenzary/entry.h"
#include "quenzary/progress.h"
#include "quenzary/platform.h"
#include "quenzary/elementary.h"

namespace quenzary::proximity {

namespace {

constexpr double kHalfPi = 1.570796326794895;
constexpr double kAzimuthStep = 0.5235987755982983;  // 30°
constexpr double kSimpsonFactor = 0.003333333333333333;  // (half step)/3
constexpr double kHalfStep = 0.01;
constexpr double kTableStep = 0.02;
constexpr double kAsymptote = 0.5;  // C(∞) = S(∞)
constexpr int kLastPanel = 1000;    // T[k] for k < 1000 is read; a/0.02 ≥ 1000 takes the asymptote

// One row of E: re + i·im = Σ_a (pr[a] + i·pi[a])·(qr[a][iy] + i·qi[a][iy])
// for iy = 0 ... n − 1. Built for AVX2 as well as the base instruction set
// where the platform can choose at load time; neither contracts into fused
// multiply-adds, so both give the same bits.
using FactorRows = std::array<double, kMaxPoints>;
QUENZARY_TARGET_CLONES("avx2", "default") void ProductRow(
    int M, int n, const double* __restrict pr, const double* __restrict pi, const FactorRows* __restrict qr,
    const FactorRows* __restrict qi, double* __restrict re, double* __restrict im) {
  for (int iy = 0; iy < n; ++iy) re[iy] = im[iy] = 0;
  for (int a = 0; a < M; ++a) {
    const double* __restrict qra = qr[a].data();
    const double* __restrict qia = qi[a].data();
    const double r = pr[a], i = pi[a];
    for (int iy = 0; iy < n; ++iy) {
      re[iy] += r * qra[iy] - i * qia[iy];
      im[iy] += r * qia[iy] + i * qra[iy];
    }
  }
}

}  // namespace

// The messages of the rules below state these limits.
static_assert(kMaxIntervals == 140 && kSheetOpenings == 688);

namespace {

const Fields<ApertureRect>& OpeningFields() {
  using R = ApertureRect;
  static const Fields<R> fields({
      {"t_re", "amplitude transmission, real part", "-", &R::tRe, 0, 1, "1"},
      {"t_im", "amplitude transmission, imaginary part", "-", &R::tIm, 0, 2, "0"},
      {"ξ1", "start of the opening along x", "L", &R::xi1, 0, 3, ""},
      {"ξ2", "end of the opening along x", "L", &R::xi2, 0, 4, ""},
      {"η1", "start of the opening along y", "L", &R::eta1, 0, 5, ""},
      {"η2", "end of the opening along y", "L", &R::eta2, 0, 6, ""},
  });
  return fields;
}

std::string OpeningLabel(const char* column, int k) {
  return std::string(column) + " of opening " + std::to_string(k + 1);
}

bool OutsideIntervals(double n) { return n < 1 || n > kMaxIntervals; }
bool BeyondSheetRows(double M) { return M > kSheetOpenings; }
bool NoOpening(double M) { return M <= 0; }

void CheckProximityValues(const ParamTable<ProximityParams>& t, const SheetGrid& grid, const ProximityParams& p,
                          std::vector<SheetProblem>& problems) {
  using P = ProximityParams;
  const int count = p.M < 0 ? 0 : p.M < kSheetOpenings ? p.M : kSheetOpenings;
  t.CheckGroupCells(grid, t.groups()[0], count, problems);

  char text[256];
  // κ = √(2/(z·λ)) needs z·λ > 0, and 2/(z·λ) must stay finite.
  const double zLambda = p.z * p.lambda;
  if (!(zLambda > 0) || !std::isfinite(std::sqrt(2.0 / zLambda))) {
    std::snprintf(text, sizeof text,
                  "z·λ = %g: the Fresnel scale √(2/(z·λ)) needs a positive product of gap and wavelength"
                  " (and not so small that 2/(z·λ) overflows)",
                  zLambda);
    problems.push_back(p.lambda > 0 ? t.Problem(&P::z, text, true) : t.Problem(&P::lambda, text, true));
  }

  const std::vector<ApertureRect> openings = ReadOpenings(grid, count);
  for (int a = 0; a < count; ++a) {
    const ApertureRect& o = openings[a];
    const int row = kFirstOpeningRow + a;
    if (o.xi2 < o.xi1)
      problems.push_back({row, 4, OpeningLabel("ξ2", a), "lies below ξ1: the opening's field changes sign", false});
    if (o.eta2 < o.eta1)
      problems.push_back({row, 6, OpeningLabel("η2", a), "lies below η1: the opening's field changes sign", false});
  }
}

}  // namespace

const ParamTable<ProximityParams>& ProximityTable() {
  using P = ProximityParams;
  static const ParamTable<P> table(
      kParameterSheet, "proximity\tFresnel image of a line-and-space mask (lengths in um)", kProximitySheet,
      {{
          {"λ", "wavelength", "L", &P::lambda, 1, 2, "0.365"},
          {"z", "gap between mask and substrate", "L", &P::z, 2, 2, "20"},
          {"θ", "illumination half-angle", "rad", &P::theta, 3, 2, "0.026"},
          {"x_s", "start of the window along x", "L", &P::xs, 4, 2, "-24"},
          {"x_e", "end of the window along x", "L", &P::xe, 5, 2, "24"},
          {"n_x", "intervals along x (1 to 140)", "-", &P::nx, 6, 2, "120",
           {Refuse(OutsideIntervals, "%d intervals along x; it must be 1 to 140")}},
          {"y_s", "start of the window along y", "L", &P::ys, 7, 2, "-24"},
          {"y_e", "end of the window along y", "L", &P::ye, 8, 2, "24"},
          {"n_y", "intervals along y (1 to 140)", "-", &P::ny, 9, 2, "120",
           {Refuse(OutsideIntervals, "%d intervals along y; it must be 1 to 140")}},
          {"M", "number of openings (rows 13 on)", "-", &P::M, 10, 2, "5",
           {Refuse(BeyondSheetRows, "%d openings; the sheet holds at most 688 (rows 13 to 700)"),
            Warn(NoOpening, "no openings: the intensity is 0 at every point")}},
      }},
      {{"openings", kFirstOpeningRow, OpeningFields().infos(),
        {{"space 1", "1", "0", "-18", "-14", "-15", "15"},
         {"space 2", "1", "0", "-10", "-6", "-15", "15"},
         {"space 3", "1", "0", "-2", "2", "-15", "15"},
         {"space 4", "1", "0", "6", "10", "-15", "15"},
         {"space 5", "1", "0", "14", "18", "-15", "15"}},
        OpeningLabel, "M"}},
      CheckProximityValues);
  return table;
}

std::vector<ApertureRect> ReadOpenings(const SheetGrid& grid, int M) {
  std::vector<ApertureRect> openings;
  for (int a = 0; a < M && a < kSheetOpenings; ++a) openings.push_back(OpeningFields().Read(grid, kFirstOpeningRow + a));
  return openings;
}

void ProximityImage::Load(const ProximityParams& params, const std::vector<ApertureRect>& openings) {
  if (params.nx < 1 || params.nx > kMaxIntervals || params.ny < 1 || params.ny > kMaxIntervals)
    throw std::invalid_argument("proximity: window intervals outside 1 to 140");
  if (params.M > static_cast<int>(openings.size()) || openings.size() > openings_.size())
    throw std::invalid_argument("proximity: opening count exceeds the openings given or the table");
  p_ = params;
  for (std::size_t a = 0; a < openings.size(); ++a) openings_[a] = openings[a];
}

void ProximityImage::BuildFresnelTables() {
  tableStep_ = kTableStep;
  tCos_[0] = tSin_[0] = 0;
  double sumCos = 0, sumSin = 0;
  auto phase = [](double w) { return w * w * kHalfPi; };
  // Composite Simpson rule, one panel of width 0.02 added per entry.
  for (int k = 0; k <= kLastPanel; ++k) {
    const double w0 = (2 * k) * kHalfStep;
    const double wm = w0 + kHalfStep;
    const double w1 = wm + kHalfStep;
    double s0, c0, sm, cm, s1, c1;  // sincos: the bits of sin and cos, one reduction
    quenzary::sincos(phase(w0), &s0, &c0);
    quenzary::sincos(phase(wm), &sm, &cm);
    quenzary::sincos(phase(w1), &s1, &c1);
    sumCos += (4 * cm + c0 + c1) * kSimpsonFactor;
    tCos_[k + 1] = sumCos;
    sumSin += (4 * sm + s0 + s1) * kSimpsonFactor;
    tSin_[k + 1] = sumSin;
  }
}

double ProximityImage::Lookup(const std::array<double, kFresnelTableSize>& table, double v) const {
  // The integrals are odd: look up |v| and restore the sign.
  const double s = v < 0 ? -1.0 : 1.0;
  const double a = std::fabs(v);
  const double r = a / tableStep_;
  if (std::isnan(r)) return r;  // no table entry for a NaN argument
  double value;
  if (r >= kLastPanel) {
    // At 20 and beyond (infinite arguments included) the integral is taken
    // as its limit; testing r rather than its integer part also keeps huge
    // arguments away from the conversion to int.
    value = kAsymptote;
  } else {
    int k;
    const double f = TablePanel(r, k);
    value = table[k] + f * (table[k + 1] - table[k]);
  }
  return s * value;
}

void ProximityImage::LookupBoth(double v, double& c, double& s) const {
  const double sign = v < 0 ? -1.0 : 1.0;
  const double r = std::fabs(v) / tableStep_;
  if (std::isnan(r)) {
    c = s = r;
  } else if (r >= kLastPanel) {
    c = s = sign * kAsymptote;
  } else {
    int k;
    const double f = TablePanel(r, k);
    c = sign * (tCos_[k] + f * (tCos_[k + 1] - tCos_[k]));
    s = sign * (tSin_[k] + f * (tSin_[k + 1] - tSin_[k]));
  }
}

void ProximityImage::ObservationPoints() {
  const double dx = (p_.xe - p_.xs) / p_.nx;
  const double dy = (p_.ye - p_.ys) / p_.ny;
  for (int ix = 0; ix <= p_.nx; ++ix) x_[ix] = ix * dx + p_.xs;
  for (int iy = 0; iy <= p_.ny; ++iy) y_[iy] = iy * dy + p_.ys;
}

void ProximityImage::ComputeSourceFieldLiteral(double sx, double sy) {
  const int nx = p_.nx, ny = p_.ny;
  for (int ix = 0; ix <= nx; ++ix)
    for (int iy = 0; iy <= ny; ++iy) eRe_[ix][iy] = eIm_[ix][iy] = 0;
  const double kappa = std::sqrt(2 / (p_.z * p_.lambda));  // Fresnel scale
  for (int a = 0; a < p_.M; ++a) {
    const ApertureRect& o = openings_[a];
    for (int ix = 0; ix <= nx; ++ix) {
      const double x = x_[ix];
      for (int iy = 0; iy <= ny; ++iy) {
        const double y = y_[iy];
        const double v1 = ((o.xi1 - x) - sx) * kappa;
        const double v2 = ((o.xi2 - x) - sx) * kappa;
        const double w1 = ((o.eta1 - y) - sy) * kappa;
        const double w2 = ((o.eta2 - y) - sy) * kappa;
        const double Cx = FresnelCosDiff(v1, v2);
        const double Sx = FresnelSinDiff(v1, v2);
        const double Cy = FresnelCosDiff(w1, w2);
        const double Sy = FresnelSinDiff(w1, w2);
        // U = (Cx + i·Sx)·(Cy + i·Sy)/(2i), the field relative to the open wave.
        const double reU = (Cy * Sx + Sy * Cx) * 0.5;
        const double imU = (Sy * Sx - Cy * Cx) * 0.5;
        eRe_[ix][iy] += reU * o.tRe - imU * o.tIm;
        eIm_[ix][iy] += imU * o.tRe + reU * o.tIm;
      }
    }
  }
}

void ProximityImage::ComputeSourceFieldSeparable(double sx, double sy) {
  const int nx = p_.nx, ny = p_.ny, M = p_.M;
  const double kappa = std::sqrt(2 / (p_.z * p_.lambda));
  // The x factors of an opening depend only on the column, its y factors
  // only on the line: four table differences per opening and point of one
  // axis instead of per point of the window.
  for (int a = 0; a < M; ++a) {
    const ApertureRect& o = openings_[a];
    for (int ix = 0; ix <= nx; ++ix) {
      double c1, s1, c2, s2;
      LookupBoth(((o.xi1 - x_[ix]) - sx) * kappa, c1, s1);
      LookupBoth(((o.xi2 - x_[ix]) - sx) * kappa, c2, s2);
      const double Cx = c2 - c1;  // FresnelCosDiff(v1, v2)
      const double Sx = s2 - s1;  // FresnelSinDiff(v1, v2)
      // t·(Cx + i·Sx)/(2i) = t·(Sx − i·Cx)/2
      pRe_[ix][a] = (o.tRe * Sx + o.tIm * Cx) * 0.5;
      pIm_[ix][a] = (o.tIm * Sx - o.tRe * Cx) * 0.5;
    }
    for (int iy = 0; iy <= ny; ++iy) {
      double c1, s1, c2, s2;
      LookupBoth(((o.eta1 - y_[iy]) - sy) * kappa, c1, s1);
      LookupBoth(((o.eta2 - y_[iy]) - sy) * kappa, c2, s2);
      qRe_[a][iy] = c2 - c1;
      qIm_[a][iy] = s2 - s1;
    }
  }
  // E = P·Q, a complex matrix product over the openings, summed in the
  // order of the openings at every point.
  for (int ix = 0; ix <= nx; ++ix)
    ProductRow(M, ny + 1, pRe_[ix].data(), pIm_[ix].data(), qRe_.data(), qIm_.data(), eRe_[ix].data(),
               eIm_[ix].data());
}

void ProximityImage::ComputeIntensity(FieldRoutine routine) {
  const int nx = p_.nx, ny = p_.ny;
  for (int ix = 0; ix <= nx; ++ix)
    for (int iy = 0; iy <= ny; ++iy) I_[ix][iy] = 0;
  BuildFresnelTables();
  ObservationPoints();
  // 17 azimuths 30° apart: once around and on to 480°, so 0° ... 120° count twice.
  for (int k = 0; k < kDirections; ++k) {
    const double phi = k * kAzimuthStep;
    const double sx = (quenzary::cos(phi) * p_.theta) * p_.z;
    const double sy = (quenzary::sin(phi) * p_.theta) * p_.z;
    if (routine == FieldRoutine::kLiteral)
      ComputeSourceFieldLiteral(sx, sy);
    else
      ComputeSourceFieldSeparable(sx, sy);
    for (int ix = 0; ix <= nx; ++ix)
      for (int iy = 0; iy <= ny; ++iy)
        I_[ix][iy] += eRe_[ix][iy] * eRe_[ix][iy] + eIm_[ix][iy] * eIm_[ix][iy];
    ReportProgress(k + 1, kDirections);
  }
  for (int ix = 0; ix <= nx; ++ix)
    for (int iy = 0; iy <= ny; ++iy) I_[ix][iy] /= kDirections;
}

void ProximityImage::WriteIntensitySheet(ResultSheet& sheet) const {
  // Labels in their own order of operations, which rounds differently from
  // the observation points ix·Δx + x_s.
  sheet.Write("\t");
  for (int ix = 0; ix <= p_.nx; ++ix) sheet.Printf("%f\t", ((p_.xe - p_.xs) * ix) / p_.nx + p_.xs);
  sheet.Write("\n");
  for (int iy = 0; iy <= p_.ny; ++iy) {
    sheet.Printf("%f\t", ((p_.ye - p_.ys) * iy) / p_.ny + p_.ys);
    for (int ix = 0; ix <= p_.nx; ++ix) sheet.Printf("%f\t", I_[ix][iy]);
    sheet.Write("\n");
  }
}

int ProximityImage::Run(const std::string& sheetPath, const std::string& resultPath, FieldRoutine routine) {
  const SheetGrid grid = ReadSheet(sheetPath, kProximitySheet);
  RefuseOnProblems(sheetPath, ProximityTable().Check(grid));
  const ProximityParams params = ProximityTable().Read(grid);
  Load(params, ReadOpenings(grid, params.M));
  ComputeIntensity(routine);
  ResultSheet sheet(resultPath);
  WriteIntensitySheet(sheet);
  return sheet.Close();
}

}  // namespace quenzary::proximity
