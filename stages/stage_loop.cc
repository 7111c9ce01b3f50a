#include "stage_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "eigenvalues.h"
#include "motorstage.h"
#include "screwstage.h"
#include "twomassstage.h"

namespace quenzary::stages {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;
// The analysis grid starts at this fraction of the Nyquist frequency:
// θ = π·10⁻⁶, h·f = 5·10⁻⁷. There z - 1 and e^(A h) - I, which carry the
// loop's dynamics in the z-domain form, keep about 10 of their 16 digits,
// and fewer below; a loop whose crossover or bandwidth lies lower is not
// analysed (its frequency figures are not numbers, with the reason).
constexpr double kLowest = 1e-6;
constexpr int kLogPoints = 200;

std::string Text(const char* format, double value) {
  char text[200];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A root of f between a and b (f(a), f(b) of opposite signs), by regula
// falsi with the Illinois modification, to the resolution of θ.
double Refine(const std::function<double(double)>& f, double a, double b, double fa, double fb) {
  int side = 0;
  for (int i = 0; i < 200 && std::fabs(b - a) > 4e-16 * std::fabs(b); ++i) {
    double c = (a * fb - b * fa) / (fb - fa);
    if (!(c > std::min(a, b) && c < std::max(a, b))) c = 0.5 * (a + b);
    const double fc = f(c);
    if (fc == 0 || std::isnan(fc)) return c;
    if ((fc > 0) == (fb > 0)) {
      b = c, fb = fc;
      if (side == -1) fa *= 0.5;
      side = -1;
    } else {
      a = c, fa = fc;
      if (side == 1) fb *= 0.5;
      side = 1;
    }
  }
  return 0.5 * (a + b);
}

// The maximum of f on [a, b] by golden-section search.
double Maximise(const std::function<double(double)>& f, double a, double b) {
  const double r = 0.5 * (std::sqrt(5.0) - 1);
  double c = b - r * (b - a), d = a + r * (b - a);
  double fc = f(c), fd = f(d);
  for (int i = 0; i < 100 && b - a > 1e-10 * b; ++i) {  // |S| is flat to 1e-20 there
    if (fc > fd) {
      b = d, d = c, fd = fc;
      c = b - r * (b - a), fc = f(c);
    } else {
      a = c, c = d, fc = fd;
      d = a + r * (b - a), fd = f(d);
    }
  }
  return 0.5 * (a + b);
}

bool Finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

}  // namespace

LoopModel MotorStageLoop(const DirectDriveParams& p) {
  LoopModel m;
  m.A = Matrix(2);
  m.A(0, 1) = 1;
  m.B[1] = p.Kt / p.m;
  m.C[0] = 1;
  m.x0[0] = p.x0, m.x0[1] = p.v0;
  m.Kp = p.Kp, m.Kv = p.Kv, m.h = p.h;
  if (p.m == 0) m.why = "mass is 0";
  return m;
}

LoopModel ScrewStageLoop(const ScrewStageParams& p) {
  LoopModel m;
  const double J = p.J1 + p.J2, k = p.L / kScrewTwoPi;  // nut travel per radian
  m.A = Matrix(4);
  // Screw: torque Kt I, viscous friction, and the connection force Ks (k θ - xs) acting through the lead.
  m.A(0, 1) = 1;
  m.A(1, 0) = -p.Ks * k * k / J, m.A(1, 1) = -p.B / J, m.A(1, 2) = p.Ks * k / J;
  m.A(2, 3) = 1;
  m.A(3, 0) = p.Ks * k / p.M, m.A(3, 2) = -p.Ks / p.M;
  m.B[1] = p.Kt / J;
  m.C[p.S == 0 ? 0 : 2] = 1;
  m.x0[0] = p.xn0 / k, m.x0[1] = p.vn0 / k, m.x0[2] = p.xs0, m.x0[3] = p.vs0;
  m.Kp = p.Kp, m.Kv = p.Kv, m.h = p.h;
  if (p.L == 0) m.why = "screw lead is 0";
  else if (J == 0) m.why = "total moment of inertia J1 + J2 is 0";
  else if (p.M == 0) m.why = "stage mass is 0";
  return m;
}

LoopModel TwoMassStageLoop(const TwoMassStageParams& p) {
  LoopModel m;
  m.A = Matrix(4);
  // The motor force acts on the stage and, reversed, on the base; the base's spring holds it to the ground.
  m.A(0, 1) = 1;
  m.A(2, 3) = 1;
  m.A(3, 2) = -p.Kb / p.Mb;
  m.B[1] = p.Kt / p.m, m.B[3] = -p.Kt / p.Mb;
  m.C[0] = 1, m.C[2] = -1;
  m.x0[0] = p.x0, m.x0[1] = p.v0;
  m.Kp = p.Kp, m.Kv = p.Kv, m.h = p.h;
  if (p.m == 0) m.why = "stage mass is 0";
  else if (p.Mb == 0) m.why = "base mass is 0";
  return m;
}

LoopAnalysis::LoopAnalysis(const LoopModel& model) : model_(model) {
  figures_ = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  const int n = model.A.n;
  if (!model.why.empty()) {
    note_ = model.why;
  } else if (!(model.h > 0) || !std::isfinite(model.h)) {
    note_ = model.h == 0 ? "time step is 0" : "time step is not a positive number";
  } else if (!std::isfinite(model.Kp) || !std::isfinite(model.Kv)) {
    note_ = "a gain is not a finite number";
  } else if (!AllFinite(model.A) || !Finite(model.B, n)) {
    note_ = "the model's coefficients are not finite";
  } else {
    plant_ = ZeroOrderHold(model.A, model.B, model.h);
    if (!AllFinite(plant_.Ad) || !Finite(plant_.Bd, n))
      note_ = "the model's rates are too large for the time step: e^(A h) is not finite";
  }
  if (!note_.empty()) {
    note_ += ": the loop figures are not numbers";
    return;
  }
  valid_ = true;
  Analyse();
}

double LoopAnalysis::Hz(double theta) const { return theta / (2 * kPi * model_.h); }

Complex LoopAnalysis::OpenLoop(double theta) const {
  const int n = plant_.Ad.n;
  const Complex z = std::polar(1.0, theta);
  const ComplexLu lu(plant_.Ad, z);
  if (lu.singular()) return Complex(kInf, 0);
  Complex x[kMaxOrder];
  for (int i = 0; i < n; ++i) x[i] = plant_.Bd[i];
  lu.Solve(x);
  Complex P = 0;
  for (int i = 0; i < n; ++i) P += model_.C[i] * x[i];
  // C(z) = Kp + Kv (1 - e^(-jθ)) / h, with 1 - e^(-jθ) = 2 sin²(θ/2) + j sin θ.
  const double s = std::sin(0.5 * theta);
  const Complex controller = model_.Kp + (model_.Kv / model_.h) * Complex(2 * s * s, std::sin(theta));
  return controller * P;
}

Complex LoopAnalysis::Sensitivity(double theta) const {
  const Complex L = OpenLoop(theta);
  if (std::abs(L) > 1) return (1.0 / L) / (1.0 + 1.0 / L);
  return 1.0 / (1.0 + L);
}

Complex LoopAnalysis::Complementary(double theta) const {
  const Complex L = OpenLoop(theta);
  if (std::abs(L) > 1) return 1.0 / (1.0 + 1.0 / L);
  return L / (1.0 + L);
}

void LoopAnalysis::Analyse() {
  const int n = plant_.Ad.n;
  g_ = model_.Kp + model_.Kv / model_.h;
  d_ = model_.Kv / model_.h;
  // Closed loop on (x, e[k-1]) with e = r - y and r = 0:
  //   I = g e[k] - d e[k-1],  x[k+1] = Ad x + Bd I,  e[k] = -C x.
  closed_ = Matrix(n + 1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) closed_(i, j) = plant_.Ad(i, j) - g_ * plant_.Bd[i] * model_.C[j];
    closed_(i, n) = -d_ * plant_.Bd[i];
    closed_(n, i) = -model_.C[i];
  }
  poles_ = Eigenvalues(closed_);

