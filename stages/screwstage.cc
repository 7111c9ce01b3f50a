#include "screwstage.h"

#include "quenzary/entry.h"

namespace quenzary::stages {

const HeaderText kScrewStageHeader = {
    "\x8e\x9e\x8a\xd4(s)\t\xc5\xaf\xc4\x95\xcf\x88\xca(mm)\t\xbd\xc3\xb0\xbc\xde\x95\xcf\x88\xca(mm)\t\x90\xa7\x8c\xe4"
    "\x93" "d\x97\xac(A)\t\xc5\xaf\xc4\x91\xac\x93x(mm/s)\t\xbd\xc3\xb0\xbc\xde\x91\xac\x93x(mm/s)\n",
    "時間(s)\tﾅｯﾄ変位(mm)\tｽﾃｰｼﾞ変位(mm)\t制御電流(A)\tﾅｯﾄ速度(mm/s)\tｽﾃｰｼﾞ速度(mm/s)\n"};

const std::vector<CellSpec>& ScrewStageCells() {
  static const std::vector<CellSpec> cells = {
      {1, 2, "S", "feedback (0 rotary encoder on the screw, else linear encoder on the stage)", "-", CellKind::kInt},
      {2, 2, "rR", "rotary encoder resolution", "rad/count", CellKind::kReal},
      {3, 2, "rL", "linear encoder resolution", "mm/count", CellKind::kReal},
      {4, 2, "J2", "moment of inertia of one rotating body (only J1 + J2 counts)", "kg mm^2", CellKind::kReal},
      {5, 2, "J1", "moment of inertia of the other rotating body", "kg mm^2", CellKind::kReal},
      {6, 2, "L", "screw lead", "mm/rev", CellKind::kReal},
      {7, 2, "B", "viscous friction of the rotation", "mN mm/(rad/s)", CellKind::kReal},
      {8, 2, "Kt", "motor torque constant", "mN mm/A", CellKind::kReal},
      {9, 2, "M", "stage mass", "kg", CellKind::kReal},
      {10, 2, "F", "Coulomb friction force on the stage", "mN", CellKind::kReal},
      {11, 2, "Ks", "axial stiffness between nut and stage", "mN/mm", CellKind::kReal},
      {12, 2, "Kp", "position gain", "A/rad or A/mm", CellKind::kReal},
      {13, 2, "Kv", "velocity gain", "A/(rad/s) or A/(mm/s)", CellKind::kReal},
      {14, 2, "I0", "current offset", "A", CellKind::kReal},
      {15, 2, "xn0", "initial nut displacement", "mm", CellKind::kReal},
      {16, 2, "vn0", "initial nut velocity", "mm/s", CellKind::kReal},
      {17, 2, "xs0", "initial stage displacement", "mm", CellKind::kReal},
      {18, 2, "vs0", "initial stage velocity", "mm/s", CellKind::kReal},
      {19, 2, "h", "time step", "s", CellKind::kReal},
      {20, 2, "N", "number of time steps", "steps", CellKind::kInt},
      {21, 2, "P", "print interval", "steps", CellKind::kInt},
  };
  return cells;
}

ScrewStageParams ReadScrewStageParams(const SheetGrid& grid) {
  ScrewStageParams p;
  p.S = CellInt(grid, 1, 2);
  p.rR = CellReal(grid, 2, 2);
  p.rL = CellReal(grid, 3, 2);
  p.J2 = CellReal(grid, 4, 2);
  p.J1 = CellReal(grid, 5, 2);
  p.L = CellReal(grid, 6, 2);
  p.B = CellReal(grid, 7, 2);
  p.Kt = CellReal(grid, 8, 2);
  p.M = CellReal(grid, 9, 2);
  p.F = CellReal(grid, 10, 2);
  p.Ks = CellReal(grid, 11, 2);
  p.Kp = CellReal(grid, 12, 2);
  p.Kv = CellReal(grid, 13, 2);
  p.I0 = CellReal(grid, 14, 2);
  p.xn0 = CellReal(grid, 15, 2);
  p.vn0 = CellReal(grid, 16, 2);
  p.xs0 = CellReal(grid, 17, 2);
  p.vs0 = CellReal(grid, 18, 2);
  p.h = CellReal(grid, 19, 2);
  p.N = CellInt(grid, 20, 2);
  p.P = CellInt(grid, 21, 2);
  return p;
}

std::vector<SheetProblem> CheckScrewStageSheet(const SheetGrid& grid) {
  std::vector<SheetProblem> problems;
  CheckCells(grid, ScrewStageCells(), problems);
  const ScrewStageParams p = ReadScrewStageParams(grid);
  RefuseZeroPrintInterval(21, p.P, problems);
  if (p.S == 0)
    WarnZeroDivisor(2, "rR", "resolution of the rotary encoder in use", p.rR, problems);
  else
    WarnZeroDivisor(3, "rL", "resolution of the linear encoder in use", p.rL, problems);
  if (p.J1 + p.J2 == 0)
    problems.push_back({5, 2, "J1", "total moment of inertia J1 + J2 is 0: the results will not be finite", false});
  WarnZeroDivisor(6, "L", "screw lead", p.L, problems);
  WarnZeroDivisor(9, "M", "stage mass", p.M, problems);
  WarnZeroDivisor(19, "h", "time step", p.h, problems);
  WarnNegativeSteps(20, p.N, problems);
  return problems;
}

void ScrewStage::Start(const ScrewStageParams& params) {
  p_ = params;
  state_.t = 0;
  state_.h = p_.h;
  // Nut travel and speed turned into screw angle and angular velocity.
  state_.x[0] = p_.xn0 * kScrewTwoPi / p_.L;
  state_.x[1] = p_.vn0 * kScrewTwoPi / p_.L;
  state_.x[2] = p_.xs0;
  state_.x[3] = p_.vs0;
  qPrev_ = 0;
  I_ = 0;
}

double ScrewStage::Derivative(int i, const double* y) {
  // The nut displacement that belongs to the screw angle in y.
  const double xn = p_.L * y[0] / kScrewTwoPi;
  switch (i) {
    case 0:
      return y[1];
    case 1: {
      // The controller output is held for the step; its resolution is that of
      // the encoder in use, and it has no count offset.
      const double r = p_.S == 0 ? p_.rR : p_.rL;
      I_ = PvController(r, p_.Kp, p_.Kv, p_.I0, p_.h).Current(q_, qPrev_);
      // Screw: motor torque, viscous friction, and the connection force
      // turned into a torque on the screw through the lead.
      return (p_.Kt * I_ - p_.B * y[1] - p_.Ks * (xn - y[2]) * p_.L / kScrewTwoPi) / (p_.J1 + p_.J2);
    }
    case 2:
      return y[3];
    default:
      // Stage: the connection force and Coulomb friction, which at exactly
      // zero velocity pushes in the positive direction.
      if (y[3] > 0) return (p_.Ks * (xn - y[2]) - p_.F) / p_.M;
      return (p_.Ks * (xn - y[2]) + p_.F) / p_.M;
  }
}

void ScrewStage::Advance() {
  q_ = p_.S == 0 ? EncoderCount(state_.x[0], p_.rR) : EncoderCount(state_.x[2], p_.rL);
  const bool stepped =
      Rk4Stepper::Step(state_, 4, [this](int i, double, const double* y) { return Derivative(i, y); });
  (void)stepped;  // four components always fit
  qPrev_ = q_;
}

void ScrewStage::WriteLine(ResultSheet& sheet) const {
  sheet.Printf("%f\t%f\t%f\t%f\t%f\t%f\n", state_.t, nutDisplacement(), state_.x[2], I_, nutVelocity(),
               state_.x[3]);
}

int ScrewStage::Run(const std::string& sheetPath, const std::string& resultPath) {
  const SheetGrid grid = ReadSheet(sheetPath, kStageSheet);
  RefuseOnProblems(sheetPath, CheckScrewStageSheet(grid));
  Start(ReadScrewStageParams(grid));
  ResultSheet sheet(resultPath);
  sheet.Write(kScrewStageHeader);
  RunTimeSteps(*this, sheet, p_.N, p_.P);
  return sheet.Close();
}

}  // namespace quenzary::stages
