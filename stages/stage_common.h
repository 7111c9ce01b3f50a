// What the three stage simulations share: the direct-drive rows of the
// parameter sheet, the encoder, the sampled proportional-plus-velocity
// controller, the print loop and the run. Each model's equations of motion
// live in its own file.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "quenzary/entry.h"
#include "quenzary/param_table.h"
#include "quenzary/progress.h"
#include "quenzary/result_sheet.h"
#include "quenzary/rk4.h"
#include "quenzary/sheet.h"

namespace quenzary::stages {

// Every stage sheet: cells of 200 bytes, 100 rows, 10 columns.
inline constexpr SheetGeometry kStageSheet{200, 100, 10};

// Rows 1 to 14, column C, of a direct-drive sheet.
struct DirectDriveParams {
  int S = 0;       // count offset switch: 0 off, anything else on
  double D = 0;    // count offset width (counts)
  double Kt = 0;   // thrust constant, force per A
  double r = 0;    // encoder resolution, mm per count
  double m = 0;    // moving mass
  double F = 0;    // Coulomb friction force
  double Kp = 0;   // position gain, A per mm
  double Kv = 0;   // velocity gain, A per mm/s
  double I0 = 0;   // current offset, A
  double x0 = 0;   // initial displacement, mm
  double v0 = 0;   // initial velocity, mm/s
  double h = 0;    // time step, s
  int N = 0;       // number of time steps
  int P = 1;       // print interval, steps
};

// The cells of rows 1 to 14 with their checks: a print interval of 0
// refuses the run; a zero resolution, mass or time step is computed but
// warned about, and so is a negative step count.
const std::vector<Binding<DirectDriveParams>>& DirectDriveBindings();

// Checks every stage sheet shares.
// A print interval of 0 refuses the run: the multiple test would divide by it.
ValueRule RefuseZeroPrintInterval();
// A value the equations divide by is 0: the run goes on and prints whatever
// the arithmetic gives, with a warning. `message` is "<what> is 0: ...".
ValueRule WarnZeroDivisor(const char* message);
// A negative step count writes only the initial state.
ValueRule WarnNegativeSteps();

// `rows` followed by the rows of the time loop every stage sheet ends
// with, from `row` on: the time step h, the number of steps N and the
// print interval P, with their checks.
template <class P>
std::vector<Binding<P>> WithTimeLoop(std::vector<Binding<P>> rows, int row) {
  rows.push_back({"h", "time step", "s", &P::h, row, 2, "0.0001",
                  {WarnZeroDivisor("time step is 0: the results will not be finite")}});
  rows.push_back({"N", "number of time steps", "steps", &P::N, row + 1, 2, "3000", {WarnNegativeSteps()}});
  rows.push_back({"P", "print interval", "steps", &P::P, row + 2, 2, "10", {RefuseZeroPrintInterval()}});
  return rows;
}

// The size of the result sheet that N steps printed every P-th write, for a
// sheet of `header` (its values one per column): a warning above 1 GB, at N,
// saying so. Each value takes at least the 8 characters of "0.000000".
std::optional<std::string> LargeSheetWarning(int N, int P, const HeaderText& header);

// The table of a stage sheet titled `title`: the cells of `rows`, the
// checks `extra` makes of the whole record, and the warning for a result
// sheet of `header` above 1 GB.
template <class P>
ParamTable<P> StageTable(const char* title, std::vector<Binding<P>> rows, const HeaderText& header,
                         std::function<void(const ParamTable<P>&, const P&, std::vector<SheetProblem>&)> extra = {}) {
  return ParamTable<P>(
      kParameterSheet, title, kStageSheet, std::move(rows), {},
      [&header, extra](const ParamTable<P>& t, const SheetGrid&, const P& p, std::vector<SheetProblem>& problems) {
        if (extra) extra(t, p, problems);
        if (std::optional<std::string> warning = LargeSheetWarning(p.N, p.P, header))
          problems.push_back(t.Problem(static_cast<int P::*>(&P::N), *warning, false));
      });
}

// Encoder count of a displacement: rounded to the nearest count, halves up.
inline double EncoderCount(double x, double r) { return std::floor(x / r + 0.5); }

// The sampled controller: turns the count of this step and of the last one
// into a current that is held for the whole step.
struct PvController {
  int S;
  double D, r, Kp, Kv, I0, h;

