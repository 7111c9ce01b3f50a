#include "twomassstage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "motorstage.h"
#include "quenzary/entry.h"
#include "stage_test_support.h"

namespace quenzary::stages {
namespace {

using namespace testing_support;

// A 5 kg stage passing its origin at 100 mm/s on a 200 kg base that rings
// at 10 Hz on its mount, with the count offset and the ground friction on.
TwoMassStageParams OnABase() {
  TwoMassStageParams p;
  DirectDriveParams& s = p;
  s.S = 1, s.D = 0, s.Kt = 20000, s.r = 0.0001, s.m = 5, s.F = 1000, s.Kp = 100, s.Kv = 0.4, s.I0 = 0;
  s.x0 = 0, s.v0 = 100, s.h = 0.0001, s.N = 5000, s.P = 10;
  p.Mb = 200, p.Kb = 790000, p.Fb = 5000;
  return p;
}

void WriteSheet(const fs::path& path, const TwoMassStageParams& p) { test::WriteSheet(path, TwoMassStage::Table(), p); }

std::string RunSheet(const TwoMassStageParams& p, const std::string& name) {
  return RunStageSheet<TwoMassStage>(p, "twomassstage-" + name);
}

TEST(TwoMassStage, AVeryHeavyBaseReproducesTheDirectlyDrivenStage) {
  // An immovable base gives the direct drive's numbers to the last digit; a
  // merely heavy one follows it closely while the stage moves by many counts
  // (once it hunts by single counts, the base's tiny velocity decides the
  // friction sign that exactly zero velocity decides on a fixed base).
  const struct {
    int S;
    double x0, v0, Mb;
    int N, P;
    double tolerance;
  } cases[] = {
      {1, 0.5, 0, INFINITY, 3000, 7, 0},  // from an offset, count offset on
      {0, 0, 100, INFINITY, 3000, 7, 0},  // passing the origin, count offset off
      {1, 0.5, 0, 1e12, 150, 1, 1.5e-6},
      {0, 0, 100, 1e12, 150, 1, 1.5e-6},
  };
  for (const auto& c : cases) {
    TwoMassStageParams p = OnABase();
    DirectDriveParams& s = p;
    s.S = c.S, s.D = 3, s.x0 = c.x0, s.v0 = c.v0, s.N = c.N, s.P = c.P;
    p.Mb = c.Mb, p.Kb = 0;
    const fs::path dir = FreshDir("twomassstage-heavy");
    test::WriteSheet(dir / "IN_FM.txt", MotorStage::Table(), s);
    ASSERT_EQ(MotorStage().Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()), 0);
    const std::vector<std::string> expected = Lines(Slurp(dir / "OUT_M.xls"));
    const std::vector<std::string> lines = Lines(RunSheet(p, "heavy-base"));
    ASSERT_EQ(lines.size(), expected.size());
    ASSERT_EQ(lines.size(), 1u + (c.N + c.P - 1) / c.P + 1u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // time, stage, base, difference, current, velocity against time, displacement, current, velocity
      const std::vector<double> got = Fields(lines[i]), want = Fields(expected[i]);
      ASSERT_EQ(got.size(), 6u);
      const std::string where = "line " + std::to_string(i) + ", S = " + std::to_string(c.S) +
                                ", Mb = " + std::to_string(c.Mb);
      EXPECT_EQ(got[0], want[0]) << where;
      EXPECT_NEAR(got[1], want[1], c.tolerance) << where;
      EXPECT_NEAR(got[2], 0, c.tolerance) << where;
      EXPECT_NEAR(got[4], want[2], c.tolerance) << where;
      EXPECT_NEAR(got[5], want[3], c.tolerance) << where;
    }
  }
}

TEST(TwoMassStage, FrictionPairAtZeroRelativeVelocityPushesStageForwardAndBaseBack) {
  TwoMassStageParams p = OnABase();
  p.Kp = p.Kv = p.I0 = 0;  // zero current
  const double F = p.F, m = p.m, Mb = p.Mb, Kb = p.Kb, Fb = p.Fb;
  const double b = 0.002;
  const struct {
    int S;
    double v, vb;  // stage and base velocity
    double stage, base;
  } cases[] = {
      {1, 0, 0, F / m, (-F - Kb * b - -Fb) / Mb},      // at rest: ground friction pushes the base forward
      {1, 3, 3, F / m, (-F - Kb * b - Fb) / Mb},       // moving together, base forward
      {1, -2, -2, F / m, (-F - Kb * b - -Fb) / Mb},    // moving together, base backward
      {1, 3 + 1e-12, 3, -F / m, (F - Kb * b - Fb) / Mb},  // stage slides forward on the base
      {0, 0, 0, F / m, (-F - Kb * b - 0) / Mb},         // no ground friction with the switch off
      {0, 3, 3, F / m, (-F - Kb * b - 0) / Mb},
  };
  for (const auto& c : cases) {
    p.S = c.S;
    TwoMassStage stage;
    stage.Start(p);
    const double y[4] = {0.01, c.v, b, c.vb};
    EXPECT_EQ(stage.Derivative(1, y), c.stage) << "S " << c.S << ", v " << c.v << ", vb " << c.vb;
    EXPECT_EQ(stage.Derivative(3, y), c.base) << "S " << c.S << ", v " << c.v << ", vb " << c.vb;
  }
}

TEST(TwoMassStage, GroundFrictionActsOnlyWithTheSwitchOn) {
  for (int S : {0, 1}) {
    TwoMassStageParams p = OnABase();
    p.S = S, p.N = 1500;
    const std::string without = RunSheet(p, "ground");
    p.Fb = 20000;
    const std::string with = RunSheet(p, "ground");
    if (S == 0)
      EXPECT_EQ(with, without);
    else
      EXPECT_NE(with, without);
  }
}

// Whatever the stage's initial displacement, the base starts at rest at zero.
TEST(TwoMassStage, BaseStartsAtRest) {
  TwoMassStageParams p = OnABase();
  p.x0 = 0.25, p.N = 0;
  const std::vector<std::string> lines = Lines(RunSheet(p, "rest"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "0.000000\t0.250000\t0.000000\t0.250000\t0.000000\t100.000000");
}

TEST(TwoMassStage, TheStageSettlesOnTheBaseAndTheBaseNearItsOrigin) {
  const std::vector<std::string> lines = Lines(RunSheet(OnABase(), "settles"));
  ASSERT_EQ(lines.size(), 1u + 500u + 1u);
  const std::vector<double> last = Fields(lines.back());
  EXPECT_LT(std::fabs(last[3]), 0.001) << "the stage settles on the base";
  EXPECT_LT(std::fabs(last[2]), 0.01) << "the base comes to rest near its origin";
}

TEST(TwoMassStage, CheckRefusesAZeroPrintIntervalAndWarnsOfOddValues) {
  const struct {
    const char* what;
    void (*change)(TwoMassStageParams&);
    const char* cell;  // "" when the sheet is clean
    bool refuses;
  } cases[] = {
      {"clean", [](TwoMassStageParams&) {}, "", false},
      {"P = 0", [](TwoMassStageParams& p) { p.P = 0; }, "C15", true},
      {"zero base mass", [](TwoMassStageParams& p) { p.Mb = 0; }, "C16", false},
      {"zero resolution", [](TwoMassStageParams& p) { p.r = 0; }, "C5", false},
      {"ground friction with the switch off", [](TwoMassStageParams& p) { p.S = 0; }, "C18", false},
      {"switch off, no ground friction", [](TwoMassStageParams& p) { p.S = 0, p.Fb = 0; }, "", false},
      {"gigabytes of lines", [](TwoMassStageParams& p) { p.N = 100000000, p.P = 5; }, "C14", false},
  };
  for (const auto& c : cases) {
    const fs::path dir = FreshDir("twomassstage-check");
    TwoMassStageParams p = OnABase();
    c.change(p);
    WriteSheet(dir / "IN_FM.txt", p);
    const auto problems = TwoMassStage::Table().Check(ReadSheet((dir / "IN_FM.txt").string(), kStageSheet));
    ExpectOneProblem(problems, c.what, c.cell, c.refuses);
  }
}

}  // namespace
}  // namespace quenzary::stages
