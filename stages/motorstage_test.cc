#include "motorstage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "quenzary/test_support.h"
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quenzary/entry.h"
#include "quenzary/module.h"
#include "stage_test_support.h"

namespace quenzary::stages {
namespace {

using namespace quenzary::test;  // fs, Slurp, FreshDir, Lines

// A realistic stage: 5 kg, 20 N/A, 0.1 µm encoder, settles from 1 mm.
DirectDriveParams Settling() {
  DirectDriveParams p;
  p.S = 0, p.D = 0, p.Kt = 20000, p.r = 0.0001, p.m = 5, p.F = 1000;
  p.Kp = 100, p.Kv = 0.4, p.I0 = 0, p.x0 = 1, p.v0 = 0, p.h = 0.0001, p.N = 3000, p.P = 10;
  return p;
}

void WriteSheet(const fs::path& path, const DirectDriveParams& p) { test::WriteSheet(path, MotorStage::Table(), p); }

std::string RunSheet(const DirectDriveParams& p, const std::string& name) {
  return testing_support::RunStageSheet<MotorStage>(p, "motorstage-" + name);
}

TEST(MotorStage, CoastsWithoutControlOrFriction) {
  DirectDriveParams p = Settling();
  p.Kp = p.Kv = p.I0 = p.F = 0;
  p.x0 = 1.5, p.v0 = 2;
  MotorStage stage;
  stage.Start(p);
  for (int k = 0; k < 100; ++k) {
    stage.Advance();
    EXPECT_EQ(stage.current(), 0);
    EXPECT_NEAR(stage.state().x[0], 1.5 + 2 * stage.state().t, 1e-13);
    EXPECT_EQ(stage.state().x[1], 2);
  }
}

TEST(MotorStage, AtRestAtTheOriginItCreepsForward) {
  DirectDriveParams p = Settling();
  p.x0 = p.v0 = 0;
  p.h = 0.001;
  p.r = 1;  // coarse enough that the count stays 0
  MotorStage stage;
  stage.Start(p);
  const double creep = p.h * p.h * p.F / (6 * p.m);
  for (int k = 1; k <= 20; ++k) {
    stage.Advance();
    EXPECT_EQ(stage.state().x[1], 0.0);  // friction at zero velocity pushes, then brakes
    EXPECT_NEAR(stage.state().x[0], k * creep, 1e-12 * k * creep);
  }
}

TEST(MotorStage, EncoderRoundsHalvesUpAndTheOffsetPushesAwayFromZero) {
  struct Case {
    int S;
    double x0;  // in counts of r = 0.5
    double current;  // held during the first step, Kp = 1, Kv = 0
  } cases[] = {
      {0, -0.5, 0.0},   // -0.5 r counts as 0
      {0, 0.5, -0.5},   // +0.5 r counts as 1
      {0, -1.5, 0.5},   // -1.5 r counts as -1
      {1, 0.0, 0.5},    // offset on, D = 0: count 0 enters as -1
      {1, 1.0, -0.5},   // count 1 enters as 1
  };
  for (const Case& c : cases) {
    DirectDriveParams p = Settling();
    p.S = c.S, p.D = 0, p.r = 0.5, p.Kp = 1, p.Kv = 0, p.I0 = 0;
    p.x0 = c.x0 * p.r;
    MotorStage stage;
    stage.Start(p);
    stage.Advance();
    EXPECT_EQ(stage.current(), c.current) << "S=" << c.S << " x0=" << c.x0;
  }
}

TEST(MotorStage, TheExampleSettlesWithinAThirdOfASecond) {
  const std::vector<std::string> lines = Lines(RunSheet(Settling(), "settles"));
  ASSERT_EQ(lines.size(), 1u + 300u + 1u);
  double x = 1;
  std::sscanf(lines.back().c_str(), "%*f\t%lf", &x);
  EXPECT_LT(std::abs(x), 0.001);
}

// Lines of four values take at least 37 bytes: 27027027 of them stay
// within 1 GB, one more does not.
TEST(MotorStage, CheckWarnsOfAResultSheetAboveAGigabyte) {
  const struct {
    int N, P;
    bool warns;
  } cases[] = {{3000, 10, false}, {27027026, 1, false}, {27027027, 1, true}, {270270260, 10, false},
               {270270261, -10, true}, {2147483647, 1, true}, {-5, 1, false}};
  const fs::path dir = FreshDir("motorstage-large");
  for (const auto& c : cases) {
    DirectDriveParams p = Settling();
    p.N = c.N, p.P = c.P;
    WriteSheet(dir / "IN_FM.txt", p);
    const auto problems = MotorStage::Table().Check(ReadSheet((dir / "IN_FM.txt").string(), kStageSheet));
    const bool warns = std::any_of(problems.begin(), problems.end(), [](const SheetProblem& q) {
      return CellAddress(q.row, q.column) == "C14" && q.message.find(" GB") != std::string::npos;
    });
    EXPECT_EQ(warns, c.warns) << "N = " << c.N << ", P = " << c.P;
  }
}

TEST(MotorStage, RefusedSheetLeavesNoResultSheet) {
  const fs::path dir = FreshDir("refused");
  DirectDriveParams p = Settling();
  p.P = 0;
  WriteSheet(dir / "IN_FM.txt", p);
  std::ofstream(dir / "OUT_M.xls") << "stale\n";
  const std::vector<SheetProblem> problems = MotorStage::Table().Check(ReadSheet((dir / "IN_FM.txt").string(), kStageSheet));
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(CellAddress(problems[0].row, problems[0].column), "C15");
  const int status = RunEntry({(dir / "OUT_M.xls").string()}, [&] {
    return MotorStage().Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string());
  });
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(dir / "OUT_M.xls"));
}

// A run keeps its parameter sheet beside the results, and the host's
// figures and pictures carry the loop analysis of it; without the sheet the
// loop figures are not numbers.
TEST(MotorStage, RunsCarryTheLoopAnalysis) {
  const fs::path dir = FreshDir("motorstage_loop");
  fs::create_directories(dir / "out");
  WriteSheet(dir / "sheet.txt", Settling());
  const ModuleDescriptor* m = FindModule("motorstage");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->run({dir / "sheet.txt", {}, dir / "out", 0}), 0);
  EXPECT_EQ(Slurp(dir / "out" / "IN_FM.txt"), Slurp(dir / "sheet.txt"));
  auto figure = [&](const char* name) {
    for (const KeyFigure& f : m->figures(dir / "out", 0, SettingsOf(*m)))
      if (f.name == name) return f.value;
    return -1.0;
  };
  EXPECT_NEAR(figure("phase_margin"), 72.0634, 1e-4);
  EXPECT_NEAR(figure("gain_margin"), 21.7210, 1e-4);
  std::vector<std::string> names;
  for (const PlotSpec& p : m->plots(dir / "out", 0)) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"motorstage", "motorstage-bode", "motorstage-nyquist", "motorstage-poles"}));

  fs::remove(dir / "out" / "IN_FM.txt");
  EXPECT_TRUE(std::isnan(figure("phase_margin")));
  EXPECT_EQ(m->plots(dir / "out", 0).size(), 1u);
}

}  // namespace
}  // namespace quenzary::stages
