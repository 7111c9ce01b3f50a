#include "platebend.h"

#include <gtest/gtest.h>

#include "quenzary/test_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "quenzary/entry.h"
#include "quenzary/sjis.h"

namespace quenzary::platebend {
namespace {

using namespace quenzary::test;  // fs, Slurp, FreshDir, Lines

const double kPi = 3.14159265358979;

// A steel plate of radius 100 mm and thickness 2 mm under 0.01 N/mm².
PlateParams Steel(int k, int s, double a, int N) {
  PlateParams p;
  p.k = k, p.s = s, p.E = 200000, p.nu = 0.3, p.t = 2, p.q = k == 1 ? 0.01 : 100;
  p.a = a, p.b = 100, p.N = N;
  return p;
}

// Cell texts of rows 1 to 9; `text` replaces the value of one row.
void WriteSheet(const fs::path& path, const PlateParams& p, int row = -1, const std::string& text = "") {
  std::vector<std::string> values = PlateTable().fields().Texts(p);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (PlateTable().params()[i].row == row) values[i] = text;
  std::ofstream(path, std::ios::binary) << PlateTable().Sheet(values, {});
}

std::vector<double> Fields(const std::string& line) {
  std::vector<double> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(std::strtod(field.c_str(), nullptr));
  return fields;
}

std::string RunSheet(const PlateParams& p, const std::string& name) {
  const fs::path dir = FreshDir(name);
  WriteSheet(dir / "IN_FM.txt", p);
  PlateBend plate;
  EXPECT_EQ(plate.Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()), 0);
  return Slurp(dir / "OUT_M.xls");
}

// Searches the start value, then integrates to r = b; the state holds (b, w, w', w'').
const Rk4State& SolveToRim(PlateBend& plate, const PlateParams& p) {
  plate.Start(p);
  plate.SearchStart();
  plate.ShootSlope(10 * p.N, 3, p.a, 0, plate.state().x[1], plate.state().x[2]);
  return plate.state();
}

TEST(PlateBend, HeaderIsTheShiftJisOfItsText) {
  EXPECT_EQ(SjisToUtf8(kPlateHeader.sjis), kPlateHeader.utf8);
}

// Solid plates, a tiny inner radius standing for the centre: the rim
// deflection relative to the centre against the classical solutions, and
// the edge condition at the rim.
TEST(PlateBend, SolidPlatesMatchTheClosedFormSolutions) {
  struct Case {
    int k, s, N;
    double tolerance;
    const char* what;
  } cases[] = {
      {1, 0, 100, 1e-4, "clamped, uniform pressure"},
      {1, 2, 100, 1e-4, "simply supported, uniform pressure"},
      {0, 0, 100, 1e-3, "clamped, central force"},
      {0, 2, 100, 1e-3, "simply supported, central force"},
      {0, 0, 400, 1e-4, "clamped, central force, finer"},
      {0, 2, 400, 1e-4, "simply supported, central force, finer"},
  };
  for (const Case& c : cases) {
    const PlateParams p = Steel(c.k, c.s, 100.0 / 10000, c.N);
    PlateBend plate;
    const Rk4State& rim = SolveToRim(plate, p);
    const double D = plate.rigidity(), nu = p.nu, b = p.b;
    double expected;
    if (c.k == 1)
      expected = c.s == 0 ? -p.q * std::pow(b, 4) / (64 * D) : -p.q * std::pow(b, 4) * (5 + nu) / (64 * D * (1 + nu));
    else
      expected = c.s == 0 ? -p.q * b * b / (16 * kPi * D) : -(3 + nu) * p.q * b * b / (16 * kPi * (1 + nu) * D);
    EXPECT_NEAR(rim.x[0] / expected, 1, c.tolerance) << c.what << ", N = " << c.N;
    EXPECT_NEAR(rim.t, b, 1e-9);
    const double slopeScale = std::fabs(expected) / b;
    if (c.s == 0) {
      EXPECT_LT(std::fabs(rim.x[1]), 1e-12 * slopeScale) << c.what;
    } else {
      EXPECT_LT(std::fabs(nu * rim.x[1] / rim.t + rim.x[2]), 1e-12 * slopeScale / b) << c.what;
    }
  }
}

// Annular plate under pressure, free at its inner edge and clamped at its
// outer edge, against the closed-form solution of the same equation:
//   w' = C1·r + C2/r + q·r³/(16·D) − q·a²·r·(2·ln(r/b) − 1)/(8·D)
// with ν·w'(a)/a + w''(a) = 0 and w'(b) = 0.
//
// The search perturbs the start slope alone and keeps the start curvature
// −ν·A/a of the unperturbed A, so each iteration shrinks the error of A by
// ρ = ν·(b² − a²)/(b² + a²); after 10 iterations A is short of the root by
// ρ^10 of itself (5e-6 for a/b = 0.1 and ν = 0.3). The test asks for that
// shortfall exactly, which also pins the search down as it is written.
TEST(PlateBend, AnnularPlateFreeInsideMatchesTheClosedFormSolution) {
  for (int tenths = 1; tenths <= 9; ++tenths) {
    const PlateParams p = Steel(1, 1, 10.0 * tenths, 100);
    PlateBend plate;
    plate.Start(p);
    plate.SearchStart();
    const double A = plate.startValue();

    const double D = plate.rigidity(), q = p.q, nu = p.nu, a = p.a, b = p.b;
    auto g = [&](double r) { return q * r * r * r / (16 * D) - q * a * a * r * (2 * std::log(r / b) - 1) / (8 * D); };
    auto dg = [&](double r) { return 3 * q * r * r / (16 * D) - q * a * a * (2 * std::log(r / b) + 1) / (8 * D); };
    auto G = [&](double r) { return q * std::pow(r, 4) / (64 * D) - q * a * a * (r * r * std::log(r / b) - r * r) / (8 * D); };
    // C1·b + C2/b = −g(b);  C1·(1 + ν) + C2·(ν − 1)/a² = −g'(a) − ν·g(a)/a
    const double m11 = b, m12 = 1 / b, r1 = -g(b);
    const double m21 = 1 + nu, m22 = (nu - 1) / (a * a), r2 = -dg(a) - nu * g(a) / a;
    const double det = m11 * m22 - m12 * m21;
    const double C1 = (r1 * m22 - m12 * r2) / det, C2 = (m11 * r2 - m21 * r1) / det;
    auto slope = [&](double r) { return C1 * r + C2 / r + g(r); };
    auto deflection = [&](double r) { return C1 * (r * r - a * a) / 2 + C2 * std::log(r / a) + G(r) - G(a); };

    const double rho = nu * (b * b - a * a) / (b * b + a * a);
    const double exactA = slope(a);
    EXPECT_NEAR((A - exactA) / exactA, -std::pow(rho, 10), 1e-9) << "a/b = " << tenths / 10.0;
    EXPECT_EQ(plate.state().x[2], -nu * A / a) << "the profile starts moment-free";

    // The profile at the lines of the sheet; the search's shortfall bounds the error.
    const double scale = std::fabs(deflection(b));
    for (int j = 1; j <= 10; ++j) {
      const int steps = 10 * p.N * j / 10;
      plate.ShootSlope(steps, 3, a, 0, A, -nu * A / a);
      const double r = plate.state().t;
      EXPECT_NEAR(plate.state().x[0], deflection(r), (2 * std::pow(rho, 10) + 1e-9) * scale)
          << "a/b = " << tenths / 10.0 << ", r = " << r;
    }
    // What the fixed iteration count leaves over: the slope at b, which is
    // the shortfall of A times dw'(b)/dA along the moment-free start states,
    // b/(2a) + a/(2b) − ν·(b/2 − a²/(2b))/a.
    const double leftover = plate.state().x[1];
    const double dFdA = b / (2 * a) + a / (2 * b) - nu * (b / 2 - a * a / (2 * b)) / a;
    EXPECT_NEAR(leftover, dFdA * (A - exactA), 1e-9 * std::fabs(exactA)) << "a/b = " << tenths / 10.0;
  }
}

// The layout of the sheet for each case: header, N lines from r = a in
// steps of (b − a)/N with seven fields, a closing line at r = b with six.
TEST(PlateBend, SheetHoldsNLinesAndASixFieldClosingLine) {
  struct Case {
    int k, s, N;
    double a;
  } cases[] = {{1, 0, 1, 0.01}, {1, 1, 1, 30}, {1, 2, 5, 0.01}, {0, 0, 20, 0.01}, {0, 1, 3, 30}, {0, 2, 1, 0.01}};
  for (const Case& c : cases) {
    PlateParams p = Steel(c.k, c.s, c.a, c.N);
    p.t = 10, p.q *= 1000;  // values well above the six printed decimals
    const std::vector<std::string> lines = Lines(RunSheet(p, "layout"));
    ASSERT_EQ(lines.size(), std::size_t(c.N) + 2) << "k=" << c.k << " s=" << c.s << " N=" << c.N;
    EXPECT_EQ(lines[0] + "\n", kPlateHeader.sjis);
    for (int j = 0; j < c.N; ++j) {
      const std::vector<double> f = Fields(lines[1 + j]);
      ASSERT_EQ(f.size(), 7u) << lines[1 + j];
      EXPECT_NEAR(f[0], c.a + j * (p.b - c.a) / c.N, 1e-6);
      EXPECT_NEAR(f[6], f[2] * p.t * 0.5, 4e-6) << "pitch error is half the thickness times the slope";
    }
    const std::vector<double> first = Fields(lines[1]);
    EXPECT_EQ(first[1], 0.0) << "deflections are measured from the inner edge";
    if (c.s == 1) {
      EXPECT_NE(first[2], 0.0);
      EXPECT_EQ(first[4], 0.0) << "moment-free inner edge: " << lines[1];
    } else {
      EXPECT_EQ(first[2], 0.0) << "zero slope at the inner edge";
    }
    const std::vector<double> last = Fields(lines.back());
    ASSERT_EQ(last.size(), 6u) << lines.back();
    EXPECT_EQ(last[0], p.b);
    if (c.s == 2) {
      EXPECT_EQ(std::fabs(last[4]), 0.0) << "moment-free rim: " << lines.back();
    } else {
      EXPECT_EQ(std::fabs(last[2]), 0.0) << "clamped rim: " << lines.back();
    }
  }
}

TEST(PlateBend, LoadKindsOtherThanOneAreAConcentratedForce) {
  PlateParams p = Steel(0, 2, 0.01, 10);
  const std::string force = RunSheet(p, "force");
  for (int k : {2, -1}) {
    p.k = k;
    EXPECT_EQ(RunSheet(p, "force"), force) << "k = " << k;
  }
  p.k = 1;
  EXPECT_NE(RunSheet(p, "force"), force);
}

TEST(PlateBend, TwoRunsWriteIdenticalSheets) {
  for (int s : {0, 1, 2}) {
    const fs::path dir = FreshDir("twice");
    WriteSheet(dir / "IN_FM.txt", Steel(1, s, 20, 10));
    PlateBend plate;
    ASSERT_EQ(plate.Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()), 0);
    const std::string first = Slurp(dir / "OUT_M.xls");
    ASSERT_EQ(plate.Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()), 0);
    EXPECT_EQ(Slurp(dir / "OUT_M.xls"), first) << "s = " << s;
  }
}

