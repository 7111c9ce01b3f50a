// Directly driven stage: one rigid mass pushed by a motor whose force is
// proportional to its current, under sampled position control.
#pragma once

#include <string>
#include <vector>

#include "quenzary/param_table.h"
#include "quenzary/result_sheet.h"
#include "quenzary/rk4.h"
#include "stage_common.h"

namespace quenzary::stages {

// 時間(s)  変位(mm)  制御電流(A)  速度(mm/s)
extern const HeaderText kMotorStageHeader;

// Columns of the result sheet, in the order WriteLine writes them.
enum MotorStageColumn { kMotorTime, kMotorDisplacement, kMotorCurrent, kMotorVelocity };

// The simulation and the state it keeps between runs of a loaded library.
class MotorStage {
 public:
  using Params = DirectDriveParams;
  // Rows 1 to 14 of the parameter sheet (DirectDriveBindings).
  static const ParamTable<Params>& Table();
  static const HeaderText& Header() { return kMotorStageHeader; }

  // One complete run: reads the parameter sheet, writes the result sheet and
  // returns the result of closing it. Throws RunError when it refuses.
  int Run(const std::string& sheetPath, const std::string& resultPath) { return RunStage(*this, sheetPath, resultPath); }

  // The pieces of a run, for tests and benchmarks.
  void Start(const DirectDriveParams& params);
  void Advance();
  void WriteLine(ResultSheet& sheet) const;

  const Rk4State& state() const { return state_; }
  double current() const { return I_; }

 private:
  // Derivative of component i of the stage state y = (displacement, velocity).
  double Derivative(int i, const double* y);

  DirectDriveParams p_;
  Rk4State state_;
  double q_ = 0, qPrev_ = 0, I_ = 0;
};

}  // namespace quenzary::stages
