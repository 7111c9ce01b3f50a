#include "screwstage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "quenzary/entry.h"
#include "stage_test_support.h"

namespace quenzary::stages {
namespace {

using namespace testing_support;

// A 5 kg stage on a 2 mm lead screw, rotary feedback of 20000 counts per
// revolution, passing the origin at 20 mm/s and brought back.
ScrewStageParams Braking() {
  ScrewStageParams p;
  p.S = 0, p.rR = 0.000314159265358979, p.rL = 0.0001, p.J2 = 5, p.J1 = 10, p.L = 2, p.B = 10;
  p.Kt = 100000, p.M = 5, p.F = 1000, p.Ks = 2e7, p.Kp = 6, p.Kv = 0.042, p.I0 = 0;
  p.xn0 = 0, p.vn0 = 20, p.xs0 = 0, p.vs0 = 20, p.h = 0.0001, p.N = 3000, p.P = 10;
  return p;
}

void WriteSheet(const fs::path& path, const ScrewStageParams& p) { test::WriteSheet(path, ScrewStage::Table(), p); }

std::string RunSheet(const ScrewStageParams& p, const std::string& name) {
  return RunStageSheet<ScrewStage>(p, "screwstage-" + name);
}

TEST(ScrewStage, NutTravelRoundTripsThroughTheLeadWithTheModulesTwoPi) {
  const struct {
    double L, xn0, vn0;
  } cases[] = {{2, 1, 20}, {5, -0.123456, 3.5}, {0.7, 12.345678, -0.25}};
  for (const auto& c : cases) {
    ScrewStageParams p = Braking();
    p.L = c.L, p.xn0 = c.xn0, p.vn0 = c.vn0, p.N = 0;
    ScrewStage stage;
    stage.Start(p);
    // The screw angle uses 2π as twice 3.14159265358979, not the full-precision value.
    EXPECT_EQ(stage.state().x[0], c.xn0 * 6.28318530717958 / c.L);
    EXPECT_NE(stage.state().x[0], c.xn0 * (2 * M_PI) / c.L);
    EXPECT_NEAR(stage.nutDisplacement(), c.xn0, 4e-16 * std::fabs(c.xn0));
    EXPECT_NEAR(stage.nutVelocity(), c.vn0, 4e-16 * std::fabs(c.vn0));
    const std::vector<std::string> lines = Lines(RunSheet(p, "roundtrip"));
    ASSERT_EQ(lines.size(), 2u);
    char expected[160];
    std::snprintf(expected, sizeof expected, "%f\t%f\t%f\t%f\t%f\t%f", 0.0, c.xn0, p.xs0, 0.0, c.vn0, p.vs0);
    EXPECT_EQ(lines[1], expected);
  }
}

TEST(ScrewStage, NutAndStageMoveTogetherWithoutControlOrFriction) {
  ScrewStageParams p = Braking();
  p.Kp = p.Kv = p.I0 = p.B = p.F = 0;
  p.xn0 = p.xs0 = 0.3, p.vn0 = p.vs0 = 5;
  ScrewStage stage;
  stage.Start(p);
  for (int k = 0; k < 500; ++k) {
    stage.Advance();
    const double t = stage.state().t;
    EXPECT_EQ(stage.current(), 0);
    EXPECT_NEAR(stage.state().x[2], 0.3 + 5 * t, 1e-12);
    EXPECT_NEAR(stage.state().x[3], 5, 1e-9);
    // The connection stays unstretched: its force is a rounding residue.
    EXPECT_LT(std::fabs(p.Ks * (stage.nutDisplacement() - stage.state().x[2])), 1e-6);
  }
}

TEST(ScrewStage, AStretchedConnectionTradesMomentumBetweenScrewAndStage) {
  // Without control and friction the connection force pulls the stage and,
  // through the lead, brakes the screw: the screw's momentum reflected to
  // the nut, (J1 + J2) ω 2π / L, plus the stage's M vs stays constant, and
  // so does the energy, while the two swing against each other.
  ScrewStageParams p = Braking();
  p.Kp = p.Kv = p.I0 = p.B = p.F = 0;
  p.xn0 = 0.001, p.vn0 = 0, p.xs0 = 0, p.vs0 = 0;
  ScrewStage stage;
  stage.Start(p);
  const double J = p.J1 + p.J2;
  auto momentum = [&] { return J * stage.state().x[1] * 6.28318530717958 / p.L + p.M * stage.state().x[3]; };
  auto energy = [&] {
    const double stretch = stage.nutDisplacement() - stage.state().x[2];
    return 0.5 * J * stage.state().x[1] * stage.state().x[1] + 0.5 * p.M * stage.state().x[3] * stage.state().x[3] +
           0.5 * p.Ks * stretch * stretch;
  };
  const double e0 = energy();
  double fastest = 0;
  for (int k = 0; k < 1000; ++k) {
    stage.Advance();
    fastest = std::max(fastest, std::fabs(stage.state().x[3]));
    ASSERT_NEAR(momentum(), 0, 1e-12 * p.M * fastest) << "step " << k;
  }
  EXPECT_GT(fastest, 1.0) << "the stage swings";
  EXPECT_NEAR(energy(), e0, 1e-3 * e0);
}

TEST(ScrewStage, ViscousFrictionSpinsAFreeScrewDown) {
  // No connection, no control: the screw's rate decays as exp(-B t / (J1 + J2)).
  ScrewStageParams p = Braking();
  p.Kp = p.Kv = p.I0 = p.Ks = 0;
  p.vn0 = 20, p.vs0 = 0;
  ScrewStage stage;
  stage.Start(p);
  for (int k = 0; k < 1000; ++k) stage.Advance();
  const double expected = 20 * std::exp(-p.B * stage.state().t / (p.J1 + p.J2));
  EXPECT_NEAR(stage.nutVelocity(), expected, 1e-9 * expected);
}

TEST(ScrewStage, StageFrictionAtExactlyZeroVelocityPushesForward) {
  ScrewStageParams p = Braking();
  p.Kp = p.Kv = 0;
  ScrewStage stage;
  stage.Start(p);
  const double stretch = 1e-5;  // nut ahead of the stage by 10 nm
  const double angle = stretch * 6.28318530717958 / p.L;
  const double xn = p.L * angle / 6.28318530717958;
  const struct {
    double angle, vs, acceleration;
  } cases[] = {
      {0, 0, p.F / p.M},                   // at rest, no connection force
      {0, 1e-300, -p.F / p.M},             // any forward motion is braked
      {0, -1e-300, p.F / p.M},
      {angle, 0, (p.Ks * xn + p.F) / p.M},  // whatever the connection force
      {-angle, 0, (p.Ks * -xn + p.F) / p.M},
  };
  for (const auto& c : cases) {
    const double y[4] = {c.angle, 0, 0, c.vs};
    EXPECT_EQ(stage.Derivative(3, y), c.acceleration) << "angle " << c.angle << ", velocity " << c.vs;
  }
}

TEST(ScrewStage, FeedbackFollowsTheSelectedEncoder) {
  // Nut and stage far apart, so that the count tells which one was measured.
  const double xn0 = 0.01234, xs0 = -0.4321;
  const double angle = xn0 * 6.28318530717958 / 2;
  const struct {
    int S;
    double r, measured;
  } cases[] = {{0, 0.000314159265358979, angle}, {1, 0.0001, xs0}, {-3, 0.0001, xs0}};
  for (const auto& c : cases) {
    ScrewStageParams p = Braking();
    p.S = c.S, p.Kp = 2, p.Kv = 0.01, p.I0 = 0.5, p.xn0 = xn0, p.xs0 = xs0;
    const double q = std::floor(c.measured / c.r + 0.5);
    ScrewStage stage;
    stage.Start(p);
    stage.Advance();
    // The first velocity estimate is r q / h: the previous count starts at 0.
    EXPECT_EQ(stage.current(), p.I0 - p.Kp * c.r * q - p.Kv * c.r * (q - 0) / p.h) << "S = " << c.S;
    // Moving what the other encoder would measure changes nothing.
    ScrewStageParams other = p;
    if (c.S == 0)
      other.xs0 = 3 * xs0;
    else
      other.xn0 = 3 * xn0;
    ScrewStage moved;
    moved.Start(other);
    moved.Advance();
    EXPECT_EQ(moved.current(), stage.current()) << "S = " << c.S;
  }
}

TEST(ScrewStage, SettlesOnEitherEncoder) {
  for (int S : {0, 1}) {
    ScrewStageParams p = Braking();
    p.S = S;
    // On the stage the loop sees the connection's resonance: a softer velocity gain.
    if (S != 0) p.Kp = 10, p.Kv = 0.02;
    const std::vector<std::string> lines = Lines(RunSheet(p, "settles"));
    ASSERT_EQ(lines.size(), 1u + 300u + 1u);
    const std::vector<double> last = Fields(lines.back());
    EXPECT_LT(std::fabs(last[1]), 0.001) << "nut settles, S = " << S;
    EXPECT_LT(std::fabs(last[2]), 0.001) << "stage settles, S = " << S;
  }
}

TEST(ScrewStage, CheckRefusesAZeroPrintIntervalAndWarnsOfZeroDivisors) {
  const struct {
    const char* what;
    void (*change)(ScrewStageParams&);
    const char* cell;  // "" when the sheet is clean
    bool refuses;
  } cases[] = {
      {"clean", [](ScrewStageParams&) {}, "", false},
      {"P = 0", [](ScrewStageParams& p) { p.P = 0; }, "C22", true},
      {"zero lead", [](ScrewStageParams& p) { p.L = 0; }, "C7", false},
      {"zero time step", [](ScrewStageParams& p) { p.h = 0; }, "C20", false},
      {"zero mass", [](ScrewStageParams& p) { p.M = 0; }, "C10", false},
      {"no inertia", [](ScrewStageParams& p) { p.J1 = p.J2 = 0; }, "C6", false},
      {"N < 0", [](ScrewStageParams& p) { p.N = -1; }, "C21", false},
      {"rotary encoder of zero resolution in use", [](ScrewStageParams& p) { p.rR = 0; }, "C3", false},
      {"linear encoder of zero resolution unused", [](ScrewStageParams& p) { p.rL = 0; }, "", false},
      {"linear encoder of zero resolution in use", [](ScrewStageParams& p) { p.rL = 0, p.S = 1; }, "C4", false},
      {"gigabytes of lines", [](ScrewStageParams& p) { p.N = 2000000000, p.P = -1; }, "C21", false},
      {"as many steps printed sparsely", [](ScrewStageParams& p) { p.N = 2000000000, p.P = 1000; }, "", false},
  };
  for (const auto& c : cases) {
    const fs::path dir = FreshDir("screwstage-check");
    ScrewStageParams p = Braking();
    c.change(p);
    WriteSheet(dir / "IN_FM.txt", p);
    const auto problems = ScrewStage::Table().Check(ReadSheet((dir / "IN_FM.txt").string(), kStageSheet));
    ExpectOneProblem(problems, c.what, c.cell, c.refuses);
  }
}

TEST(ScrewStage, ARefusedSheetLeavesNoResultSheetAndAZeroLeadRunsOn) {
  const fs::path dir = FreshDir("screwstage-refused");
  ScrewStageParams p = Braking();
  p.P = 0;
  WriteSheet(dir / "IN_FM.txt", p);
  std::ofstream(dir / "OUT_M.xls") << "stale\n";
  auto run = [&] { return ScrewStage().Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()); };
  EXPECT_NE(RunEntry({(dir / "OUT_M.xls").string()}, run), 0);
  EXPECT_FALSE(fs::exists(dir / "OUT_M.xls"));
  // A zero lead is computed: the angle is not finite, and neither is the nut.
  p = Braking();
  p.L = 0, p.N = 5, p.P = 1;
  WriteSheet(dir / "IN_FM.txt", p);
  ASSERT_EQ(RunEntry({(dir / "OUT_M.xls").string()}, run), 0);
  const std::vector<std::string> lines = Lines(Slurp(dir / "OUT_M.xls"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_FALSE(std::isfinite(Fields(lines.back())[1])) << lines.back();
}

}  // namespace
}  // namespace quenzary::stages