  // Open-loop poles: the plant's and the controller's at 0; zeros: the
  // plant's (with C Bd ≠ 0 they are the eigenvalues of (I - Bd C / C Bd) Ad
  // but for the 0 of the projection) and the controller's at d / g.
  openPoles_ = Eigenvalues(plant_.Ad);
  if (d_ != 0) openPoles_.push_back(0);
  double CB = 0;
  for (int i = 0; i < n; ++i) CB += model_.C[i] * plant_.Bd[i];
  zeros_.clear();
  if (CB != 0 && n > 1) {
    Matrix Q = Matrix::Identity(n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) Q(i, j) -= plant_.Bd[i] * model_.C[j] / CB;
    std::vector<Complex> z = Eigenvalues(Q * plant_.Ad);
    auto nearest = std::min_element(z.begin(), z.end(), [](Complex a, Complex b) { return std::abs(a) < std::abs(b); });
    z.erase(nearest);
    zeros_ = z;
  }
  if (d_ != 0 && g_ != 0) zeros_.push_back(d_ / g_);

  // Largest pole and the dominant mode, mapped to s = ln z / h.
  LoopFigures& f = figures_;
  f.largestPole = 0;
  Complex dominant = 0;
  for (Complex p : poles_)
    if (std::abs(p) > f.largestPole || (std::abs(p) == f.largestPole && p.imag() > dominant.imag()))
      f.largestPole = std::abs(p), dominant = p;
  if (dominant == Complex(0)) {
    f.dominantDamping = 1, f.dominantFrequency = kInf;
  } else {
    const Complex s = std::log(dominant) / model_.h;
    f.dominantFrequency = std::abs(s) / (2 * kPi);
    f.dominantDamping = -s.real() / std::abs(s);
  }

