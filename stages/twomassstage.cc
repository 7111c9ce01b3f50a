#include "twomassstage.h"

namespace quenzary::stages {

const HeaderText kTwoMassStageHeader = {
    "\x8e\x9e\x8a\xd4(s)\t\x95\xcf\x88\xcas(mm)\t\x95\xcf\x88\xca" "b(mm)\t\x95\xcf\x88\xca\x8d\xb7\x95\xaa(mm)\t"
    "\x90\xa7\x8c\xe4\x93" "d\x97\xac(A)\t\x91\xac\x93x(mm/s)\n",
    "時間(s)\t変位s(mm)\t変位b(mm)\t変位差分(mm)\t制御電流(A)\t速度(mm/s)\n"};

const ParamTable<TwoMassStageParams>& TwoMassStage::Table() {
  using P = TwoMassStageParams;
  static const ParamTable<P> table = StageTable<P>(
      "twomassstage\tstage on a movable base",
      [] {
        std::vector<Binding<P>> b = Rebind<P>(DirectDriveBindings(),
                                              {{"S", "count offset and base ground friction switch (0 off)", "1"},
                                               {"r", "relative encoder resolution", nullptr},
                                               {"m", "stage mass", nullptr},
                                               {"F", "Coulomb friction between stage and base", nullptr},
                                               {"x0", "initial stage displacement", "0"},
                                               {"v0", "initial stage velocity", "100"},
                                               {"N", nullptr, "5000"}});
        b.push_back({"Mb", "base mass", "kg", &P::Mb, 15, 2, "200",
                     {WarnZeroDivisor("base mass is 0: the results will not be finite")}});
        b.push_back({"Kb", "stiffness of the spring between base and ground", "mN/mm", &P::Kb, 16, 2, "790000"});
        b.push_back({"Fb", "Coulomb friction between base and ground (only when S is on)", "mN", &P::Fb, 17, 2,
                     "5000"});
        return b;
      }(),
      kTwoMassStageHeader,
      [](const ParamTable<P>& t, const P& p, std::vector<SheetProblem>& problems) {
        if (p.S == 0 && p.Fb != 0)
          problems.push_back(t.Problem(&P::Fb, "ground friction of the base acts only when S is on; ignored", false));
      });
  return table;
}

void TwoMassStage::SetInitialState() {
  state_.x[0] = p_.x0;
  state_.x[1] = p_.v0;
  // The base starts at rest at zero.
  state_.x[2] = 0;
  state_.x[3] = 0;
}

double TwoMassStage::Derivative(int i, const double* y) {
  if (i == 0) return y[1];
  if (i == 2) return y[3];
  const DirectDriveParams& s = p_;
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

void TwoMassStage::WriteLine(ResultSheet& sheet) const {
  sheet.Printf("%f\t%f\t%f\t%f\t%f\t%f\n", state_.t, state_.x[0], state_.x[2], state_.x[0] - state_.x[2], I_,
               state_.x[1]);
}

}  // namespace quenzary::stages
