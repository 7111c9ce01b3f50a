// The lens design runs: spot diagrams (mode 1) and the Gauss-Newton
// optimisation of curvatures (mode 2) or spacings (mode 3).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "lens.h"
#include "lens_analysis.h"
#include "quenzary/result_sheet.h"

namespace quenzary::lens {

// 波長%d（中心光束の軌跡）
extern const HeaderText kPathTitle;
// \n波長%d（スポットダイアグラム）
extern const HeaderText kSpotTitle;
// N次元Gauss-Newton法によるレンズ曲率(1/R)最適化計算結果
extern const HeaderText kCurvatureTitle;
// N次元Gauss-Newton法によるレンズ間隔(D)最適化計算結果
extern const HeaderText kSpacingTitle;

inline constexpr int kMaxRays = 100;

// The tables of the result sheets: their header lines and columns.
inline constexpr const char* kTraceTableHeader = "i\t1/R(i)\tZ(i)\tX(i)\tU(i)\tY(i)\tV(i)\n";
enum TraceColumn { kTraceSurface, kTraceCurvature, kTraceZ, kTraceX, kTraceU, kTraceY, kTraceV };
inline constexpr const char* kSpotTableHeader = "No\tU(i)\tV(i)\tX(i)\tY(i)\n";
enum SpotColumn { kSpotNumber, kSpotU, kSpotV, kSpotX, kSpotY };
inline constexpr const char* kMeritHeader = "No\tE\tXa\tXs\tYa\tYs\t";
enum MeritColumn { kMeritIteration, kMeritE, kMeritXa, kMeritXs, kMeritYa, kMeritYs, kMeritFirstParameter };

// The second input file: ray set, targets, finite-difference increment.
struct OptimiserSettings {
  int iterationCount = 0;  // K
  double fdIncrement = 0;  // delta, in the unit of the parameter
  int rayCount = 0;        // rays traced per wavelength
  SurfaceArray targetX{}, targetY{};
};

// A.x = b of size N, indexed 1..N.
struct NormalEquations {
  std::array<SurfaceArray, kSlots> A{};
  SurfaceArray b{}, x{};
  SurfaceArray diagonal{};  // the diagonal of A before the elimination
  int N = 0;
};

struct MeritStatistics {
  double E = 0;   // RMS distance between image point and target
  double Xa = 0;  // mean x deviation
  double Xs = 0;  // standard deviation of the x deviations
  double Ya = 0;
  double Ys = 0;
};

enum class Parameter { kCurvature, kSpacing };

// Gaussian elimination without pivoting and without division, then back
// substitution; A and b are overwritten, the solution goes to x[1..N].
void SolveNormalEquations(NormalEquations& eq);

// Problems of the second input file: a ray count above 100 refuses the run
// (the ray arrays hold rays 0..100); the rest are warnings. Cells are those
// of the second file.
std::vector<SheetProblem> CheckRaySheet(const SheetGrid& grid);
// The second input file's table: the settings above and a row per ray.
const ParamTable<OptimiserSettings>& RayTable();
// Fills the settings and the start rays 0..rayCount (the row after the last
// traced ray is read too; a file that ends before it leaves it empty).
void ReadRaySheet(const SheetGrid& grid, OptimiserSettings& settings, LensSystem& lens);

// Everything the module keeps between calls of its entry.
struct LensDesign {
  LensSystem lens;
  RayPath ray;
  OptimiserSettings settings;
  NormalEquations equations;
  MeritStatistics merit;
  LensAnalysis analysis;
  // Whether the spot diagram hands its rays to `analysis` (the host's runs;
  // the library's entry keeps nothing).
  bool recordRays = false;

  LensDesign() {
    driver_.fill(-1);
    source_.fill(-1);
  }

  // One call of the entry: reads the parameter sheet, then runs the mode
  // (1, 2, 3; any other mode only reads). Returns the result of closing the
  // result sheet. Throws RunError when it refuses, before any result sheet
  // is created.
  int Run(int mode, const std::string& sheetPath, const std::string& raySheetPath, const std::string& resultPath);

  int RunSpotDiagram(const std::string& resultPath);
  void WriteTraceTable(ResultSheet& sheet) const;

  int RunOptimisation(Parameter parameter, const std::string& raySheetPath, const std::string& resultPath);

  // The pieces of an optimisation run, for tests, checks and benchmarks.
  // BeginOptimisation fixes the parameter kind and which variable moves
  // each surface; StartParameters copies the sheet values of surfaces 0..n.
  void BeginOptimisation(Parameter parameter);
  SurfaceArray StartParameters() const;
  // One iteration at `params`: merit statistics, and the increments in
  // equations.x[1..N].
  void GaussNewtonStep(int N, const SurfaceArray& params);
  // Sets every V, P and M surface from `params`.
  void SetUpLens(const SurfaceArray& params);

  // The lens of an optimisation's last line: `values` are the parameters
  // of the V surfaces in surface order as the line shows them; P and M
  // surfaces follow. Values of another number leave the sheet's lens.
  void SetUpOptimisedLens(Parameter parameter, const std::vector<double>& values);
  // The analyses of the lens as it stands (into `analysis`).
  void Analyse(const AnalysisSettings& settings) { analysis.Run(lens, ray, settings); }

 private:
  double& Param(int k) { return parameter_ == Parameter::kCurvature ? lens.curvature[k] : lens.spacing[k]; }
  // Moves the surfaces that follow variable v to their values with that
  // variable changed by `delta`.
  void SetTrial(int v, const SurfaceArray& params, double delta);
  void RestoreTrial(int v, const SurfaceArray& params);

  Parameter parameter_ = Parameter::kCurvature;
  // Per surface: the variable whose trials move it (-1 for none), and the
  // surface whose parameter it takes (-1: it keeps its own).
  std::array<int, kSlots> driver_;
  std::array<int, kSlots> source_;
};

// What a check can see before an optimisation run: one step at the sheets'
// values, looking for variables that no ray feels (a singular system),
// fewer residuals than variables, and rays that are lost. `design` holds
// both sheets read.
std::vector<SheetProblem> CheckOptimisationStep(LensDesign& design, Parameter parameter);

}  // namespace quenzary::lens
