// Directly driven stage: one rigid mass pushed by a motor whose force is
// proportional to its current, under sampled position control.
#pragma once

#include "stage_common.h"

namespace quenzary::stages {

// 時間(s)  変位(mm)  制御電流(A)  速度(mm/s)
extern const HeaderText kMotorStageHeader;

// Columns of the result sheet, in the order WriteLine writes them.
enum MotorStageColumn { kMotorTime, kMotorDisplacement, kMotorCurrent, kMotorVelocity };

// The simulation and the state it keeps between runs of a loaded library.
// State: x[0] displacement (mm), x[1] velocity (mm/s).
class MotorStage : public SampledStage<MotorStage, DirectDriveParams, 2> {
 public:
  // Rows 1 to 14 of the parameter sheet (DirectDriveBindings).
  static const ParamTable<Params>& Table();
  static const HeaderText& Header() { return kMotorStageHeader; }
  void WriteLine(ResultSheet& sheet) const;

 private:
  friend SampledStage;
  void SetInitialState();
  double Count() const { return EncoderCount(state_.x[0], p_.r); }
  double Derivative(int i, const double* y);
};

}  // namespace quenzary::stages
