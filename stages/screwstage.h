// Screw-driven stage: a rotary motor turns a screw whose nut pulls the
// stage through an elastic axial connection, under sampled position control
// on either the screw angle or the stage displacement.
#pragma once

#include "stage_common.h"

namespace quenzary::stages {

// 時間(s)  ﾅｯﾄ変位(mm)  ｽﾃｰｼﾞ変位(mm)  制御電流(A)  ﾅｯﾄ速度(mm/s)  ｽﾃｰｼﾞ速度(mm/s)
extern const HeaderText kScrewStageHeader;

// Columns of the result sheet, in the order WriteLine writes them.
enum ScrewStageColumn { kScrewTime, kScrewNut, kScrewStage, kScrewCurrent, kScrewNutVelocity, kScrewStageVelocity };

// 2π as the screw conversion takes it: twice the module's π, 3.14159265358979.
inline constexpr double kScrewTwoPi = 6.28318530717958;

// Rows 1 to 21, column C, of a screw-driven stage sheet.
struct ScrewStageParams {
  int S = 0;        // feedback: 0 rotary encoder on the screw, anything else linear encoder on the stage
  double rR = 0;    // rotary encoder resolution, rad per count
  double rL = 0;    // linear encoder resolution, mm per count
  double J2 = 0;    // moment of inertia of one rotating body
  double J1 = 0;    // moment of inertia of the other
  double L = 0;     // screw lead, mm per revolution
  double B = 0;     // viscous friction of the rotation, torque per rad/s
  double Kt = 0;    // motor torque constant, torque per A
  double M = 0;     // stage mass
  double F = 0;     // Coulomb friction force on the stage
  double Ks = 0;    // axial stiffness between nut and stage, force per mm
  double Kp = 0;    // position gain, A per rad or per mm
  double Kv = 0;    // velocity gain, A per rad/s or per mm/s
  double I0 = 0;    // current offset, A
  double xn0 = 0;   // initial nut displacement, mm
  double vn0 = 0;   // initial nut velocity, mm/s
  double xs0 = 0;   // initial stage displacement, mm
  double vs0 = 0;   // initial stage velocity, mm/s
  double h = 0;     // time step, s
  int N = 0;        // number of time steps
  int P = 1;        // print interval, steps
};

// The simulation and the state it keeps between runs of a loaded library.
// State: x[0] screw angle (rad), x[1] its rate (rad/s), x[2] stage
// displacement (mm), x[3] stage velocity (mm/s).
class ScrewStage : public SampledStage<ScrewStage, ScrewStageParams, 4> {
 public:
  // Rows 1 to 21 of the parameter sheet. A print interval of 0 refuses the
  // run; a zero lead, total inertia, mass, time step or resolution of the
  // encoder in use is computed but warned about.
  static const ParamTable<Params>& Table();
  static const HeaderText& Header() { return kScrewStageHeader; }
  void WriteLine(ResultSheet& sheet) const;
  // Derivative of component i at the stage point y, as the stepper asks for it.
  double Derivative(int i, const double* y);

  double nutDisplacement() const { return state_.x[0] * p_.L / kScrewTwoPi; }
  double nutVelocity() const { return state_.x[1] * p_.L / kScrewTwoPi; }

 private:
  friend SampledStage;
  void SetInitialState();
  // The encoder in use: on the screw (S = 0) or on the stage.
  double Count() const { return p_.S == 0 ? EncoderCount(state_.x[0], p_.rR) : EncoderCount(state_.x[2], p_.rL); }
};

}  // namespace quenzary::stages
