#include "twomassstage.h"

#include "quenzary/entry.h"

namespace quenzary::stages {

const HeaderText kTwoMassStageHeader = {
    "\x8e\x9e\x8a\xd4(s)\t\x95\xcf\x88\xcas(mm)\t\x95\xcf\x88\xca" "b(mm)\t\x95\xcf\x88\xca\x8d\xb7\x95\xaa(mm)\t"
    "\x90\xa7\x8c\xe4\x93" "d\x97\xac(A)\t\x91\xac\x93x(mm/s)\n",
    "時間(s)\t変位s(mm)\t変位b(mm)\t変位差分(mm)\t制御電流(A)\t速度(mm/s)\n"};

const std::vector<CellSpec>& TwoMassStageCells() {
  static const std::vector<CellSpec> cells = [] {
    std::vector<CellSpec> c = DirectDriveCells();
    c.push_back({15, 2, "Mb", "base mass", "kg", CellKind::kReal});
    c.push_back({16, 2, "Kb", "stiffness of the spring between base and ground", "mN/mm", CellKind::kReal});
    c.push_back({17, 2, "Fb", "Coulomb friction between base and ground (only when S is on)", "mN", CellKind::kReal});
    return c;
  }();
  return cells;
}

TwoMassStageParams ReadTwoMassStageParams(const SheetGrid& grid) {
  TwoMassStageParams p;
  p.stage = ReadDirectDriveParams(grid);
  p.Mb = CellReal(grid, 15, 2);
  p.Kb = CellReal(grid, 16, 2);
  p.Fb = CellReal(grid, 17, 2);
  return p;
}

std::vector<SheetProblem> CheckTwoMassStageSheet(const SheetGrid& grid) {
  std::vector<SheetProblem> problems;
  CheckCells(grid, TwoMassStageCells(), problems);
  const TwoMassStageParams p = ReadTwoMassStageParams(grid);
  CheckDirectDriveValues(p.stage, problems);
  WarnZeroDivisor(15, "Mb", "base mass", p.Mb, problems);
  if (p.stage.S == 0 && p.Fb != 0)
    problems.push_back({17, 2, "Fb", "ground friction of the base acts only when S is on; ignored", false});
  return problems;
}

void TwoMassStage::Start(const TwoMassStageParams& params) {
  p_ = params;
  state_.t = 0;
  state_.h = p_.stage.h;
  state_.x[0] = p_.stage.x0;
  state_.x[1] = p_.stage.v0;
  // The base starts at rest at zero.
  state_.x[2] = 0;
  state_.x[3] = 0;
  qPrev_ = 0;
  I_ = 0;
}

double TwoMassStage::Derivative(int i, const double* y) {
  if (i == 0) return y[1];
  if (i == 2) return y[3];
  const DirectDriveParams& s = p_.stage;
  // The controller output is held for the step; both accelerations compute
  // the same current.
  I_ = PvController(s).Current(q_, qPrev_);
  // Friction between stage and base opposes their relative motion; at
  // exactly zero relative velocity it pushes the stage forward and the base
  // back.
  const double w = y[1] - y[3];
  const double f = w > 0 ? s.F : -s.F;
  // Friction between base and ground, only with the switch on; at exactly
  // zero base velocity it pushes the base forward.
  double g = 0;
  if (s.S != 0) g = y[3] > 0 ? p_.Fb : -p_.Fb;
  // The motor pushes the stage and, as its reaction, the base.
  if (i == 1) return (s.Kt * I_ - f) / s.m;
  return (f - s.Kt * I_ - p_.Kb * y[2] - g) / p_.Mb;
}

void TwoMassStage::Advance() {
  // The encoder measures the stage relative to the base.
  q_ = EncoderCount(state_.x[0] - state_.x[2], p_.stage.r);
  const bool stepped =
      Rk4Stepper::Step(state_, 4, [this](int i, double, const double* y) { return Derivative(i, y); });
  (void)stepped;  // four components always fit
  qPrev_ = q_;
}

void TwoMassStage::WriteLine(ResultSheet& sheet) const {
  sheet.Printf("%f\t%f\t%f\t%f\t%f\t%f\n", state_.t, state_.x[0], state_.x[2], state_.x[0] - state_.x[2], I_,
               state_.x[1]);
}

int TwoMassStage::Run(const std::string& sheetPath, const std::string& resultPath) {
  const SheetGrid grid = ReadSheet(sheetPath, kStageSheet);
  RefuseOnProblems(sheetPath, CheckTwoMassStageSheet(grid));
  Start(ReadTwoMassStageParams(grid));
  ResultSheet sheet(resultPath);
  sheet.Write(kTwoMassStageHeader);
  RunTimeSteps(*this, sheet, p_.stage.N, p_.stage.P);
  return sheet.Close();
}

}  // namespace quenzary::stages
