#include "quenzary/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "quenzary/test_support.h"

namespace quenzary {
namespace {

const double nan = std::nan("");

TEST(Contrast, OfTheFiniteValuesOfALine) {
  const struct {
    std::vector<double> values;
    double contrast;
  } cases[] = {{{0.2, 1.0, 0.6}, 0.8 / 1.2}, {{0.5, 0.5}, 0}, {{0, 0, 0}, 0}, {{nan, 1, 0}, 1}, {{nan}, nan}, {{}, nan}};
  for (const auto& c : cases) {
    Contrast k;
    for (double v : c.values) k.Add(v);
    if (std::isnan(c.contrast))
      EXPECT_TRUE(std::isnan(k.value()));
    else
      EXPECT_DOUBLE_EQ(k.value(), c.contrast);
  }
}

TEST(FeatureWidth, BetweenTheInterpolatedCrossingsAroundTheCentre) {
  const struct {
    const char* what;
    std::vector<double> values;  // at positions 0, 1, 2, ...
    long centre;
    double width;
  } cases[] = {
      // Crossings of 0.5 placed between the samples around them.
      {"bright", {0, 0, 1, 1, 1, 0.25, 0}, 3, (4 + (0.5 - 1) / (0.25 - 1)) - 1.5},
      {"dark line", {1, 1, 0.2, 0, 0.2, 1, 1}, 3, (4 + 0.3 / 0.8) - (1 + 0.5 / 0.8)},
      {"exactly at the threshold counts as bright", {0, 0.5, 0.5, 0}, 1, 2.0 - 1.0},
      {"reaches the edge", {1, 1, 1, 0}, 1, nan},
      {"centre beyond the line", {0, 1, 0}, 5, nan},
      {"not finite at a crossing", {0, nan, 1, 1, 0}, 2, nan},
      {"other features do not matter", {1, 0, 1, 1, 0, 1}, 2, 2},
  };
  for (const auto& c : cases) {
    FeatureWidth w(c.centre, 0.5);
    for (std::size_t i = 0; i < c.values.size(); ++i) w.Add(static_cast<double>(i), c.values[i]);
    if (std::isnan(c.width))
      EXPECT_TRUE(std::isnan(w.value())) << c.what << ": " << w.value();
    else
      EXPECT_NEAR(w.value(), c.width, 1e-12) << c.what;
  }
  // Positions that fall give the same width.
  FeatureWidth down(2, 0.5);
  const double values[] = {0.0, 1.0, 1.0, 1.0, 0.0};
  for (int i = 0; i < 5; ++i) down.Add(-i, values[i]);
  EXPECT_DOUBLE_EQ(down.value(), 3.0);
}

// A 5 x 4 image in the layout of the image modules: a bright space along y
// in the middle.
TEST(AnalyseImage, FiguresOfASmallImageWithAndWithoutATitle) {
  const auto dir = test::FreshDir("image");
  const char* body =
      "\t-2.000000\t-1.000000\t0.000000\t1.000000\t2.000000\t\r\n"
      "-1.000000\t0.000000\t0.100000\t0.900000\t0.100000\t0.000000\t\r\n"
      "0.000000\t0.000000\t0.200000\t1.000000\t0.200000\t0.000000\t\r\n"
      "1.000000\t0.000000\t0.100000\t0.800000\t0.100000\t0.000000\t\r\n"
      "2.000000\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t\r\n";
  std::ofstream(dir / "plain.xls", std::ios::binary) << body;
  std::ofstream(dir / "titled.xls", std::ios::binary) << "title\r\n" << body << "\r\n";
  for (int titles : {0, 1}) {
    const ImageFigures f = AnalyseImage(dir / (titles ? "titled.xls" : "plain.xls"), titles,
                                        [](long n) { return (n - 1) / 2; }, 0.5);
    EXPECT_EQ(f.largest, 1.0);
    EXPECT_EQ(f.smallest, 0.0);
    EXPECT_EQ(f.centreX, 0.0);
    EXPECT_EQ(f.centreY, 0.0) << "line (4 - 1) / 2 = 1 of the four";
    EXPECT_DOUBLE_EQ(f.contrastX, 1.0);
    EXPECT_DOUBLE_EQ(f.contrastY, 1.0);
    // Along x on line y = 0: 0.2 -> 1 crosses at -1 + 0.3/0.8, back at 0 + 0.5/0.8.
    EXPECT_DOUBLE_EQ(f.widthX, 1.25);
    // Along y in column x = 0: 0.9, 1, 0.8, 0: bright from the lower edge on, so not closed.
    EXPECT_TRUE(std::isnan(f.widthY));
  }
  std::ofstream(dir / "empty.xls", std::ios::binary) << "";
  EXPECT_TRUE(std::isnan(AnalyseImage(dir / "empty.xls", 0, [](long n) { return n / 2; }, 0.5).largest));
}

}  // namespace
}  // namespace quenzary
