#include "sweep_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "sweep_error.h"
#include "sweep_plot.h"
#include "sweep_random.h"

namespace quenzary::sweep {
namespace {

std::vector<double> All(const ValueList& v) {
  std::vector<double> values;
  for (std::int64_t k = 0; k < v.size(); ++k) values.push_back(v.at(k));
  return values;
}

TEST(ValueList, ListsRangesAndProgressions) {
  const struct {
    const char* text;
    std::vector<double> values;
    const char* canonical;
  } cases[] = {
      {"1,2,4", {1, 2, 4}, "1,2,4"},
      {" 2.50 , -1e-3 ", {2.5, -0.001}, "2.5,-0.001"},
      {"7", {7}, "7"},
      {"0:1:0.1", {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}, "0:1:0.1"},
      {"0:1:0.3", {0, 0.3, 0.6, 0.9}, "0:1:0.3"},  // 1 is not reached
      {"1:0:-0.25", {1, 0.75, 0.5, 0.25, 0}, "1:0:-0.25"},
      {"-0.6:0.6:0.2", {-0.6, -0.4, -0.2, 0, 0.2, 0.4, 0.6}, "-0.6:0.6:0.2"},
      {"3:3:1", {3}, "3:3:1"},
      {"0.1:0.7:0.2", {0.1, 0.3, 0.5, 0.7}, "0.1:0.7:0.2"},  // 0.6/0.2 is 2.9999999999999996
      {"lin(0,1,5)", {0, 0.25, 0.5, 0.75, 1}, "lin(0,1,5)"},
      {"lin(2,2,1)", {2}, "lin(2,2,1)"},
      {"lin(0.1,0.3,3)", {0.1, 0.2, 0.3}, "lin(0.1,0.3,3)"},
      {"log(1,1000,4)", {1, 10, 100, 1000}, "log(1,1000,4)"},
      {"log(0.001,0.1,3)", {0.001, 0.01, 0.1}, "log(0.001,0.1,3)"},
      {"log(-1,-100,3)", {-1, -10, -100}, "log(-1,-100,3)"},
  };
  for (const auto& c : cases) {
    const ValueList v = ValueList::Parse(c.text);
    EXPECT_EQ(All(v), c.values) << c.text;
    EXPECT_EQ(v.text(), c.canonical) << c.text;
    EXPECT_EQ(All(ValueList::Parse(v.text())), c.values) << c.text;
  }
}

TEST(ValueList, ALongRangeEndsExactlyAndEachValueIsItsOwn) {
  // Each value from its index, not by adding up steps: no drift.
  const ValueList v = ValueList::Parse("0:100:0.01");
  ASSERT_EQ(v.size(), 10001);
  // The allowance for rounding in counting the steps is never a whole step.
  for (const auto& [text, size] : {std::pair{"0:1:1e-11", 100000000001LL}, {"0:1:1e-9", 1000000001LL},
                                   {"0:0.3:0.1", 4LL}, {"0:1e11:1", 100000000001LL}})
    EXPECT_EQ(ValueList::Parse(text).size(), size) << text;
  EXPECT_EQ(v.at(10000), 100);
  EXPECT_EQ(v.at(3), 0.03);
  EXPECT_EQ(v.at(9999), 99.99);
  EXPECT_EQ(v.at(7777), 77.77);
}

TEST(ValueList, RefusesWhatIsNoList) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "is no number"},
      {"1,,2", "is no number"},
      {"1,x", "'x' is no number"},
      {"1,2,", "is no number"},
      {"nan", "is no number"},
      {"inf,1", "is no number"},
      {"0:1:0", "step of a range cannot be 0"},
      {"0:1:-0.1", "wrong sign"},
      {"1:0:0.5", "wrong sign"},
      {"0:1", "FROM:TO:STEP"},
      {"0:1:0.1:2", "FROM:TO:STEP"},
      {"0:1e300:1e-300", "far too many"},
      {"lin(0,1,0)", "at least 1"},
      {"lin(0,1,2.5)", "at least 1"},
      {"lin(0,1)", "takes 3 numbers"},
      {"lin(0,1,1)", "one value cannot reach"},
      {"log(0,1,3)", "neither 0"},
      {"log(-1,1,3)", "same sign"},
      {"sin(0,1,3)", "is no number"},
  };
  for (const auto& c : cases) {
    try {
      ValueList::Parse(c.text);
      ADD_FAILURE() << c.text << " was taken";
    } catch (const SweepError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

TEST(Distribution, DrawsAndText) {
  const struct {
    const char* text;
    const char* canonical;
    double base, u1, u2, draw;
  } cases[] = {
      {"uniform(1,3)", "uniform(1,3)", 50, 1, 0.25, 1.5},
      {"±0.5", "+-0.5", 10, 1, 0.75, 10.25},
      {"+-0.5", "+-0.5", 10, 1, 0, 9.5},
      {"normal(5,2)", "normal(5,2)", 0, 1, 0.3, 5},  // u1 = 1: no deviation
      {"normal(5,2)", "normal(5,2)", 0, std::exp(-0.5), 0, 7},  // sqrt(-2 ln u1) = 1, cos 0 = 1
  };
  for (const auto& c : cases) {
    const Distribution d = Distribution::Parse(c.text);
    EXPECT_EQ(d.text(), c.canonical);
    EXPECT_NEAR(d.Draw(c.base, c.u1, c.u2), c.draw, 1e-12) << c.text;
  }
  // ... and what would draw infinities.
  for (const char* bad : {"uniform(3,1)", "normal(0,-1)", "±-1", "gauss(0,1)", "uniform(1)", "±x",
                          "uniform(-1e308,1e308)", "normal(0,1e308)", "±1e308"})
    EXPECT_THROW(Distribution::Parse(bad), SweepError) << bad;
}

TEST(UniformAt, ReproducibleFromItsCounterAloneAndEvenlySpread) {
  EXPECT_EQ(UniformAt(42, 7, 1), UniformAt(42, 7, 1));
  std::set<double> seen;
  double sum = 0;
  int below = 0;
  const int n = 100000;
  for (int draw = 0; draw < n; ++draw) {
    const double u = UniformAt(42, static_cast<std::uint64_t>(draw), 0);
    ASSERT_GE(u, 0);
    ASSERT_LT(u, 1);
    const double open = UniformOpenAt(42, static_cast<std::uint64_t>(draw), 0);
    ASSERT_GT(open, 0);
    ASSERT_LE(open, 1);
    seen.insert(u);
    sum += u;
    below += u < 0.1;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(n));
  EXPECT_NEAR(sum / n, 0.5, 0.005);
  EXPECT_NEAR(below, n / 10, 400);
  // Other seeds and streams give other numbers.
  EXPECT_NE(UniformAt(42, 7, 1), UniformAt(43, 7, 1));
  EXPECT_NE(UniformAt(42, 7, 1), UniformAt(42, 7, 2));
  EXPECT_NE(UniformAt(42, 7, 1), UniformAt(42, 8, 1));
}

// The cells of a sweep map tile its axis: each holds its value, and each
// ends where the next begins, half way in the axis's own measure (on a
// logarithmic axis a cell drawn linearly half way overlapped its neighbour
// and coloured it).
TEST(MapCells, TileTheAxisInItsOwnMeasure) {
  const struct {
    const char* values;
    std::vector<std::pair<double, double>> edges;
  } cases[] = {
      {"0,1,3", {{-0.5, 0.5}, {0.5, 2}, {2, 4}}},
      {"log(1,100,3)", {{std::sqrt(0.1), std::sqrt(10.0)}, {std::sqrt(10.0), std::sqrt(1000.0)}, {std::sqrt(1000.0), std::sqrt(1e5)}}},
      {"2", {{1.5, 2.5}}},
      {"3,2,1", {{2.5, 3.5}, {1.5, 2.5}, {0.5, 1.5}}},
  };
  for (const auto& c : cases) {
    const ValueList v = ValueList::Parse(c.values);
    ASSERT_EQ(v.size(), static_cast<std::int64_t>(c.edges.size())) << c.values;
    for (std::int64_t k = 0; k < v.size(); ++k) {
      const auto [lo, hi] = CellEdges(v, k);
      EXPECT_NEAR(lo, c.edges[k].first, 1e-12 * std::fabs(c.edges[k].first)) << c.values << " cell " << k;
      EXPECT_NEAR(hi, c.edges[k].second, 1e-12 * std::fabs(c.edges[k].second)) << c.values << " cell " << k;
      EXPECT_TRUE(lo < v.at(k) && v.at(k) < hi) << c.values << " cell " << k;
    }
  }
}

}  // namespace
}  // namespace quenzary::sweep
