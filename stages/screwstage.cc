#include "screwstage.h"

namespace quenzary::stages {

const HeaderText kScrewStageHeader = {
    "\x8e\x9e\x8a\xd4(s)\t\xc5\xaf\xc4\x95\xcf\x88\xca(mm)\t\xbd\xc3\xb0\xbc\xde\x95\xcf\x88\xca(mm)\t\x90\xa7\x8c\xe4"
    "\x93" "d\x97\xac(A)\t\xc5\xaf\xc4\x91\xac\x93x(mm/s)\t\xbd\xc3\xb0\xbc\xde\x91\xac\x93x(mm/s)\n",
    "時間(s)\tﾅｯﾄ変位(mm)\tｽﾃｰｼﾞ変位(mm)\t制御電流(A)\tﾅｯﾄ速度(mm/s)\tｽﾃｰｼﾞ速度(mm/s)\n"};

const ParamTable<ScrewStageParams>& ScrewStage::Table() {
  using P = ScrewStageParams;
  static const ParamTable<P> table = StageTable<P>(
      "screwstage\tscrew-driven stage",
      WithTimeLoop<P>({
          {"S", "feedback (0 rotary encoder on the screw, else linear encoder on the stage)", "-", &P::S, 1, 2, "0"},
          {"rR", "rotary encoder resolution", "rad/count", &P::rR, 2, 2, "0.000314159265358979"},
          {"rL", "linear encoder resolution", "mm/count", &P::rL, 3, 2, "0.0001"},
          {"J2", "moment of inertia of one rotating body (only J1 + J2 counts)", "kg mm^2", &P::J2, 4, 2, "5"},
          {"J1", "moment of inertia of the other rotating body", "kg mm^2", &P::J1, 5, 2, "10"},
          {"L", "screw lead", "mm/rev", &P::L, 6, 2, "2",
           {WarnZeroDivisor("screw lead is 0: the results will not be finite")}},
          {"B", "viscous friction of the rotation", "mN mm/(rad/s)", &P::B, 7, 2, "10"},
          {"Kt", "motor torque constant", "mN mm/A", &P::Kt, 8, 2, "100000"},
          {"M", "stage mass", "kg", &P::M, 9, 2, "5",
           {WarnZeroDivisor("stage mass is 0: the results will not be finite")}},
          {"F", "Coulomb friction force on the stage", "mN", &P::F, 10, 2, "1000"},
          {"Ks", "axial stiffness between nut and stage", "mN/mm", &P::Ks, 11, 2, "20000000"},
          {"Kp", "position gain", "A/rad or A/mm", &P::Kp, 12, 2, "6"},
          {"Kv", "velocity gain", "A/(rad/s) or A/(mm/s)", &P::Kv, 13, 2, "0.042"},
          {"I0", "current offset", "A", &P::I0, 14, 2, "0"},
          {"xn0", "initial nut displacement", "mm", &P::xn0, 15, 2, "0"},
          {"vn0", "initial nut velocity", "mm/s", &P::vn0, 16, 2, "20"},
          {"xs0", "initial stage displacement", "mm", &P::xs0, 17, 2, "0"},
          {"vs0", "initial stage velocity", "mm/s", &P::vs0, 18, 2, "20"},
      }, 19),
      kScrewStageHeader,
      [](const ParamTable<P>& t, const P& p, std::vector<SheetProblem>& problems) {
        // Only the encoder in use divides.
        if (p.S == 0 && p.rR == 0)
          problems.push_back(
              t.Problem(&P::rR, "resolution of the rotary encoder in use is 0: the results will not be finite", false));
        if (p.S != 0 && p.rL == 0)
          problems.push_back(
              t.Problem(&P::rL, "resolution of the linear encoder in use is 0: the results will not be finite", false));
        if (p.J1 + p.J2 == 0)
          problems.push_back(
              t.Problem(&P::J1, "total moment of inertia J1 + J2 is 0: the results will not be finite", false));
      });
  return table;
}

void ScrewStage::SetInitialState() {
  // Nut travel and speed turned into screw angle and angular velocity.
  state_.x[0] = p_.xn0 * kScrewTwoPi / p_.L;
  state_.x[1] = p_.vn0 * kScrewTwoPi / p_.L;
  state_.x[2] = p_.xs0;
  state_.x[3] = p_.vs0;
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

void ScrewStage::WriteLine(ResultSheet& sheet) const {
  sheet.Printf("%f\t%f\t%f\t%f\t%f\t%f\n", state_.t, nutDisplacement(), state_.x[2], I_, nutVelocity(),
               state_.x[3]);
}

}  // namespace quenzary::stages
