#include "platebend.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "quenzary/entry.h"
#include "quenzary/progress.h"

namespace quenzary::platebend {

const HeaderText kPlateHeader = {
    "\x94\xbc\x8c" "a\t\x95\xcf\x88\xca\t\x8cX\x8e\xce\t\x8b\xc8\x97\xa6\t\xd3\xb0\xd2\xdd\xc4Mr\t\x89\x9e\x97"
    "\xcd\x83\xd0r\t\x83s\x83" "b\x83`\x8c\xeb\x8d\xb7Pe\n",
    "半径\t変位\t傾斜\t曲率\tﾓｰﾒﾝﾄMr\t応力σr\tピッチ誤差Pe\n"};

namespace {

bool NotPositiveFinite(double a) { return !(a > 0) || !std::isfinite(a); }
bool NotEdgeCase(double s) { return s < 0 || s > 2; }
bool NoLine(double N) { return N < 1; }
bool TooManyLines(double N) { return N > INT_MAX / 10; }

// Checks of several cells, after the rules of each cell.
void CheckPlateValues(const ParamTable<PlateParams>& t, const SheetGrid&, const PlateParams& p,
                      std::vector<SheetProblem>& problems) {
  using P = PlateParams;
  char text[256];
  if (!std::isfinite(p.b))
    problems.push_back(t.Problem(&P::b, "outer radius must be a finite number", true));
  else if (p.b == p.a)
    problems.push_back(
        t.Problem(&P::b, "outer radius equals the inner radius: there is no plate to integrate over", true));

  // Warnings: computable, but probably not what was meant.
  if (std::isfinite(p.a) && p.a > 0 && std::isfinite(p.b) && p.b < p.a)
    problems.push_back(t.Problem(&P::b,
                                 p.b > 0 ? "outer radius is smaller than the inner radius: the plate is integrated "
                                           "inward"
                                         : "outer radius is not positive: the integration passes r = 0, where the "
                                           "plate equation is singular",
                                 false));
  const double D = p.t * p.t * p.t * p.E / ((1 - p.nu * p.nu) * 12);
  if (!std::isfinite(D) || D == 0) {
    std::snprintf(text, sizeof text,
                  "flexural rigidity E·t³/(12·(1 − ν²)) is %g: the results will not be finite", D);
    if (p.E == 0 || !std::isfinite(p.E))
      problems.push_back(t.Problem(&P::E, text, false));
    else if (p.t == 0 || !std::isfinite(p.t))
      problems.push_back(t.Problem(&P::t, text, false));
    else
      problems.push_back(t.Problem(&P::nu, text, false));
  } else if (!(p.nu > -1 && p.nu <= 0.5)) {
    std::snprintf(text, sizeof text, "Poisson's ratio %g lies outside -1 < ν ≤ 0.5 of an isotropic material", p.nu);
    problems.push_back(t.Problem(&P::nu, text, false));
  }
}

}  // namespace

const ParamTable<PlateParams>& PlateTable() {
  using P = PlateParams;
  static const ParamTable<P> table(
      kParameterSheet, "platebend\tcircular plate (N, mm)", kPlateSheet,
      {{
          {"k", "load kind (1 pressure, other concentrated force)", "-", &P::k, 1, 2, "1"},
          {"s", "edge conditions (0 zero slope at a and b; 1 moment-free at a, zero slope at b; 2 zero slope at a, "
                "moment-free at b)",
           "-", &P::s, 2, 2, "1", {Refuse(NotEdgeCase, "edge conditions must be 0, 1 or 2")}},
          {"E", "Young's modulus", "N/mm2", &P::E, 3, 2, "370000"},
          {"nu", "Poisson's ratio", "-", &P::nu, 4, 2, "0.22"},
          {"t", "plate thickness", "mm", &P::t, 5, 2, "8"},
          {"q", "pressure q (k = 1) or total force P", "N/mm2 or N", &P::q, 6, 2, "0.1013"},
          {"a", "inner radius", "mm", &P::a, 7, 2, "15",
           {Refuse(NotPositiveFinite,
                   "inner radius must be a finite number greater than 0: the plate equation divides by r")}},
          {"b", "outer radius", "mm", &P::b, 8, 2, "150"},
          {"N", "number of profile lines", "lines", &P::N, 9, 2, "50",
           {Refuse(NoLine, "at least one profile line is needed"),
            Refuse(TooManyLines, "too many profile lines: 10·N steps exceed the step counter")}},
      }},
      {}, CheckPlateValues);
  return table;
}

void PlateBend::Start(const PlateParams& params) {
  p_ = params;
  pi_ = 3.14159265358979;
  const int steps = 10 * p_.N;
  dr_ = (p_.b - p_.a) / steps;
  D_ = p_.t * p_.t * p_.t * p_.E / ((1 - p_.nu * p_.nu) * 12);
  state_.h = dr_;
}

double PlateBend::PlateDerivative(int i, double r, const double* y) const {
  if (i == 0) return y[1];
  if (i == 1) return y[2];
  if (i == 2) {
    // Transverse shear force per unit circumference over D. Under pressure it
    // is the resultant of the pressure on the annulus between a and r,
    // q·(r² − a²)/(2·r): a hole carries no load, so nothing acts on a free
    // inner edge. A concentrated force acts inside the smallest radius and
    // spreads evenly around the circumference.
    double QD;
    if (p_.k == 1)
      QD = p_.q * (r - p_.a * p_.a / r) / (D_ + D_);
    else
      QD = p_.q / (pi_ * D_ * r * 2);
    // d/dr[(1/r)·d/dr(r·w')] = Q/D, written for w'''.
    return QD - y[2] / r + y[1] / (r * r);
  }
  return r;
}

void PlateBend::Advance() {
  const bool stepped =
      Rk4Stepper::Step(state_, 3, [this](int i, double r, const double* y) { return PlateDerivative(i, r, y); });
  (void)stepped;  // three components always fit
}

void PlateBend::Shoot(int m, int n, double r0, double w0, double w1, double w2) {
  state_.t = r0;
  state_.x[0] = w0;
  state_.x[1] = w1;
  state_.x[2] = w2;
  for (int j = 0; j < m; ++j) {
    const bool stepped =
        Rk4Stepper::Step(state_, n, [this](int i, double r, const double* y) { return PlateDerivative(i, r, y); });
    if (!stepped) break;
  }
}

double PlateBend::ShootSlope(int m, int n, double r0, double w0, double w1, double w2) {
  Shoot(m, n, r0, w0, w1, w2);
  return state_.x[1];
}

double PlateBend::ShootMoment(int m, int n, double r0, double w0, double w1, double w2) {
  Shoot(m, n, r0, w0, w1, w2);
  return p_.nu * state_.x[1] / state_.t + state_.x[2];
}

void PlateBend::StartState(double A) {
  state_.t = p_.a;
  state_.x[0] = 0;
  if (p_.s == 1) {
    state_.x[1] = A;
    state_.x[2] = -p_.nu * A / p_.a;  // moment-free inner edge: ν·w'/a + w'' = 0
  } else {
    state_.x[1] = 0;
    state_.x[2] = A;
  }
}

namespace {
// The search shoots three times in each of its ten iterations, then the
// profile is shot once more: the steps of a run, in shots.
constexpr double kShotsAndProfile = 31;
}  // namespace

void PlateBend::SearchStart() {
  if (p_.s < 0 || p_.s > 2) return;
  const int m = 10 * p_.N;
  const double a = p_.a;
  const double delta = 0.001;
  A_ = 0;
  // Newton iteration on the open start value with a central-difference
  // derivative, a fixed 10 times. Cases 0 and 2 are affine in A and land on
  // the root at once; case 1 perturbs the start slope alone, keeping the
  // start curvature of the unperturbed A, and so converges linearly.
  for (int iteration = 0; iteration < 10; ++iteration) {
    double Fm = 0, F0 = 0, Fp = 0;
    switch (p_.s) {
      case 0:  // zero slope at a and at b
        Fm = ShootSlope(m, 3, a, 0, 0, A_ - delta);
        F0 = ShootSlope(m, 3, a, 0, 0, A_);
        Fp = ShootSlope(m, 3, a, 0, 0, A_ + delta);
        break;
      case 1: {  // moment-free at a, zero slope at b
        const double w2 = -p_.nu * A_ / a;
        Fm = ShootSlope(m, 3, a, 0, A_ - delta, w2);
        F0 = ShootSlope(m, 3, a, 0, A_, w2);
        Fp = ShootSlope(m, 3, a, 0, A_ + delta, w2);
        break;
      }
      case 2:  // zero slope at a, moment-free at b
        Fm = ShootMoment(m, 3, a, 0, 0, A_ - delta);
        F0 = ShootMoment(m, 3, a, 0, 0, A_);
        Fp = ShootMoment(m, 3, a, 0, 0, A_ + delta);
        break;
    }
    A_ = A_ - 0.002 * F0 / (Fp - Fm);
    StartState(A_);
    ReportProgress(3 * (iteration + 1), kShotsAndProfile);
  }
}

void PlateBend::WriteProfile(ResultSheet& sheet) {
  const int steps = 10 * p_.N;
  // The profile is one more shot after the search's thirty, if it ran.
  const double shotsBefore = p_.s >= 0 && p_.s <= 2 ? kShotsAndProfile - 1 : 0;
  const int stride = steps / 128 + 1;
  for (int i = 0; i < steps; ++i) {
    if (i % stride == stride - 1) ReportProgress(shotsBefore + double(i + 1) / steps, shotsBefore + 1);
    if (i % 10 == 0) {
      const double r = state_.t, w = state_.x[0], w1 = state_.x[1], w2 = state_.x[2];
      Mr_ = -(p_.nu * w1 / r + w2) * D_;
      sr_ = 6 * Mr_ / (p_.t * p_.t);
      Pe_ = w1 * p_.t * 0.5;  // in-plane shift of the surface: half the thickness times the slope
      sheet.Printf("%f\t%f\t%f\t%f\t%f\t%f\t%f\n", r, w, w1, w2, Mr_, sr_, Pe_);
    }
    Advance();
  }
  // The closing line at r = b carries no pitch error.
  const double r = state_.t, w = state_.x[0], w1 = state_.x[1], w2 = state_.x[2];
  Mr_ = -(p_.nu * w1 / r + w2) * D_;
  sr_ = 6 * Mr_ / (p_.t * p_.t);
  sheet.Printf("%f\t%f\t%f\t%f\t%f\t%f\n", r, w, w1, w2, Mr_, sr_);
}

int PlateBend::Run(const std::string& sheetPath, const std::string& resultPath) {
  const SheetGrid grid = ReadSheet(sheetPath, kPlateSheet);
  RefuseOnProblems(sheetPath, PlateTable().Check(grid));
  Start(PlateTable().Read(grid));
  SearchStart();
  ResultSheet sheet(resultPath);
  sheet.Write(kPlateHeader);
  WriteProfile(sheet);
  return sheet.Close();
}

}  // namespace quenzary::platebend
