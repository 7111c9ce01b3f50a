// Stage on a movable base: a directly driven stage whose motor pushes
// against a base held to the ground by a spring, under sampled control of
// the stage position relative to the base.
#pragma once

#include "stage_common.h"

namespace quenzary::stages {

// 時間(s)  変位s(mm)  変位b(mm)  変位差分(mm)  制御電流(A)  速度(mm/s)
extern const HeaderText kTwoMassStageHeader;

// Columns of the result sheet, in the order WriteLine writes them.
enum TwoMassStageColumn { kTwoMassTime, kTwoMassStage, kTwoMassBase, kTwoMassDifference, kTwoMassCurrent, kTwoMassVelocity };

// Rows 1 to 14 as for the directly driven stage (with m the stage mass, F
// the friction between stage and base, r the resolution of the relative
// encoder, x0 and v0 the initial stage displacement and velocity), and rows
// 15 to 17 for the base.
struct TwoMassStageParams : DirectDriveParams {
  double Mb = 0;  // base mass
  double Kb = 0;  // stiffness of the spring between base and ground, force per mm
  double Fb = 0;  // Coulomb friction between base and ground, only when S is on
};

// The simulation and the state it keeps between runs of a loaded library.
// State: x[0] stage displacement s, x[1] stage velocity, x[2] base
// displacement b, x[3] base velocity (mm, mm/s, relative to the ground).
class TwoMassStage : public SampledStage<TwoMassStage, TwoMassStageParams, 4> {
 public:
  // The checks of rows 1 to 14, a warning for a zero base mass, and one for
  // a ground friction that has no effect because S is 0.
  static const ParamTable<Params>& Table();
  static const HeaderText& Header() { return kTwoMassStageHeader; }
  void WriteLine(ResultSheet& sheet) const;
  // Derivative of component i at the stage point y, as the stepper asks for it.
  double Derivative(int i, const double* y);

 private:
  friend SampledStage;
  void SetInitialState();
  // The encoder measures the stage relative to the base.
  double Count() const { return EncoderCount(state_.x[0] - state_.x[2], p_.r); }
};

}  // namespace quenzary::stages