// What cannot be computed soundly is refused before any sheet is written,
// and a stale sheet of an earlier run is removed.
TEST(PlateBend, RefusedSheetsLeaveNoResultSheet) {
  struct Case {
    int row;
    std::string text;
  } cases[] = {{2, "3"}, {2, "-1"}, {7, "0"}, {7, "-5"}, {7, "nan"}, {9, "0"}, {9, "-2"}, {9, "300000000"},
               {8, "0.01"}, {8, "inf"}};
  for (const Case& c : cases) {
    const fs::path dir = FreshDir("refused");
    WriteSheet(dir / "IN_FM.txt", Steel(1, 0, 0.01, 10), c.row, c.text);
    std::ofstream(dir / "OUT_M.xls") << "stale\n";
    const std::vector<SheetProblem> problems =
        PlateTable().Check(ReadSheet((dir / "IN_FM.txt").string(), kPlateSheet));
    ASSERT_EQ(problems.size(), 1u) << "row " << c.row << " = " << c.text;
    EXPECT_TRUE(problems[0].refuses);
    EXPECT_EQ(problems[0].row, c.row);
    const int status = RunEntry({(dir / "OUT_M.xls").string()}, [&] {
      return PlateBend().Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string());
    });
    EXPECT_NE(status, 0) << "row " << c.row << " = " << c.text;
    EXPECT_FALSE(fs::exists(dir / "OUT_M.xls"));
  }
}

TEST(PlateBend, InwardIntegrationIsComputedWithAWarning) {
  const fs::path dir = FreshDir("inward");
  PlateParams p = Steel(1, 1, 100, 4);
  p.b = 40;
  WriteSheet(dir / "IN_FM.txt", p);
  const std::vector<SheetProblem> problems = PlateTable().Check(ReadSheet((dir / "IN_FM.txt").string(), kPlateSheet));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_FALSE(problems[0].refuses);
  EXPECT_EQ(CellAddress(problems[0].row, problems[0].column), "C9");
  PlateBend plate;
  ASSERT_EQ(plate.Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()), 0);
  const std::vector<std::string> lines = Lines(Slurp(dir / "OUT_M.xls"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(Fields(lines[2])[0], 85);
  EXPECT_EQ(Fields(lines.back())[0], 40);
  EXPECT_TRUE(std::isfinite(Fields(lines.back())[1]));
}

}  // namespace
}  // namespace quenzary::platebend
