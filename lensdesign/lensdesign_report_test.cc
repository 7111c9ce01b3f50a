/*
 * Tests the spot and optimisation key figures. AnalyseSpots gets its spots from a lambda that
 * replays a fixed list. SpotKeyFigures and MeritKeyFigures read small tab-separated sheets that
 * the test writes into a fresh directory, laid out as the lens run writes them.
 */
#include "lensdesign_report.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>

#include "quenzary/test_support.h"

namespace quenzary::lens {
namespace {

TEST(SpotFigures, CentroidRmsAndGeometricRadiusPerWavelength) {
  const double nan = std::nan("");
  // Wavelength 1: four spots on a square of half-width 1 around (2, -1) and
  // one lost ray; wavelength 2: every ray lost.
  const std::vector<std::array<double, 3>> spots = {{1, 3, 0},  {1, 1, 0}, {1, 3, -2}, {1, 1, -2},
                                                    {1, nan, nan}, {2, nan, 1}};
  // Each call of the visitor replays the whole list in the same order, so both passes over the
  // data see identical spots.
  const std::vector<SpotStatistics> s = AnalyseSpots([&](const std::function<void(int, double, double)>& f) {
    for (const auto& p : spots) f(static_cast<int>(p[0]), p[1], p[2]);
  });
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].traced, 5);
  EXPECT_EQ(s[0].lost, 1);
  // Worked example for wavelength 1: x mean (3+1+3+1)/4 = 2 and y mean (0+0-2-2)/4 = -1. Every
  // kept spot is sqrt(1+1) from that centroid, so the RMS and geometric radii are both sqrt 2.
  EXPECT_EQ(s[0].cx, 2);
  EXPECT_EQ(s[0].cy, -1);
  EXPECT_DOUBLE_EQ(s[0].rms, std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(s[0].geometric, std::sqrt(2.0));
  // The only spot of wavelength 2 has a NaN x, so it counts as lost and nothing reaches the image:
  // the statistics stay NaN.
  EXPECT_EQ(s[1].lost, 1);
  EXPECT_TRUE(std::isnan(s[1].rms) && std::isnan(s[1].cx));
}

TEST(SpotFigures, FromASheetAndTheOptimisationFigures) {
  const auto dir = test::FreshDir("lens-figures");
  std::ofstream(dir / "spots.xls", std::ios::binary)
      << "title 1\r\ni\t1/R(i)\tZ(i)\tX(i)\tU(i)\tY(i)\tV(i)\r\n0\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t"
         "0.000000\r\n\r\ntitle\r\nNo\tU(i)\tV(i)\tX(i)\tY(i)\r\n1\t  0.000000\t  0.000000\t  1.000000\t  0.000000\r\n"
         "2\t  0.000000\t  0.000000\t -1.000000\t  0.000000\r\n\r\n\r\n\r\n";
  const std::vector<KeyFigure> spots = SpotKeyFigures(dir / "spots.xls");
  // Two spots at x = +1 and -1 give a centroid of 0, so the RMS radius of wavelength 1 is 1.
  ASSERT_EQ(spots.size(), 5u);
  EXPECT_EQ(spots[2].name, "rms_radius_w1");
  EXPECT_EQ(spots[2].value, 1);
  EXPECT_EQ(spots[0].value, 0);

  std::ofstream(dir / "merit.xls", std::ios::binary)
      << "title\r\nNo\tE\tXa\tXs\tYa\tYs\tD(0)\t\r\n"
      << "1\t2.000000E+000\t0\t0\t0\t0\t3.000000E+001\t\r\n2\t5.000000E-001\t0\t0\t0\t0\t3.100000E+001\t\r\n";
  const std::vector<KeyFigure> merit = MeritKeyFigures(dir / "merit.xls", 3);
  // Two merit lines give iterations 2, a first merit of 2 and a last of 0.5. The last line's D(0)
  // follows as a parameter figure.
  ASSERT_EQ(merit.size(), 4u);
  EXPECT_EQ(merit[0].value, 2);
  EXPECT_EQ(merit[1].value, 2);
  EXPECT_EQ(merit[2].value, 0.5);
  EXPECT_EQ(merit[3].name, "D(0)");
  EXPECT_EQ(merit[3].value, 31);
}

}  // namespace
}  // namespace quenzary::lens
