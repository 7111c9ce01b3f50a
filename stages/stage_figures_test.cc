/*
 * Checks the stage figures. A table of sample sequences is run through AnalyseStage, and six
 * figures are compared for each case: settling time, overshoot, final error, largest current,
 * largest velocity and band. Some cases, such as no samples or a non-finite sample, expect
 * not-a-number figures. A second test writes a tab-separated sheet and reads its six named key
 * figures through StageKeyFigures.
 */
#include "stage_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "quenzary/test_support.h"

namespace quenzary::stages {
namespace {

// Wraps the vector as a callback that passes each sample to AnalyseStage in order. A band of 0
// leaves the band to AnalyseStage, which the "swing" case expects to be 2 % of its 1 mm start.
StageFigures Analyse(const std::vector<StageSample>& samples, double band = 0) {
  return AnalyseStage([&](const std::function<void(const StageSample&)>& f) { for (const auto& s : samples) f(s); },
                      band);
}

TEST(StageFigures, SettlingOvershootAndLargestValues) {
  // NaN marks a figure expected not to be a number.
  const double nan = std::nan("");
  const struct {
    const char* what;
    std::vector<StageSample> samples;
    double band;
    StageFigures expected;
  } cases[] = {
      // A decaying swing from 1 mm: 2 % of 1 mm is the band; 0.05 at t = 0.2 lies outside it.
      {"swing", {{0, 1, 0, 0}, {0.1, -0.2, -3, 5}, {0.2, 0.05, 2, -7}, {0.3, 0, 0, 0}}, 0, {0.2, 0.2, 0, 3, 7, 0.02}},
      {"wider band", {{0, 1, 0, 0}, {0.1, -0.2, -3, 5}, {0.2, 0.05, 2, -7}, {0.3, 0, 0, 0}}, 0.1, {0.1, 0.2, 0, 3, 7, 0.1}},
      // The largest deviation below the final value: overshoot is counted above it.
      {"from below", {{1, -2, 1, 1}, {2, 0.5, 1, 1}, {3, 0.1, 1, 1}}, 0, {1, 0.4, 0.1, 1, 1, 2.1 * 0.02}},
      {"one line", {{0, 0.25, 0.5, -1}}, 0, {0, 0, 0.25, 0.5, 1, 0}},
      {"no line", {}, 0, {nan, nan, nan, nan, nan, nan}},
      {"not finite", {{0, 1, 4, 0}, {1, nan, 0, 2}}, 0, {nan, nan, nan, 4, 2, nan}},
  };
  for (const auto& c : cases) {
    const StageFigures f = Analyse(c.samples, c.band);
    const double got[] = {f.settlingTime, f.overshoot, f.finalError, f.largestCurrent, f.largestVelocity, f.band};
    const double want[] = {c.expected.settlingTime, c.expected.overshoot, c.expected.finalError,
                           c.expected.largestCurrent, c.expected.largestVelocity, c.expected.band};
    for (int i = 0; i < 6; ++i) {
      // NaN compares unequal to everything, itself included, so expected NaNs are checked with
      // isnan rather than EXPECT_NEAR.
      if (std::isnan(want[i]))
        EXPECT_TRUE(std::isnan(got[i])) << c.what << ", figure " << i;
      else
        EXPECT_NEAR(got[i], want[i], 1e-12) << c.what << ", figure " << i;
    }
  }
}

TEST(StageFigures, ReadFromTheColumnsOfTheSheet) {
  const auto dir = test::FreshDir("stage-figures");
  // Binary mode writes the "\r\n" line endings unchanged on every platform.
  std::ofstream(dir / "OUT_M.xls", std::ios::binary)
      << "t\tx\tI\tv\r\n0.000000\t1.000000\t0.000000\t0.000000\r\n0.100000\t-0.100000\t-2.000000\t3.000000\r\n"
         "0.200000\t0.000000\t0.000000\t0.000000\r\n";
  const std::vector<KeyFigure> figures = StageKeyFigures(dir / "OUT_M.xls", {0, 1, 2, 3}, {{"settling-band", 0.05}});
  ASSERT_EQ(figures.size(), 6u);
  EXPECT_EQ(figures[0].name, "settling_time");
  EXPECT_EQ(figures[0].value, 0.1);
  EXPECT_EQ(figures[1].value, 0.1);
  EXPECT_EQ(figures[3].value, 2);
  EXPECT_EQ(figures[4].value, 3);
  // The last figure is the band, here the 0.05 given as "settling-band".
  EXPECT_EQ(figures[5].value, 0.05);
}

}  // namespace
}  // namespace quenzary::stages
