// Modes 2 and 3: least-squares optimisation of the curvatures or the
// spacings of the V surfaces by the N-dimensional Gauss-Newton iteration.
#include <cmath>

#include "lensdesign.h"
#include "quenzary/entry.h"
#include "quenzary/progress.h"

namespace quenzary::lens {

const HeaderText kCurvatureTitle = {
    "N\x8e\x9f\x8c\xb3Gauss-Newton\x96@\x82\xc9\x82\xe6\x82\xe9\x83\x8c\x83\x93\x83Y\x8b\xc8\x97\xa6(1/R)\x8d\xc5"
    "\x93K\x89\xbb\x8cv\x8eZ\x8c\x8b\x89\xca\n",
    "N次元Gauss-Newton法によるレンズ曲率(1/R)最適化計算結果\n"};
const HeaderText kSpacingTitle = {
    "N\x8e\x9f\x8c\xb3Gauss-Newton\x96@\x82\xc9\x82\xe6\x82\xe9\x83\x8c\x83\x93\x83Y\x8a\xd4\x8au(D)\x8d\xc5\x93K"
    "\x89\xbb\x8cv\x8eZ\x8c\x8b\x89\xca\n",
    "N次元Gauss-Newton法によるレンズ間隔(D)最適化計算結果\n"};

namespace {
constexpr int kFirstRayRow = 10;
}  // namespace

namespace {

bool NoIteration(double K) { return K < 1; }
bool BeyondRayStorage(double rays) { return rays > kMaxRays; }
bool NoRay(double rays) { return rays < 1; }

// The cells of each ray traced.
void CheckRays(const ParamTable<OptimiserSettings>& t, const SheetGrid& grid, const OptimiserSettings& p,
               std::vector<SheetProblem>& problems) {
  if (p.rayCount > kMaxRays) return;
  const RowGroup& rays = t.groups()[0];
  for (int j = 0; j < p.rayCount; ++j)
    for (const ParamInfo& c : rays.columns)
      CheckCell(grid, kFirstRayRow + j, c.column, c.kind, IndexedLabel(c.name, j), problems);
}

}  // namespace

const ParamTable<OptimiserSettings>& RayTable() {
  using P = OptimiserSettings;
  static const ParamTable<P> table(
      kSecondSheet, "lensdesign rays\taxial rays of the f/4 doublet aimed at the paraxial image point",
      kLensTargetSheet,
      {{
          {"iterationCount", "number of Gauss-Newton iterations", "-", &P::iterationCount, 2, 2, "8",
           {Warn(NoIteration, "no iteration: the sheet holds its header only")}},
          {"fdIncrement", "finite-difference increment", "unit of the parameter", &P::fdIncrement, 3, 2, "1e-6",
           {Warn(IsZero, "increment 0: every derivative is 0/0, not-a-number")}},
          {"rayCount", "rays traced per wavelength (at most 100)", "-", &P::rayCount, 4, 2, "6",
           {Refuse(BeyondRayStorage, "more than 100 rays: the ray storage holds rays 0 to 100"),
            Warn(NoRay, "no ray: the merit values and increments are not-a-number")}},
      }},
      {{"ray",
        kFirstRayRow,
        {{"X", "start height X", "L", 0, 1, CellKind::kReal, "", {}},
         {"Y", "start height Y", "L", 0, 2, CellKind::kReal, "", {}},
         {"U", "start angle U", "rad", 0, 3, CellKind::kReal, "", {}},
         {"V", "start angle V", "rad", 0, 4, CellKind::kReal, "", {}},
         {"targetX", "target X on the image surface", "L", 0, 5, CellKind::kReal, "", {}},
         {"targetY", "target Y on the image surface", "L", 0, 6, CellKind::kReal, "", {}}},
        {{"0", "2.5", "0", "0", "0", "0", "0"},
         {"1", "5", "0", "0", "0", "0", "0"},
         {"2", "7.5", "0", "0", "0", "0", "0"},
         {"3", "10", "0", "0", "0", "0", "0"},
         {"4", "12.5", "0", "0", "0", "0", "0"},
         {"5", "0", "10", "0", "0", "0", "0"}},
        IndexedLabel,
        "rayCount"}},
      CheckRays);
  return table;
}

std::vector<SheetProblem> CheckRaySheet(const SheetGrid& grid) { return RayTable().Check(grid); }

void ReadRaySheet(const SheetGrid& grid, OptimiserSettings& settings, LensSystem& lens) {
  const OptimiserSettings read = RayTable().Read(grid);
  settings.iterationCount = read.iterationCount;
  settings.fdIncrement = read.fdIncrement;
  settings.rayCount = read.rayCount;
  // Rays 0..rayCount, one more than are traced; a refused count never gets
  // here, and the guard keeps the arrays safe for any other caller.
  const int last = settings.rayCount < kMaxRays ? settings.rayCount : kMaxRays;
  for (int j = 0; j <= last; ++j) {
    const int row = kFirstRayRow + j;
    lens.startX[j] = CellReal(grid, row, 1);
    lens.startY[j] = CellReal(grid, row, 2);
    lens.startU[j] = CellReal(grid, row, 3);
    lens.startV[j] = CellReal(grid, row, 4);
    settings.targetX[j] = CellReal(grid, row, 5);
    settings.targetY[j] = CellReal(grid, row, 6);
  }
}

void SolveNormalEquations(NormalEquations& eq) {
  const int N = eq.N;
  auto& A = eq.A;
  auto& b = eq.b;
  auto& x = eq.x;
  if (N < 1) return;
  // Elimination: every row below the pivot row is scaled by the pivot
  // instead of dividing by it, so the entries below the diagonal become
  // exactly 0.
  for (int i = 1; i <= N - 1; ++i) {
    for (int r = i + 1; r <= N; ++r) {
      const double piv = A[i][i];
      const double f = A[r][i];
      b[r] = piv * b[r] - f * b[i];
      for (int c = 1; c <= N; ++c) A[r][c] = piv * A[r][c] - f * A[i][c];
    }
  }
  x[N] = b[N] / A[N][N];
  for (int j = N - 1; j >= 1; --j) {
    double s = 0;
    for (int c = j + 1; c <= N; ++c) s += x[c] * A[j][c];
    x[j] = (b[j] - s) / A[j][j];
  }
}

void LensDesign::BeginOptimisation(Parameter parameter) {
  parameter_ = parameter;
  const int n = lens.surfaceCount;
  // A P or M surface follows its reference's variable only when the
  // reference is a V surface; any other reference gives it the reference's
  // sheet value, which never moves. A reference outside 0..n (refused by
  // the check) leaves the surface as it is.
  for (int k = 0; k < kSlots; ++k) driver_[k] = source_[k] = -1;
  for (int k = 0; k <= n - 1; ++k) {
    const char letter = lens.kind(k);
    if (letter == 'V') {
      driver_[k] = lens.variableOf[k];
      source_[k] = k;
    } else if (letter == 'P' || letter == 'M') {
      const int ref = lens.pickupRef[k];
      if (ref < 0 || ref > n) continue;
      source_[k] = ref;
      if (ref < n && lens.kind(ref) == 'V') driver_[k] = lens.variableOf[ref];
    }
  }
}

SurfaceArray LensDesign::StartParameters() const {
  SurfaceArray params{};
  const SurfaceArray& sheet = parameter_ == Parameter::kCurvature ? lens.curvature : lens.spacing;
  for (int k = 0; k <= lens.surfaceCount; ++k) params[k] = sheet[k];
  return params;
}

void LensDesign::SetUpLens(const SurfaceArray& params) {
  for (int k = 0; k <= lens.surfaceCount - 1; ++k) {
    if (source_[k] < 0) continue;
    Param(k) = lens.kind(k) == 'M' ? -params[source_[k]] : params[source_[k]];
  }
  if (parameter_ == Parameter::kSpacing) ComputeVertexPositions(lens);
}

void LensDesign::SetTrial(int v, const SurfaceArray& params, double delta) {
  for (int k = 0; k <= lens.surfaceCount - 1; ++k) {
    if (driver_[k] != v) continue;
    const double moved = params[source_[k]] + delta;
    Param(k) = lens.kind(k) == 'M' ? -moved : moved;
  }
  if (parameter_ == Parameter::kSpacing) ComputeVertexPositions(lens);
}

void LensDesign::RestoreTrial(int v, const SurfaceArray& params) {
  for (int k = 0; k <= lens.surfaceCount - 1; ++k) {
    if (driver_[k] != v) continue;
    Param(k) = lens.kind(k) == 'M' ? -params[source_[k]] : params[source_[k]];
  }
}

namespace {
// Sum of squared deviations from the mean, Σe² − (Σe)²/R. It is never
// negative, but when every ray deviates alike the two terms cancel and
// rounding can leave a tiny negative, whose square root would print as
// "-nan": that is a spread of 0. A not-a-number stays one.
double SumOfSquaredDeviations(double sumSquares, double sum, double R) {
  const double d = sumSquares - sum * sum / R;
  return d < 0 ? 0.0 : d;
}
}  // namespace

void LensDesign::GaussNewtonStep(int N, const SurfaceArray& params) {
  const int n = lens.surfaceCount;
  const double delta = settings.fdIncrement;
  auto& A = equations.A;
  auto& b = equations.b;
  double sumX = 0, sumX2 = 0, sumY = 0, sumY2 = 0, S = 0;
  int R = 0;
  equations.N = N;
  if (N >= 0) {
    for (int r = 0; r <= N; ++r) {
      b[r] = 0;
      for (int c = 1; c <= N; ++c) A[r][c] = 0;
    }
  }
  SurfaceArray jacX{}, jacY{};
  for (int w = 1; w <= lens.wavelengthCount; ++w) {
    SelectWavelength(lens, w);
    for (int j = 0; j <= settings.rayCount - 1; ++j) {
      ray.X[0] = lens.startX[j];
      ray.Y[0] = lens.startY[j];
      ray.U[0] = lens.startU[j];
      ray.V[0] = lens.startV[j];
      SetUpLens(params);
      TraceRay(lens, ray);
      const double ex = ray.X[n] - settings.targetX[j];
      const double ey = ray.Y[n] - settings.targetY[j];

      // Central differences: the image position with each variable
      // lowered and raised by delta.
      for (int v = 0; v <= N - 1; ++v) {
        SetTrial(v, params, -delta);
        TraceRay(lens, ray);
        const double Xm = ray.X[n];
        const double Ym = ray.Y[n];
        SetTrial(v, params, delta);
        TraceRay(lens, ray);
        jacX[v] = (ray.X[n] - Xm) / (delta + delta);
        jacY[v] = (ray.Y[n] - Ym) / (delta + delta);
        RestoreTrial(v, params);
      }

      // A accumulates J^T J and b accumulates -J^T r.
      for (int i = 0; i <= N - 1; ++i) {
        for (int c = 0; c <= N - 1; ++c) A[i + 1][c + 1] = A[i + 1][c + 1] + (jacX[c] * jacX[i] + jacY[c] * jacY[i]);
        b[i + 1] = (b[i + 1] - ex * jacX[i]) - ey * jacY[i];
      }

      R = R + 1;
      S = S + (ex * ex + ey * ey);
      sumX = sumX + ex;
      sumX2 = sumX2 + ex * ex;
      sumY = sumY + ey;
      sumY2 = sumY2 + ey * ey;
    }
  }
  for (int i = 1; i <= N; ++i) equations.diagonal[i] = A[i][i];
  SolveNormalEquations(equations);

  merit.E = std::sqrt(S / R);
  merit.Xa = sumX / R;
  merit.Xs = std::sqrt(SumOfSquaredDeviations(sumX2, sumX, R) / (R - 1));
  merit.Ya = sumY / R;
  merit.Ys = std::sqrt(SumOfSquaredDeviations(sumY2, sumY, R) / (R - 1));
}

int LensDesign::RunOptimisation(Parameter parameter, const std::string& raySheetPath, const std::string& resultPath) {
  const SheetGrid rays = ReadSheet(raySheetPath, kLensTargetSheet);
  RefuseOnProblems(raySheetPath, CheckRaySheet(rays));
  ReadRaySheet(rays, settings, lens);

  const bool curvatures = parameter == Parameter::kCurvature;
  ResultSheet sheet(resultPath);
  sheet.Write(curvatures ? kCurvatureTitle : kSpacingTitle);
  BeginOptimisation(parameter);
  SurfaceArray params = StartParameters();
  ComputeVertexPositions(lens);

  const int N = lens.variableCount;
  sheet.Write(kMeritHeader);
  for (int v = 0; v <= N - 1; ++v) sheet.Printf(curvatures ? "1/R(%d)\t" : "D(%d)\t", v);
  sheet.Write("\n");

  for (int it = 1; it <= settings.iterationCount; ++it) {
    GaussNewtonStep(N, params);
    sheet.Printf("%d\t%E\t%E\t%E\t%E\t%E\t", it, merit.E, merit.Xa, merit.Xs, merit.Ya, merit.Ys);
    for (int k = 0; k <= lens.surfaceCount - 1; ++k) {
      if (lens.kind(k) != 'V') continue;
      sheet.Printf("%E\t", params[k]);
      params[k] = params[k] + equations.x[lens.variableOf[k] + 1];
    }
    sheet.Write("\n");
    ReportProgress(it, settings.iterationCount);
  }
  return sheet.Close();
}

std::vector<SheetProblem> CheckOptimisationStep(LensDesign& design, Parameter parameter) {
  std::vector<SheetProblem> problems;
  const LensSystem& lens = design.lens;
  const int N = lens.variableCount;
  const int rays = lens.wavelengthCount > 0 && design.settings.rayCount > 0
                       ? lens.wavelengthCount * design.settings.rayCount
                       : 0;
  constexpr int kKindColumn = 5;
  constexpr int kFirstSurfaceRow = 17;
  if (rays == 0) return problems;  // already reported as no ray or no wavelength
  if (rays == 1)
    problems.push_back({-1, -1, "rays",
                        "one ray at one wavelength: the standard deviations Xs and Ys divide by 0", false});
  if (N > 2 * rays)
    problems.push_back({-1, -1, "variables",
                        Label("%d variables but only %d residuals (x and y of %d rays): the normal equations are "
                              "singular",
                              N, 2 * rays, rays),
                        false});
  design.BeginOptimisation(parameter);
  const SurfaceArray params = design.StartParameters();
  ComputeVertexPositions(design.lens);
  design.GaussNewtonStep(N, params);
  if (!std::isfinite(design.merit.E))
    problems.push_back({-1, -1, "rays",
                        "at the sheet's values some ray misses a surface or is totally reflected: its image "
                        "position is not-a-number, and so are the merit values and every increment",
                        false});
  for (int k = 0; k <= lens.surfaceCount - 1; ++k) {
    if (lens.kind(k) != 'V') continue;
    const int v = lens.variableOf[k];
    // The diagonal of J^T J sums the squared derivatives of one variable.
    if (design.equations.diagonal[v + 1] == 0)
      problems.push_back({kFirstSurfaceRow + k, kKindColumn, Label("kind(%d)", k),
                          Label("no ray feels the %s of this surface (variable %d): the normal equations are "
                                "singular and every increment is not-a-number or meaningless",
                                parameter == Parameter::kCurvature ? "curvature" : "spacing", v),
                          false});
  }
  return problems;
}

}  // namespace quenzary::lens