  explicit PvController(const DirectDriveParams& p)
      : S(p.S), D(p.D), r(p.r), Kp(p.Kp), Kv(p.Kv), I0(p.I0), h(p.h) {}
  // Without the count offset, on a feedback signal of resolution r.
  PvController(double r, double Kp, double Kv, double I0, double h)
      : S(0), D(0), r(r), Kp(Kp), Kv(Kv), I0(I0), h(h) {}

  double Current(double q, double qPrev) const {
    // The count offset pushes the position count away from zero.
    double qP = q;
    if (S != 0) qP = q > 0 ? q + D / 2 : q - D / 2 - 1;
    // The velocity estimate always uses the plain counts.
    return I0 - Kp * r * qP - Kv * r * (q - qPrev) / h;
  }
};

// The time loop of every stage: a line at every P-th step, then one for
// the final state. `stage` provides WriteLine(ResultSheet&) and Advance()
// (sample the encoder, one Runge-Kutta step, keep the count).
template <class Stage>
void RunTimeSteps(Stage& stage, ResultSheet& sheet, int N, int P) {
  // How far it has got, about a hundred times in a run.
  const int stride = N / 128 + 1;
  int untilReport = stride;
  for (int k = 0; k < N; ++k) {
    if (k % P == 0) stage.WriteLine(sheet);  // a negative P acts as its magnitude
    stage.Advance();
    if (--untilReport == 0) {
      untilReport = stride;
      ReportProgress(k + 1, N);
    }
  }
  stage.WriteLine(sheet);
}

// One complete run of any stage: reads the parameter sheet through the
// stage's table, refuses what the table refuses (RunError, before any
// result sheet exists), starts the stage, writes the header and the time
// loop, and returns the result of closing the sheet. `Stage` provides
// Params (with N and P), Table(), kHeader, Start() and the pieces of
// RunTimeSteps.
template <class Stage>
int RunStage(Stage& stage, const std::string& sheetPath, const std::string& resultPath) {
  const auto& table = Stage::Table();
  const SheetGrid grid = ReadSheet(sheetPath, table.geometry());
  RefuseOnProblems(sheetPath, table.Check(grid));
  const typename Stage::Params p = table.Read(grid);
  stage.Start(p);
  ResultSheet sheet(resultPath);
  sheet.Write(Stage::Header());
  RunTimeSteps(stage, sheet, p.N, p.P);
  return sheet.Close();
}

// What every stage keeps between runs and does alike. `Model` derives
// from SampledStage<Model, P, kOrder> (P with h, N and P, the state of
// kOrder components) and provides Table(), Header() and
// WriteLine(ResultSheet&), and for this class SetInitialState() (the state
// at t = 0 from p_), Count() (the encoder count of the state) and
// Derivative(i, y) (its equations of motion, storing the held current in
// I_).
template <class Model, class P, int kOrder>
class SampledStage {
 public:
  using Params = P;
  static_assert(kOrder <= kRk4Capacity);

  // One complete run: reads the parameter sheet, writes the result sheet and
  // returns the result of closing it. Throws RunError when it refuses.
  int Run(const std::string& sheetPath, const std::string& resultPath) {
    return RunStage(model(), sheetPath, resultPath);
  }

  // The pieces of a run, for tests and benchmarks.
  void Start(const Params& params) {
    p_ = params;
    state_.t = 0;
    state_.h = p_.h;
    model().SetInitialState();
    qPrev_ = 0;
    I_ = 0;
  }
  // Samples the encoder, takes one Runge-Kutta step with the current held
  // over it, and keeps the count for the next velocity estimate.
  void Advance() {
    q_ = model().Count();
    const bool stepped =
        Rk4Stepper::Step(state_, kOrder, [this](int i, double, const double* y) { return model().Derivative(i, y); });
    (void)stepped;  // kOrder always fits
    qPrev_ = q_;
  }

  const Rk4State& state() const { return state_; }
  double current() const { return I_; }

 protected:
  Params p_;
  Rk4State state_;
  double q_ = 0, qPrev_ = 0;  // the encoder counts of this step and of the last
  double I_ = 0;              // the controller's current, held over the step

 private:
  Model& model() { return static_cast<Model&>(*this); }
};

}  // namespace quenzary::stages