  const std::vector<double> grid = Grid();
  response_.clear();
  response_.reserve(grid.size());
  for (double theta : grid) {
    const Complex L = OpenLoop(theta);
    const Complex S = std::abs(L) > 1 ? (1.0 / L) / (1.0 + 1.0 / L) : 1.0 / (1.0 + L);
    const Complex T = std::abs(L) > 1 ? 1.0 / (1.0 + 1.0 / L) : L / (1.0 + L);
    response_.push_back({Hz(theta), L, S, T});
  }
  FindCrossings(grid);
  FindBandwidth(grid);
  FindPeakSensitivity(grid);
  const std::string unresolved = BelowResolution();
  if (!unresolved.empty()) {
    f.gainMargin = f.gainMarginFrequency = f.crossoverFrequency = f.phaseMargin = f.phaseMarginFrequency = kNaN;
    f.crossingGainMargin = f.crossingGainMarginFrequency = f.crossingPhaseMargin = f.crossingPhaseMarginFrequency = kNaN;
    f.bandwidth = f.peakSensitivity = f.peakSensitivityFrequency = kNaN;
    gainCrossings_.clear(), phaseCrossings_.clear();
  }

  if (model_.Kp == 0 && model_.Kv == 0) {
    note_ = "Kp and Kv are 0: the loop is open, no crossing (infinite margins), no bandwidth";
  } else if (!unresolved.empty()) {
    note_ = unresolved;
    if (!(f.largestPole < 1)) note_ += Text("; the closed loop is unstable: its largest pole has |z| = %.9g", f.largestPole);
  } else if (!(f.largestPole < 1)) {
    // A margin is how far a stable loop is from instability: an unstable
    // loop has none, whatever its crossings say (with a negative gain no
    // factor on the gains makes it stable at all).
    f.gainMargin = f.gainMarginFrequency = f.phaseMargin = f.phaseMarginFrequency = kNaN;
    note_ = Text("the closed loop is unstable: its largest pole has |z| = %.9g; its margins are not numbers",
                 f.largestPole);
  }
}

std::string LoopAnalysis::BelowResolution() const {
  if (model_.Kp == 0 && model_.Kv == 0) return "";
  // |L| towards zero frequency, far below the grid (its digits do not
  // matter, only on which side of 1 it lies), against |L| at the grid's
  // first point: between them lies a 0 dB crossing the grid cannot hold.
  const double lowest = std::abs(OpenLoop(kPi * kLowest * 1e-4)), first = std::abs(response_.front().L);
  const bool crossing = (lowest > 1 && first < 1) || (lowest < 1 && first > 1);
  // |T| below its -3 dB level already at the grid's first point.
  const bool bandwidth = bandwidthBelowGrid_;
  if (!crossing && !bandwidth) return "";
  char text[400];
  std::snprintf(text, sizeof text,
                "the loop's %s lies below h·f = 5e-07 (%.6g Hz at h = %.6g s), where the sampled loop's z-domain "
                "form has lost its digits: its frequency figures are not numbers (a longer time step analyses it)",
                crossing ? "crossover" : "bandwidth", Hz(kPi * kLowest), model_.h);
  return text;
}

