#include "platebend_report.h"

#include <gtest/gtest.h>

#include <fstream>

#include "quenzary/test_support.h"

namespace quenzary::platebend {
namespace {

TEST(PlateFigures, LargestMagnitudesWithTheirSign) {
  const auto dir = test::FreshDir("plate-figures");
  std::ofstream(dir / "OUT_M.xls", std::ios::binary)
      << "r\tw\tw'\tw''\tMr\ts\tPe\r\n"
      << "1.000000\t0.000000\t0.000000\t-1.000000\t5.000000\t-9.000000\t0.000000\r\n"
      << "2.000000\t-0.500000\t-0.300000\t0.200000\t1.000000\t3.000000\t-0.600000\r\n"
      << "3.000000\t-0.400000\t0.400000\t0.100000\t-2.000000\t12.000000\r\n";  // the closing line
  const std::vector<KeyFigure> f = PlateKeyFigures(dir / "OUT_M.xls");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].value, -0.5);
  EXPECT_EQ(f[1].value, 0.4);
  EXPECT_EQ(f[2].value, 12);
  EXPECT_EQ(f[3].value, -0.6);

  std::ofstream(dir / "empty.xls", std::ios::binary) << "r\tw\r\n";
  for (const KeyFigure& k : PlateKeyFigures(dir / "empty.xls")) EXPECT_TRUE(std::isnan(k.value)) << k.name;
}

}  // namespace
}  // namespace quenzary::platebend
