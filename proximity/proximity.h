// Proximity exposure: the intensity on the substrate below a mask of
// rectangular openings at a gap z, from their Fresnel diffraction under an
// illumination that arrives at a half-angle θ from 17 azimuths.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "quenzary/param_table.h"
#include "quenzary/result_sheet.h"
#include "quenzary/sheet.h"

namespace quenzary::proximity {

// The parameter sheet: cells of 100 bytes, 700 rows, 8 columns.
inline constexpr SheetGeometry kProximitySheet{100, 700, 8};

inline constexpr int kMaxIntervals = 140;             // n_x, n_y at most
inline constexpr int kMaxPoints = kMaxIntervals + 1;  // observation points per axis
inline constexpr int kMaxOpenings = 1000;             // size of the opening table
inline constexpr int kFirstOpeningRow = 12;
// Rows 12 ... 699 of the sheet: the most openings a sheet can give.
inline constexpr int kSheetOpenings = 700 - kFirstOpeningRow;
inline constexpr int kDirections = 17;
inline constexpr int kFresnelTableSize = 1002;

// The panel k of a Fresnel table argument r (0 ≤ r < 1000 steps) and the
// fraction f of it passed, the same bits as std::modf(r, ...): k is r
// truncated (one SSE2 conversion) and r − k is exact (for r ≥ 1,
// r/2 ≤ k ≤ r; below 1, k is 0). The C runtime's modf is not used: on
// 32-bit Windows it rounds and subtracts on the x87 unit, at whatever
// precision the calling program left.
inline double TablePanel(double r, int& k) {
  k = static_cast<int>(r);
  return r - k;
}

// Rows 1 to 10 of column C.
struct ProximityParams {
  double lambda = 0;  // wavelength, length unit L
  double z = 0;       // gap between mask and substrate, L
  double theta = 0;   // illumination half-angle, taken as its own tangent, rad
  double xs = 0, xe = 0;  // observation window along x, both ends included
  int nx = 0;             // intervals along x
  double ys = 0, ye = 0;
  int ny = 0;
  int M = 0;  // number of mask openings
};

// One rectangular opening with its complex amplitude transmission.
struct ApertureRect {
  double tRe = 0, tIm = 0;
  double xi1 = 0, xi2 = 0;    // edges along x
  double eta1 = 0, eta2 = 0;  // edges along y
};

// The cells the module reads: rows 1 to 10, and the openings from row 12
// on, columns B to G. Refuses what cannot be computed: n_x or n_y outside
// 1 ... 140 (the step divides by them and the matrices hold 141 points), M
// above the 688 rows a sheet holds, and z·λ ≤ 0 (no real Fresnel scale).
// Warns about cells that hold no number, M ≤ 0 and openings with reversed
// edges.
const ParamTable<ProximityParams>& ProximityTable();

// Openings 0 ... M − 1 from rows 12 on; none when M < 1, at most the 688 rows
// the grid holds.
std::vector<ApertureRect> ReadOpenings(const SheetGrid& grid, int M);

// The intensity sheet: the first line holds an empty corner cell and the x
// of every column, each following line its y and the intensities along x,
// every field followed by a tab.

// How the field of one direction is summed.
enum class FieldRoutine {
  kSeparable,  // per-opening x and y factors, combined as a complex matrix product
  kLiteral,    // four table differences at every point of every opening (reference)
};

// The module's state: parameters, opening table, Fresnel tables, field and
// intensity. About 5 MB; keep it static or on the heap.
class ProximityImage {
 public:
  using Matrix = std::array<std::array<double, kMaxPoints>, kMaxPoints>;  // [ix][iy]

  // One complete run: reads the sheet, refuses what CheckProximitySheet
  // refuses (RunError, before any result sheet exists), writes the result
  // sheet and returns the result of closing it.
  int Run(const std::string& sheetPath, const std::string& resultPath,
          FieldRoutine routine = FieldRoutine::kSeparable);

  // The pieces of a run, for tests and benchmarks. Load takes parameters
  // that CheckProximitySheet would accept and at most kMaxOpenings openings.
  void Load(const ProximityParams& params, const std::vector<ApertureRect>& openings);
  // Steps 2 to 5: tables, 17 directions, average intensity.
  void ComputeIntensity(FieldRoutine routine = FieldRoutine::kSeparable);
  void BuildFresnelTables();
  // C(q) − C(p) and S(q) − S(p) from the tables.
  double FresnelCosDiff(double p, double q) const { return Lookup(tCos_, q) - Lookup(tCos_, p); }
  double FresnelSinDiff(double p, double q) const { return Lookup(tSin_, q) - Lookup(tSin_, p); }
  // Fills E for the lateral shift (s_x, s_y) of one source direction.
  void ComputeSourceField(double sx, double sy) { ComputeSourceFieldSeparable(sx, sy); }
  void ComputeSourceFieldSeparable(double sx, double sy);
  void ComputeSourceFieldLiteral(double sx, double sy);
  void WriteIntensitySheet(ResultSheet& sheet) const;

  const ProximityParams& params() const { return p_; }
  const Matrix& intensity() const { return I_; }
  const Matrix& fieldRe() const { return eRe_; }
  const Matrix& fieldIm() const { return eIm_; }

 private:
  double Lookup(const std::array<double, kFresnelTableSize>& table, double v) const;
  // C(v) and S(v) with one index computation; the same values as Lookup.
  void LookupBoth(double v, double& c, double& s) const;
  // Observation points ix·Δx + x_s and iy·Δy + y_s.
  void ObservationPoints();

  ProximityParams p_;
  std::array<ApertureRect, kMaxOpenings> openings_{};
  std::array<double, kFresnelTableSize> tCos_{}, tSin_{};
  // Set by BuildFresnelTables. Zero until then, so that the library's one
  // image object lives in zero-filled storage rather than megabytes of data.
  double tableStep_ = 0;
  std::array<double, kMaxPoints> x_{}, y_{};
  Matrix I_{}, eRe_{}, eIm_{};
  // Separable factors of one direction: P(ix, a) = t_a·(Sx − i·Cx)/2 and
  // Q(a, iy) = Cy + i·Sy, so that E(ix, iy) = Σ_a P(ix, a)·Q(a, iy).
  std::array<std::array<double, kMaxOpenings>, kMaxPoints> pRe_{}, pIm_{};
  std::array<std::array<double, kMaxPoints>, kMaxOpenings> qRe_{}, qIm_{};
};

}  // namespace quenzary::proximity
