#include "motorstage.h"

#include "quenzary/entry.h"

namespace quenzary::stages {

const HeaderText kMotorStageHeader = {
    "\x8e\x9e\x8a\xd4(s)\t\x95\xcf\x88\xca(mm)\t\x90\xa7\x8c\xe4\x93" "d\x97\xac(A)\t\x91\xac\x93x(mm/s)\n",
    "時間(s)\t変位(mm)\t制御電流(A)\t速度(mm/s)\n"};

const ParamTable<DirectDriveParams>& MotorStage::Table() {
  using P = DirectDriveParams;
  static const ParamTable<P> table(
      kParameterSheet, "motorstage\tdirectly driven stage", kStageSheet, DirectDriveBindings(), {},
      [](const ParamTable<P>& t, const SheetGrid&, const P& p, std::vector<SheetProblem>& problems) {
        WarnLargeSheet(t, p, kMotorStageHeader, problems);
      });
  return table;
}

void MotorStage::Start(const DirectDriveParams& params) {
  p_ = params;
  state_.t = 0;
  state_.h = p_.h;
  state_.x[0] = p_.x0;
  state_.x[1] = p_.v0;
  qPrev_ = 0;
  I_ = 0;
}

double MotorStage::Derivative(int i, const double* y) {
  if (i == 0) return y[1];
  // The controller output is held for the step: q and q_prev do not change
  // between the stages, so every stage computes the same current.
  I_ = PvController(p_).Current(q_, qPrev_);
  // Coulomb friction opposes the motion; at exactly zero velocity it pushes
  // in the positive direction.
  if (y[1] > 0) return (p_.Kt * I_ - p_.F) / p_.m;
  return (p_.Kt * I_ + p_.F) / p_.m;
}

void MotorStage::Advance() {
  q_ = EncoderCount(state_.x[0], p_.r);
  const bool stepped =
      Rk4Stepper::Step(state_, 2, [this](int i, double, const double* y) { return Derivative(i, y); });
  (void)stepped;  // two components always fit
  qPrev_ = q_;
}

void MotorStage::WriteLine(ResultSheet& sheet) const {
  sheet.Printf("%f\t%f\t%f\t%f\n", state_.t, state_.x[0], I_, state_.x[1]);
}

}  // namespace quenzary::stages
