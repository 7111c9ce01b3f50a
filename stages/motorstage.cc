#include "motorstage.h"

namespace quenzary::stages {

const HeaderText kMotorStageHeader = {
    "\x8e\x9e\x8a\xd4(s)\t\x95\xcf\x88\xca(mm)\t\x90\xa7\x8c\xe4\x93" "d\x97\xac(A)\t\x91\xac\x93x(mm/s)\n",
    "時間(s)\t変位(mm)\t制御電流(A)\t速度(mm/s)\n"};

const ParamTable<DirectDriveParams>& MotorStage::Table() {
  static const ParamTable<Params> table =
      StageTable("motorstage\tdirectly driven stage", DirectDriveBindings(), kMotorStageHeader);
  return table;
}

void MotorStage::SetInitialState() {
  state_.x[0] = p_.x0;
  state_.x[1] = p_.v0;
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

void MotorStage::WriteLine(ResultSheet& sheet) const {
  sheet.Printf("%f\t%f\t%f\t%f\n", state_.t, state_.x[0], I_, state_.x[1]);
}

}  // namespace quenzary::stages
