#include "stage_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "motorstage.h"
#include "screwstage.h"
#include "twomassstage.h"

namespace quenzary::stages {
namespace {

// The time step of the loops below.
double step = 1e-4;

// Stable loops like the example sheets, without Coulomb friction, with an encoder so fine
// that quantisation does not show and without the count offset.
DirectDriveParams Motor() {
  DirectDriveParams p;
  p.Kt = 20000, p.r = 1e-9, p.m = 5, p.F = 0, p.Kp = 100, p.Kv = 0.4, p.x0 = 1, p.h = step, p.N = 3000, p.P = 10;
  return p;
}
ScrewStageParams Screw(int S) {
  ScrewStageParams p;
  p.S = S, p.rR = 1e-9, p.rL = 1e-9, p.J2 = 5, p.J1 = 10, p.L = 2, p.B = 10, p.Kt = 100000, p.M = 5, p.F = 0;
  // The linear encoder sees the stage beyond the connection's spring: a
  // velocity term of the rotary encoder's size makes that loop unstable.
  p.Ks = 2e7, p.Kp = S == 0 ? 6 : 20, p.Kv = S == 0 ? 0.042 : 0.001, p.vn0 = 20, p.vs0 = 20, p.xn0 = 0.1, p.h = step, p.N = 3000, p.P = 10;
  return p;
}
TwoMassStageParams TwoMass() {
  TwoMassStageParams p;
  static_cast<DirectDriveParams&>(p) = Motor();
  p.x0 = 0, p.v0 = 100, p.N = 5000, p.Mb = 200, p.Kb = 790000, p.Fb = 0;
  return p;
}

// One loop of each kind: its linear model and its time simulation from the
// same parameters with both gains multiplied by k, giving the measured
// quantity at steps 0 to N.
struct Loop {
  const char* what;
  std::function<LoopModel(double k)> model;
  std::function<std::vector<double>(double k, int N)> simulate;
};

template <class Stage, class Params>
std::vector<double> Simulate(Params p, double k, int N, double (*measured)(const Stage&)) {
  p.Kp *= k, p.Kv *= k;
  Stage stage;
  stage.Start(p);
  std::vector<double> y{measured(stage)};
  for (int i = 0; i < N; ++i) {
    stage.Advance();
    y.push_back(measured(stage));
  }
  return y;
}

std::vector<Loop> Loops() {
  auto scaled = [](auto p, double k) {
    p.Kp *= k, p.Kv *= k;
    return p;
  };
  std::vector<Loop> loops;
  loops.push_back({"motorstage", [=](double k) { return MotorStageLoop(scaled(Motor(), k)); },
                   [](double k, int N) {
                     return Simulate<MotorStage>(Motor(), k, N, [](const MotorStage& s) { return s.state().x[0]; });
                   }});
  for (int S : {0, 1})
    loops.push_back({S == 0 ? "screwstage, rotary encoder" : "screwstage, linear encoder",
                     [=](double k) { return ScrewStageLoop(scaled(Screw(S), k)); },
                     [S](double k, int N) {
                       return Simulate<ScrewStage>(Screw(S), k, N, S == 0 ? +[](const ScrewStage& s) { return s.state().x[0]; }
                                                                          : +[](const ScrewStage& s) { return s.state().x[2]; });
                     }});
  loops.push_back({"twomassstage", [=](double k) { return TwoMassStageLoop(scaled(TwoMass(), k)); },
                   [](double k, int N) {
                     return Simulate<TwoMassStage>(TwoMass(), k, N,
                                                   [](const TwoMassStage& s) { return s.state().x[0] - s.state().x[2]; });
                   }});
  return loops;
}

double LargestMagnitude(const std::vector<double>& y, std::size_t from, std::size_t to) {
  double m = 0;
  for (std::size_t i = from; i < to && i < y.size(); ++i) m = std::max(m, std::fabs(y[i]));
  return m;
}

// The linear loop left to itself follows the simulated stage (no friction,
// fine encoder), step by step, up to the Runge-Kutta error of the
// simulation, which a fifth of the step makes small beside the
// connection's stiff mode.
TEST(StageLoop, FreeResponseFollowsTheSimulation) {
  step = 2e-5;
  const std::vector<Loop> loops = Loops();
  for (const Loop& loop : loops) {
    const int N = 5000;
    const std::vector<double> linear = LoopAnalysis(loop.model(1)).FreeResponse(N);
    const std::vector<double> simulated = loop.simulate(1, N);
    ASSERT_EQ(linear.size(), simulated.size()) << loop.what;
    const double scale = LargestMagnitude(simulated, 0, simulated.size());
    for (std::size_t i = 0; i < linear.size(); ++i)
      ASSERT_NEAR(linear[i], simulated[i], 1e-5 * scale) << loop.what << " step " << i;
  }
  step = 1e-4;
}

// Where the largest closed-loop pole reaches 1 (both gains times k*), the
// simulation changes from decaying to diverging; for the loops that lose
// stability at a phase crossing, k* is the gain margin.
TEST(StageLoop, StabilityBoundaryLiesBetweenDecayAndDivergence) {
  for (const Loop& loop : Loops()) {
    auto largest = [&](double k) { return LoopAnalysis(loop.model(k)).figures().largestPole; };
    double lo = 1, hi = 2;
    ASSERT_LT(largest(lo), 1) << loop.what;
    while (largest(hi) < 1 && hi < 1e6) lo = hi, hi *= 2;
    ASSERT_GT(largest(hi), 1) << loop.what;
    for (int i = 0; i < 60; ++i) {
      const double mid = std::sqrt(lo * hi);
      (largest(mid) < 1 ? lo : hi) = mid;
    }
    const int N = 6000;
    const std::vector<double> below = loop.simulate(lo * 0.9, N), above = loop.simulate(hi * 1.1, N);
    EXPECT_LT(LargestMagnitude(below, N - 500, N + 1), LargestMagnitude(below, 0, 500)) << loop.what << " k* " << lo;
    EXPECT_GT(LargestMagnitude(above, N - 500, N + 1), 10 * LargestMagnitude(above, 0, 500)) << loop.what << " k* " << lo;
    EXPECT_NEAR(20 * std::log10(lo), LoopAnalysis(loop.model(1)).figures().gainMargin, 1e-6) << loop.what;
  }
}

// The directly driven stage in closed form: P(z) = a (z + 1)/(z - 1)² with
// a = Kt h² / 2m, C(z) = (g z - d)/z, so the closed-loop poles are the roots
// of z (z - 1)² + a (z + 1)(g z - d).
TEST(StageLoop, MotorPolesSolveTheCharacteristicPolynomial) {
  for (double k : {0.1, 1.0, 12.0, 30.0}) {
    DirectDriveParams p = Motor();
    p.Kp *= k, p.Kv *= k;
    const LoopAnalysis a(MotorStageLoop(p));
    const double gain = p.Kt * p.h * p.h / (2 * p.m), g = p.Kp + p.Kv / p.h, d = p.Kv / p.h;
    ASSERT_EQ(a.poles().size(), 3u);
    for (Complex z : a.poles()) {
      const Complex residual = z * (z - 1.0) * (z - 1.0) + gain * (z + 1.0) * (g * z - d);
      EXPECT_LT(std::abs(residual), 1e-13) << "k " << k << " pole " << z;
    }
  }
}

// The movable base puts an anti-resonance by 9.9 Hz into |L| so narrow that
// a grid of 400000 points barely sees it: the analysis finds the same
// 0 dB crossings as that grid, each at |L| = 1, and a peak of |S| that no
// grid point exceeds.
TEST(StageLoop, NotchCrossingsAndPeakSensitivityOfTheMovableBase) {
  const LoopAnalysis a(TwoMassStageLoop(TwoMass()));
  const double h = 1e-4;
  const double pi = 3.14159265358979323846;
  int brute = 0;
  double largestS = 0;
  const int points = 400000;
  double previous = std::abs(a.OpenLoop(pi * 1e-6)) - 1;
  for (int i = 1; i <= points; ++i) {
    // Finer where the notch is: uniform in θ over the lowest 2 % of the band.
    const double theta = i <= points / 2 ? pi * (1e-6 + 0.02 * i / (points / 2)) : pi * (0.02 + 0.98 * (i - points / 2) / (points / 2));
    const double g = std::abs(a.OpenLoop(theta)) - 1;
    brute += (g > 0) != (previous > 0);
    previous = g;
    largestS = std::max(largestS, std::abs(a.Sensitivity(theta)));
  }
  ASSERT_EQ(a.gainCrossings().size(), static_cast<std::size_t>(brute));
  EXPECT_EQ(brute, 3);
  for (const Crossing& c : a.gainCrossings()) {
    EXPECT_NEAR(std::abs(a.OpenLoop(2 * pi * c.frequency * h)), 1, 1e-12) << c.frequency;
  }
  EXPECT_NEAR(a.gainCrossings()[0].frequency, 9.88, 0.01);
  EXPECT_NEAR(a.gainCrossings()[1].frequency, 9.88, 0.01);
  EXPECT_GE(a.figures().peakSensitivity, 20 * std::log10(largestS) - 1e-12);
  // The margin is read inside the notch, not at the main crossover.
  EXPECT_LT(a.figures().phaseMargin, 20);
  EXPECT_GT(a.figures().crossoverFrequency, 200);
}

// What cannot be analysed gives not-a-number or infinite figures and a
// note saying why; an unstable loop says so.
TEST(StageLoop, BadInputGivesNotANumberAndSaysWhy) {
  auto motor = [](void (*edit)(DirectDriveParams&)) {
    DirectDriveParams p = Motor();
    edit(p);
    return MotorStageLoop(p);
  };
  const struct {
    const char* what;
    LoopModel model;
    const char* note;
    bool numbers;  // the margins are numbers (possibly infinite)
  } cases[] = {
      {"zero mass", motor([](DirectDriveParams& p) { p.m = 0; }), "mass is 0", false},
      {"zero time step", motor([](DirectDriveParams& p) { p.h = 0; }), "time step is 0", false},
      {"negative time step", motor([](DirectDriveParams& p) { p.h = -1e-4; }), "time step is not", false},
      {"infinite gain", motor([](DirectDriveParams& p) { p.Kp = INFINITY; }), "gain is not", false},
      {"rates too large", motor([](DirectDriveParams& p) { p.Kt = 1e300; }), "not finite", false},
      {"zero gains", motor([](DirectDriveParams& p) { p.Kp = p.Kv = 0; }), "loop is open", true},
      {"unstable", motor([](DirectDriveParams& p) { p.Kp *= 20, p.Kv *= 20; }), "unstable", true},
      {"zero lead", [] { ScrewStageParams p = Screw(0); p.L = 0; return ScrewStageLoop(p); }(), "lead is 0", false},
      {"zero inertia", [] { ScrewStageParams p = Screw(1); p.J1 = p.J2 = 0; return ScrewStageLoop(p); }(), "inertia", false},
      {"zero base mass", [] { TwoMassStageParams p = TwoMass(); p.Mb = 0; return TwoMassStageLoop(p); }(), "base mass is 0", false},
  };
  for (const auto& c : cases) {
    const LoopAnalysis a(c.model);
    const LoopFigures& f = a.figures();
    EXPECT_NE(a.note().find(c.note), std::string::npos) << c.what << ": " << a.note();
    if (!c.numbers) {
      EXPECT_TRUE(std::isnan(f.gainMargin) && std::isnan(f.phaseMargin) && std::isnan(f.largestPole)) << c.what;
      EXPECT_TRUE(a.FreeResponse(10).empty()) << c.what;
    }
  }
  const LoopAnalysis open(motor([](DirectDriveParams& p) { p.Kp = p.Kv = 0; }));
  EXPECT_EQ(open.figures().gainMargin, INFINITY);
  EXPECT_EQ(open.figures().phaseMargin, INFINITY);
  EXPECT_TRUE(std::isnan(open.figures().crossoverFrequency));
  EXPECT_NEAR(open.figures().largestPole, 1, 1e-9);  // the stage's double pole at 1
  const LoopAnalysis unstable(motor([](DirectDriveParams& p) { p.Kp *= 20, p.Kv *= 20; }));
  EXPECT_GT(unstable.figures().largestPole, 1);
  EXPECT_TRUE(std::isnan(unstable.figures().gainMargin));
  EXPECT_LT(unstable.figures().crossingGainMargin, 0);  // the reduction that reaches the circle
}

// The margins of an unstable loop are no margins: a loop that a gain
// factor above 1 would first make unstable is not there to start with, and
// a negative gain or velocity term is unstable at every factor. Not a
// number with the reason, whatever the crossings say; the crossings' own
// reading stays for the pictures.
TEST(StageLoop, UnstableLoopHasNoMargins) {
  const struct {
    const char* what;
    double Kp, Kv;
  } cases[] = {
      {"negative velocity gain", 100, -0.4},
      {"position gain far too large", 1e6, 0.4},
      {"negative position gain", -100, 0.4},
      {"both gains x20", 2000, 8},
  };
  for (const auto& c : cases) {
    DirectDriveParams p = Motor();
    p.Kp = c.Kp, p.Kv = c.Kv;
    const LoopAnalysis a(MotorStageLoop(p));
    const LoopFigures& f = a.figures();
    EXPECT_GE(f.largestPole, 1) << c.what;
    EXPECT_TRUE(std::isnan(f.gainMargin)) << c.what << ": " << f.gainMargin;
    EXPECT_TRUE(std::isnan(f.gainMarginFrequency)) << c.what;
    EXPECT_TRUE(std::isnan(f.phaseMargin)) << c.what << ": " << f.phaseMargin;
    EXPECT_TRUE(std::isnan(f.phaseMarginFrequency)) << c.what;
    EXPECT_NE(a.note().find("unstable"), std::string::npos) << c.what << ": " << a.note();
    EXPECT_NE(a.note().find("margins are not numbers"), std::string::npos) << c.what << ": " << a.note();
  }
}

// As h·f goes to 0, z = e^(jθ) and e^(A h) differ from 1 and from I only in
// their last digits: below the stated h·f the frequency figures are not
// numbers with the reason, never "no crossing" (an infinite margin). Just
// above it they are the continuous loop's.
TEST(StageLoop, FiguresAtVerySmallTimeStepsAreNumbersOrSayWhyNot) {
  const struct {
    double h;
    bool numbers;
  } cases[] = {{1e-8, true}, {1e-9, false}, {1e-10, false}, {1e-12, false}};
  for (const auto& c : cases) {
    DirectDriveParams p = Motor();
    p.h = c.h;
    const LoopAnalysis a(MotorStageLoop(p));
    const LoopFigures& f = a.figures();
    if (c.numbers) {
      EXPECT_NEAR(f.crossoverFrequency, 257.7, 0.1) << c.h;
      EXPECT_NEAR(f.phaseMargin, 81.2, 0.1) << c.h;
      EXPECT_TRUE(std::isfinite(f.bandwidth)) << c.h;
      EXPECT_EQ(a.note(), "") << c.h;
      continue;
    }
    for (double v : {f.gainMargin, f.crossoverFrequency, f.phaseMargin, f.phaseMarginFrequency, f.bandwidth,
                     f.peakSensitivity})
      EXPECT_TRUE(std::isnan(v)) << "h " << c.h << ": " << v;
    EXPECT_NE(a.note().find("h·f"), std::string::npos) << c.h << ": " << a.note();
    EXPECT_EQ(a.note().find("no crossing"), std::string::npos) << c.h << ": " << a.note();
  }
}

// A lightly damped resonance puts a narrow dip into |S| beside a broad
// hump; the hump's top may lie between grid points on the far side of the
// dip's dense points. On random screw stages, peak_sensitivity is never
// below |S| anywhere on a uniform grid of 20000 frequencies, and it is |S|
// at the frequency it reports.
TEST(StageLoop, PeakSensitivityIsNotBelowADenseGridOnRandomScrewStages) {
  std::mt19937_64 random(7);
  auto logUniform = [&](double lo, double hi) {
    return lo * std::pow(hi / lo, std::uniform_real_distribution<double>(0, 1)(random));
  };
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < 300; ++i) {
    ScrewStageParams p = Screw(0);
    p.S = i % 2;
    p.J1 = logUniform(1, 20), p.J2 = logUniform(1, 20), p.M = logUniform(1, 20), p.B = logUniform(0.01, 100);
    p.Ks = logUniform(1e6, 1e8), p.L = logUniform(0.5, 5);
    p.Kp = logUniform(0.5, 50), p.Kv = logUniform(0.001, 0.1);
    const LoopAnalysis a(ScrewStageLoop(p));
    const double reported = a.figures().peakSensitivity;
    ASSERT_TRUE(std::isfinite(reported)) << "sheet " << i;
    const int points = 20000;
    double largest = 0, at = 0;
    for (int k = 1; k <= points; ++k) {
      const double theta = pi * k / points, s = std::abs(a.Sensitivity(theta));
      if (s > largest) largest = s, at = theta / (2 * pi * p.h);
    }
    EXPECT_GE(reported, 20 * std::log10(largest) - 1e-9)
        << "sheet " << i << ": |S| on the grid " << 20 * std::log10(largest) << " dB at " << at << " Hz, reported "
        << reported << " dB at " << a.figures().peakSensitivityFrequency << " Hz";
    EXPECT_NEAR(20 * std::log10(std::abs(a.Sensitivity(2 * pi * a.figures().peakSensitivityFrequency * p.h))), reported,
                1e-9)
        << "sheet " << i;
  }
}

}  // namespace
}  // namespace quenzary::stages