std::vector<double> LoopAnalysis::Grid() const {
  std::vector<double> grid;
  const double lo = kPi * kLowest;
  for (int k = 0; k < kLogPoints; ++k) grid.push_back(lo * std::pow(1 / kLowest, static_cast<double>(k) / (kLogPoints - 1)));
  grid.back() = kPi;
  // Around every pole and zero of L near the unit circle, points spaced
  // geometrically (by 8) from its distance from the circle outwards.
  auto feature = [&](Complex p) {
    const double r = std::abs(p);
    if (!(r > 0.5 && r < 2)) return;
    const double phi = std::fabs(std::arg(p));
    const double d = std::max(std::fabs(1 - r), 1e-13);
    if (phi < lo) {
      // A real pole or zero near 1 turns the response at θ ≈ its distance.
      for (int k = -6; k <= 6; ++k) grid.push_back(d * std::ldexp(1.0, k));
      return;
    }
    grid.push_back(phi);
    for (int k = 0; k < 12; ++k) {
      const double step = d * std::ldexp(1.0, 3 * k);
      grid.push_back(phi - step);
      grid.push_back(phi + step);
      if (step > phi) break;
    }
  };
  for (Complex p : openPoles_) feature(p);
  for (Complex z : zeros_) feature(z);
  // A closed-loop pole near the circle makes a narrow peak of |S| and |T|.
  for (Complex p : poles_) feature(p);
  grid.erase(std::remove_if(grid.begin(), grid.end(), [&](double t) { return !(t >= lo && t <= kPi); }), grid.end());
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  // Not exactly on a pole of L on the circle (an undamped mode).
  for (Complex p : openPoles_)
    if (std::fabs(std::abs(p) - 1) < 1e-13)
      for (double& t : grid)
        if (std::fabs(t - std::fabs(std::arg(p))) < 1e-14) t *= 1 - 1e-12;
  return grid;
}

void LoopAnalysis::FindCrossings(const std::vector<double>& grid) {
  gainCrossings_.clear();
  phaseCrossings_.clear();
  auto logGain = [this](double t) { return std::log(std::abs(OpenLoop(t))); };
  // sin(arg L): 0 on the real axis, bounded, changing sign also where an
  // undamped pole or zero makes the phase jump by 180°, which the check
  // after the refinement turns away.
  auto sinePhase = [this](double t) {
    const Complex L = OpenLoop(t);
    return L.imag() / std::abs(L);
  };
  for (std::size_t i = 1; i < grid.size(); ++i) {
    const double a = grid[i - 1], b = grid[i];
    const Complex La = response_[i - 1].L, Lb = response_[i].L;
    const double ga = std::log(std::abs(La)), gb = std::log(std::abs(Lb));
    if (std::isfinite(ga) && std::isfinite(gb) && (ga > 0) != (gb > 0)) {
      const double t = Refine(logGain, a, b, ga, gb);
      gainCrossings_.push_back({Hz(t), OpenLoop(t), ga > 0});
    }
    const double sa = La.imag() / std::abs(La), sb = Lb.imag() / std::abs(Lb);
    if ((sa > 0 && sb < 0) || (sa < 0 && sb > 0)) {
      const double t = Refine(sinePhase, a, b, sa, sb);
      const Complex L = OpenLoop(t);
      if (L.real() < 0 && std::fabs(L.imag()) <= 1e-7 * std::abs(L)) phaseCrossings_.push_back({Hz(t), L, false});
    }
  }
  // At the Nyquist frequency L is real.
  const Complex Lpi = response_.back().L;
  if (Lpi.real() < 0 && std::fabs(Lpi.imag()) <= 1e-9 * std::abs(Lpi) &&
      (phaseCrossings_.empty() || phaseCrossings_.back().frequency < Hz(kPi) * (1 - 1e-12)))
    phaseCrossings_.push_back({Hz(kPi), Lpi, false});

  LoopFigures& f = figures_;
  // Read at the crossings, whether the loop is stable or not (Analyse
  // keeps them as the margins of a stable loop only). Gain: the smallest
  // factor above 1 at a phase crossing; without one, the largest factor
  // below 1 (the reduction that reaches the circle).
  f.crossingGainMargin = kInf, f.crossingGainMarginFrequency = kNaN;
  double above = kInf, below = 0;
  double atAbove = kNaN, atBelow = kNaN;
  for (const Crossing& c : phaseCrossings_) {
    const double k = 1 / std::abs(c.L);
    if (k > 1 && k < above) above = k, atAbove = c.frequency;
    if (k < 1 && k > below) below = k, atBelow = c.frequency;
  }
  if (std::isfinite(above)) f.crossingGainMargin = 20 * std::log10(above), f.crossingGainMarginFrequency = atAbove;
  else if (below > 0) f.crossingGainMargin = 20 * std::log10(below), f.crossingGainMarginFrequency = atBelow;
  // Phase margin: the smallest 180° + arg L over the 0 dB crossings, arg L
  // in (-180°, 180°]: the phase lag that would put L on -1 there, in
  // (0°, 360°]. Above 180° the crossing lies in the upper half-plane, as
  // near a collocated resonance.
  f.crossingPhaseMargin = kInf, f.crossingPhaseMarginFrequency = kNaN, f.crossoverFrequency = kNaN;
  for (const Crossing& c : gainCrossings_) {
    const double pm = 180 + std::arg(c.L) * 180 / kPi;
    if (pm < f.crossingPhaseMargin) f.crossingPhaseMargin = pm, f.crossingPhaseMarginFrequency = c.frequency;
    if (c.falling) f.crossoverFrequency = c.frequency;
  }
  f.gainMargin = f.crossingGainMargin, f.gainMarginFrequency = f.crossingGainMarginFrequency;
  f.phaseMargin = f.crossingPhaseMargin, f.phaseMarginFrequency = f.crossingPhaseMarginFrequency;
}

