// Axisymmetric bending of a thin circular or annular plate under a pressure
// or a concentrated force, solved as an initial value problem from the inner
// radius a to the outer radius b with a shooting search for the one start
// value the inner edge leaves open.
#pragma once

#include <string>
#include <vector>

#include "quenzary/param_table.h"
#include "quenzary/result_sheet.h"
#include "quenzary/rk4.h"
#include "quenzary/sheet.h"

namespace quenzary::platebend {

// 半径  変位  傾斜  曲率  ﾓｰﾒﾝﾄMr  応力σr  ピッチ誤差Pe
extern const HeaderText kPlateHeader;

// The parameter sheet: cells of 200 bytes, 100 rows, 10 columns.
inline constexpr SheetGeometry kPlateSheet{200, 100, 10};

// Columns of the result sheet, in the order the profile lines hold them;
// the closing line at r = b has no pitch error.
enum PlateColumn { kPlateRadius, kPlateDeflection, kPlateSlope, kPlateCurvature, kPlateMoment, kPlateStress, kPlatePitch };

// Rows 1 to 9, column C, of the parameter sheet.
struct PlateParams {
  int k = 0;       // load kind: 1 pressure, anything else a concentrated force
  int s = 0;       // edge conditions: 0, 1 or 2
  double E = 0;    // Young's modulus
  double nu = 0;   // Poisson's ratio
  double t = 0;    // thickness
  double q = 0;    // pressure (k = 1) or total force P
  double a = 0;    // inner radius, where the integration starts
  double b = 0;    // outer radius, where it ends
  int N = 0;       // profile lines; the range is integrated in 10·N steps
};

// The cells above with their checks. Refuses edge conditions other than 0,
// 1, 2, an inner radius that is not a positive number, N < 1 (or so large
// that 10·N overflows) and b = a; warns about b < a, a rigidity that is zero
// or not finite, and an unusual ν.
const ParamTable<PlateParams>& PlateTable();

// The solver and the state it keeps between runs of a loaded library.
class PlateBend {
 public:
  // One complete run: reads the parameter sheet, writes the result sheet and
  // returns the result of closing it. Throws RunError when it refuses.
  int Run(const std::string& sheetPath, const std::string& resultPath);

  // The pieces of a run, for tests and benchmarks.
  // Takes the parameters and computes π, Δr and the flexural rigidity D.
  void Start(const PlateParams& params);
  // Shooting search for the open start value; leaves the integration state
  // at the start state of the profile pass. Cases other than 0, 1, 2 leave
  // the state as it is.
  void SearchStart();
  // Profile pass: N lines 10 steps apart, then the closing line at r = b.
  void WriteProfile(ResultSheet& sheet);

  // dw/dr, dw'/dr, dw''/dr of component i at radius r, stage state y = (w, w', w'').
  double PlateDerivative(int i, double r, const double* y) const;
  // Integrate m steps from (r0, w0, w'0, w''0); return w' at the end.
  double ShootSlope(int m, int n, double r0, double w0, double w1, double w2);
  // As ShootSlope, but return ν·w'/r + w'' at the end (zero where Mr is zero).
  double ShootMoment(int m, int n, double r0, double w0, double w1, double w2);

  const PlateParams& params() const { return p_; }
  const Rk4State& state() const { return state_; }
  double rigidity() const { return D_; }
  double startValue() const { return A_; }  // the sought value the search found

 private:
  void Shoot(int m, int n, double r0, double w0, double w1, double w2);
  void Advance();
  // w'(a) and w''(a) of the start state for the sought value A.
  void StartState(double A);

  PlateParams p_;
  double pi_ = 0;
  double dr_ = 0;  // radial step Δr
  double D_ = 0;   // flexural rigidity E·t³ / (12·(1 − ν²))
  double A_ = 0;
  Rk4State state_;  // t = r, x = (w, w', w'')
  double Mr_ = 0, sr_ = 0, Pe_ = 0;  // moment, surface stress, pitch error of the last line
};

}  // namespace quenzary::platebend
