#include "lens_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "analysis_report.h"
#include "lens_fixtures.h"
#include "lensdesign.h"
#include "lensdesign_report.h"
#include "quenzary/entry.h"
#include "quenzary/test_support.h"

namespace quenzary::lens {
namespace {

TEST(LensAnalysis, TracesTheSpotDiagramsRays) {
  for (int M : {0, 1, 7, 10, 33}) {
    std::size_t count = 0;
    for (int p = -M; p <= M; ++p)
      for (int q = -M; q <= M; ++q) count += p * p + q * q <= M * M;
    EXPECT_EQ(GridRayCount(M, kMaxAnalysedRays), count);
  }
  EXPECT_EQ(GridRayCount(-1, 100), 0u);
  EXPECT_GT(GridRayCount(2000000000, 100), 100u);  // stops counting

  // The example doublet: the analysis's spots are the sheet's (6 decimals).
  LensDesign d;
  d.recordRays = true;
  d.lens = fixture::ExampleDoublet();
  d.lens.fanMode = 1, d.lens.gridSteps = 10, d.lens.heightRadius = 12.5;
  d.lens.startU[0] = 0.0087266, d.lens.startX[0] = 0.174533;
  const fs::path dir = quenzary::test::FreshDir("lens-analysis");
  ASSERT_EQ(d.RunSpotDiagram((dir / kResultSheet).string()), 0);
  d.Analyse({});
  const std::vector<SpotStatistics> sheet = SpotStatisticsOf(dir / kResultSheet);
  ASSERT_EQ(d.analysis.wavelengths, 3);
  for (int w = 1; w <= 3; ++w) {
    const WavelengthAnalysis& a = d.analysis.perWavelength[w - 1];
    EXPECT_EQ(a.traced, 317);
    EXPECT_EQ(a.lost, 0);
    EXPECT_NEAR(a.focus.RmsAt(0), sheet[w - 1].rms, 1e-6);
    EXPECT_NEAR(a.focus.cx, sheet[w - 1].cx, 1e-6);
  }
  // The run's rays were reused; traced again they give the same figures.
  LensAnalysis again;
  RayPath ray;
  LensSystem lens = d.lens;
  again.Run(lens, ray, {});
  for (int w = 1; w <= 3; ++w) {
    const WavelengthAnalysis &a = d.analysis.perWavelength[w - 1], &b = again.perWavelength[w - 1];
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.focus.bestShift, b.focus.bestShift);
    EXPECT_EQ(a.ee80, b.ee80);
    EXPECT_EQ(a.mtfTangential, b.mtfTangential);
  }
  d.Analyse({});  // a second analysis of the recorded rays
  EXPECT_EQ(d.analysis.perWavelength[1].focus.bestRms, again.perWavelength[1].focus.bestRms);
}

TEST(LensAnalysis, LostRaysAreLeftOutAndCountedAndAllLostIsNotANumber) {
  // A ball of radius 10: grid rays beyond its rim miss it.
  LensSystem lens = fixture::MakeLens({{0, 5, {1}}, {0.1, 20, {1.5}}, {-0.1, 10, {1}}, {0, 0, {1}}});
  fixture::ParallelBundle(lens, 12, 0, 6);
  LensAnalysis a;
  RayPath ray;
  a.Run(lens, ray, {});
  const WavelengthAnalysis& w = a.perWavelength[0];
  EXPECT_GT(w.lost, 0);
  EXPECT_LT(w.lost, w.traced);
  EXPECT_EQ(w.count, static_cast<std::size_t>(w.traced - w.lost));
  EXPECT_TRUE(std::isfinite(w.focus.bestShift) && std::isfinite(w.ee80) && std::isfinite(w.mtfTangential));

  lens.startX[0] = 30;  // every ray passes beside the ball
  a.Run(lens, ray, {});
  EXPECT_EQ(w.lost, w.traced);
  EXPECT_TRUE(std::isnan(w.focus.bestShift) && std::isnan(w.focus.bestRms) && std::isnan(w.ee80) &&
              std::isnan(w.mtfTangential) && std::isnan(w.mtf.sagittal[3]) && std::isnan(a.cutoff));
  EXPECT_TRUE(std::isfinite(w.paraxial.efl));  // first order needs no ray

  lens.gridSteps = 100000;  // too many rays to hold: refused before any trace
  a.Run(lens, ray, {});
  ASSERT_NE(a.raysReason, nullptr);
  EXPECT_EQ(w.traced, 0);
  EXPECT_TRUE(std::isnan(w.focus.bestRms));
}

TEST(LensAnalysis, FiguresOfARunDirectoryWithTheOptimisedLens) {
  // A mode 3 sheet and a result sheet whose last line moved the back focus;
  // surface 2 follows surface 0 (P), so its spacing is the last line's too.
  const fs::path dir = quenzary::test::FreshDir("lens-analysis-figures");
  std::ofstream(dir / kParameterSheet, std::ios::binary)
      << "lens\r\n\r\ns\t\t1\r\ns\t\t4\r\ns\t\t5\r\ns\t\t0\r\ns\t\t0.01\r\ns\t\t0\r\ns\t\t0\r\ns\t\t0\r\n\r\n\r\n"
      << "n\t4\r\nm\t1\r\n\r\n\r\n\r\n"
      << "0\t0\t10\t0\t0\tV\t\t1\r\n1\t0.02\t5\t0\t0\tF\t\t1.5\r\n2\t0\t3\t0\t0\tP\t0\t1.5\r\n"
      << "3\t-0.02\t60\t0\t0\tV\t\t1\r\n4\t0\t0\t0\t0\tF\t\t1\r\n";
  std::ofstream(dir / kResultSheet, std::ios::binary)
      << "title\r\nNo\tE\tXa\tXs\tYa\tYs\tD(0)\tD(1)\t\r\n"
      << "1\t1.0E+000\t0\t0\t0\t0\t1.000000E+001\t6.000000E+001\t\r\n"
      << "2\t1.0E-001\t0\t0\t0\t0\t1.200000E+001\t5.000000E+001\t\r\n";
  const auto design = AnalysedDesign(dir, 3, {});
  ASSERT_NE(design, nullptr);
  EXPECT_EQ(design->lens.spacing[0], 12);
  EXPECT_EQ(design->lens.spacing[2], 12);
  EXPECT_EQ(design->lens.spacing[3], 50);
  const std::vector<KeyFigure> f = AnalysisKeyFigures(design->analysis, 3);
  auto value = [&](const std::string& name) {
    for (const KeyFigure& k : f)
      if (k.name == name) return k.value;
    ADD_FAILURE() << name;
    return 0.0;
  };
  EXPECT_NEAR(value("bfl_w1"), ParaxialFiguresOf(design->lens, 1).bfl, 1e-12);
  EXPECT_NEAR(value("paraxial_focus_shift_w1"), value("bfl_w1") - 50, 1e-12);
  EXPECT_EQ(value("lost_rays_w1"), 0);
  EXPECT_EQ(value("decentred_surface"), 0);
  EXPECT_TRUE(std::isfinite(value("seidel_SI_w1")) && std::isfinite(value("mtf_tangential_w1")));

  fs::remove(dir / kParameterSheet);  // results without their sheet: no analysis
  EXPECT_EQ(AnalysedDesign(dir, 3, {}), nullptr);
}

}  // namespace
}  // namespace quenzary::lens
