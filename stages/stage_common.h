// What the three stage simulations share: the direct-drive rows of the
// parameter sheet, the encoder, the sampled proportional-plus-velocity
// controller and the print loop. Each model's equations of motion live in
// its own file.
#pragma once

#include <cmath>
#include <vector>

#include "quenzary/check.h"
#include "quenzary/result_sheet.h"
#include "quenzary/sheet.h"

namespace quenzary::stages {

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

// The cells above with their names and units, in reading order.
const std::vector<CellSpec>& DirectDriveCells();
DirectDriveParams ReadDirectDriveParams(const SheetGrid& grid);
// Problems of rows 1 to 14: a print interval of 0 refuses the run; a zero
// resolution, mass or time step is computed but warned about.
void CheckDirectDrive(const SheetGrid& grid, std::vector<SheetProblem>& problems);
// The same for values already read, without looking at the cells' text.
void CheckDirectDriveValues(const DirectDriveParams& p, std::vector<SheetProblem>& problems);

// Checks every stage sheet shares, for the cell in column C of `row`.
// A print interval of 0 refuses the run: the multiple test would divide by it.
void RefuseZeroPrintInterval(int row, int P, std::vector<SheetProblem>& problems);
// A value the equations divide by is 0: the run goes on and prints whatever
// the arithmetic gives, with a warning.
void WarnZeroDivisor(int row, const char* name, const char* what, double value,
                     std::vector<SheetProblem>& problems);
// A negative step count writes only the initial state.
void WarnNegativeSteps(int row, int N, std::vector<SheetProblem>& problems);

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
  for (int k = 0; k < N; ++k) {
    if (k % P == 0) stage.WriteLine(sheet);  // a negative P acts as its magnitude
    stage.Advance();
  }
  stage.WriteLine(sheet);
}

}  // namespace quenzary::stages