void LoopAnalysis::FindBandwidth(const std::vector<double>& grid) {
  // |T| at z = 1 from the closed loop: T = [C 0] (I - Acl)^-1 [g Bd; 1].
  const int n = plant_.Ad.n;
  Matrix M = Matrix::Identity(n + 1) - closed_;
  Matrix b(n + 1);
  for (int i = 0; i < n; ++i) b(i, 0) = g_ * plant_.Bd[i];
  b(n, 0) = 1;
  double T0 = kNaN;
  if (Solve(M, b)) {
    T0 = 0;
    for (int i = 0; i < n; ++i) T0 += model_.C[i] * b(i, 0);
    T0 = std::fabs(T0);
  }
  if (!std::isfinite(T0)) T0 = std::abs(response_.front().T);
  figures_.bandwidth = kNaN;
  if (!(T0 > 0) || !std::isfinite(T0)) return;
  const double level = T0 * std::pow(10.0, -3.0 / 20);
  auto below = [&](double t) { return std::log(std::abs(Complementary(t)) / level); };
  figures_.bandwidth = kInf;
  if (std::abs(response_.front().T) < level) {
    figures_.bandwidth = kNaN;  // below the level already at the grid's start
    bandwidthBelowGrid_ = true;
    return;
  }
  for (std::size_t i = 1; i < grid.size(); ++i)
    if (std::abs(response_[i].T) < level) {
      figures_.bandwidth = Hz(Refine(below, grid[i - 1], grid[i], std::log(std::abs(response_[i - 1].T) / level),
                                     std::log(std::abs(response_[i].T) / level)));
      return;
    }
}

void LoopAnalysis::FindPeakSensitivity(const std::vector<double>& grid) {
  auto magnitude = [this](double t) { return std::abs(Sensitivity(t)); };
  double best = 0, at = kNaN;
  const std::size_t last = grid.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const double s = std::abs(response_[i].S);
    if (s > best) best = s, at = grid[i];
    // Two features of the grid may put points so close together that |S|
    // differs between them by its rounding alone: a sample counts as a
    // local maximum unless a neighbour is higher by more than that.
    const double tolerated = (1 + 1e-12) * s;
    const bool peak = (i == 0 || tolerated >= std::abs(response_[i - 1].S)) &&
                      (i == last || tolerated >= std::abs(response_[i + 1].S));
    if (!peak) continue;
    // Every local maximum of the samples, not only the highest: a narrow
    // dip of |S| at a lightly damped resonance (where |L| peaks) stands
    // beside a broad hump whose top may lie between other grid points
    // and be the highest. The top lies between the sample and one of its
    // neighbours; each side is searched on its own, so that a dip on the
    // other side does not lead the search away.
    for (std::size_t j : {i - 1, i + 1}) {
      if (j > last) continue;  // i - 1 of i = 0 wraps beyond the last
      const double a = std::min(grid[i], grid[j]), b = std::max(grid[i], grid[j]);
      const double t = Maximise(magnitude, a, b), v = magnitude(t);
      if (v > best) best = v, at = t;
    }
  }
  figures_.peakSensitivity = 20 * std::log10(best);
  figures_.peakSensitivityFrequency = std::isnan(at) ? kNaN : Hz(at);
}

std::vector<double> LoopAnalysis::FreeResponse(int steps) const {
  std::vector<double> y;
  if (!valid_) return y;
  const int n = closed_.n;
  double w[kMaxOrder] = {}, next[kMaxOrder];
  for (int i = 0; i < n - 1; ++i) w[i] = model_.x0[i];
  for (int k = 0; k <= steps; ++k) {
    double v = 0;
    for (int i = 0; i < n - 1; ++i) v += model_.C[i] * w[i];
    y.push_back(v);
    for (int i = 0; i < n; ++i) {
      next[i] = 0;
      for (int j = 0; j < n; ++j) next[i] += closed_(i, j) * w[j];
    }
    std::copy(next, next + n, w);
  }
  return y;
}

}  // namespace quenzary::stages
