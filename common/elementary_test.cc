#include "quenzary/elementary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "elementary_cases.h"

namespace quenzary {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The bits every platform must print: the same table runs under Windows
// (elementary_bits.exe in tools/test-windows.sh).
TEST(ElementaryTest, ExactBitsOfTheTable) {
  for (const auto& c : testing::kElementaryCases) {
    const double got = testing::EvaluateElementary(c.function, c.x, c.y);
    EXPECT_TRUE(SameBits(got, c.expected)) << c.function << "(" << std::hexfloat << c.x << ", " << c.y << ") = " << got
                                           << ", expected " << c.expected;
  }
}

TEST(ElementaryTest, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    const char* function;
    double x, y, expected;  // a NaN expected: any NaN
  } cases[] = {
      {"sin", 0.0, 0, 0.0},     {"sin", -0.0, 0, -0.0},    {"sin", inf, 0, nan},      {"sin", nan, 0, nan},
      {"cos", -0.0, 0, 1.0},    {"cos", -inf, 0, nan},     {"tan", -0.0, 0, -0.0},    {"tan", inf, 0, nan},
      {"atan", -0.0, 0, -0.0},  {"atan", inf, 0, 0x1.921fb54442d18p+0},  {"atan", -inf, 0, -0x1.921fb54442d18p+0},
      {"asin", -0.0, 0, -0.0},  {"asin", 1.0000000000000002, 0, nan},    {"asin", -1, 0, -0x1.921fb54442d18p+0},
      {"acos", 1, 0, 0.0},      {"acos", -1, 0, 0x1.921fb54442d18p+1},   {"acos", -1.5, 0, nan},
      {"exp", -inf, 0, 0.0},    {"exp", inf, 0, inf},      {"exp", 710, 0, inf},      {"exp", -746, 0, 0.0},
      {"exp", -0.0, 0, 1.0},    {"log", 0.0, 0, -inf},     {"log", -0.0, 0, -inf},    {"log", -1, 0, nan},
      {"log", 1, 0, 0.0},       {"log", inf, 0, inf},      {"log10", 0.0, 0, -inf},   {"log10", -2, 0, nan},
      {"pow", nan, 0, 1.0},     {"pow", 1, nan, 1.0},      {"pow", -1, inf, 1.0},     {"pow", -2, 0.5, nan},
      {"pow", -0.0, -3, -inf},  {"pow", 0.0, -2, inf},     {"pow", -0.0, 3, -0.0},    {"pow", -inf, 3, -inf},
      {"pow", -inf, -3, -0.0},  {"pow", 0.5, inf, 0.0},    {"pow", 0.5, -inf, inf},   {"pow", -2, 3, -8.0},
      {"pow", -1, 1e300, 1.0},  {"pow", 10, 400, inf},     {"pow", -10, 401, -inf},   {"pow", 10, -400, 0.0},
      {"hypot", inf, nan, inf}, {"hypot", nan, 1, nan},    {"hypot", -3, 0, 3.0},     {"hypot", 1e308, 1e308, 0x1.92c80954c51f5p+1023},
  };
  for (const auto& c : cases) {
    const double got = testing::EvaluateElementary(c.function, c.x, c.y);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << c.function << "(" << c.x << ", " << c.y << ") = " << got;
    else
      EXPECT_TRUE(SameBits(got, c.expected)) << c.function << "(" << c.x << ", " << c.y << ") = " << std::hexfloat
                                             << got << ", expected " << c.expected;
  }
}

// A NaN prints with its sign on a result sheet ("-nan"): an invalid
// operation gives the NaN x86 hardware makes (sign set), a NaN argument
// comes back with its own sign, as from the system library before.
TEST(ElementaryTest, SignOfNaN) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  EXPECT_TRUE(std::signbit(sin(inf)));
  EXPECT_TRUE(std::signbit(asin(2.0)));
  EXPECT_TRUE(std::signbit(log(-1.0)));
  EXPECT_TRUE(std::signbit(pow(-2.0, 0.5)));
  EXPECT_FALSE(std::signbit(cos(nan)));
  EXPECT_TRUE(std::signbit(cos(-nan)));
  EXPECT_TRUE(std::signbit(exp(-nan)));
}

// One reduction for both: sincos returns exactly what sin and cos return,
// across the reduction paths (small, moderate, moderate near a multiple of
// π/2, huge).
TEST(ElementaryTest, SinCosIsSinAndCos) {
  for (const double x : {0.3, -2.0, 1e5, 0x1.921fb54442d18p+3, 0x1.921fb54442d18p+19, 1e6, 1e18, -1e300}) {
    double s, c;
    sincos(x, &s, &c);
    EXPECT_TRUE(SameBits(s, sin(x))) << x;
    EXPECT_TRUE(SameBits(c, cos(x))) << x;
  }
}

}  // namespace
}  // namespace quenzary
