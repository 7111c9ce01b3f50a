#include "proximity.h"

#include <gtest/gtest.h>

#include "quenzary/test_support.h"
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "quenzary/entry.h"

namespace quenzary::proximity {
namespace {

namespace fs = std::filesystem;
using quenzary::test::Slurp;
using quenzary::test::FreshDir;

// ---------------------------------------------------------------------------
// Fresnel integrals evaluated without the tables: the power series in long
// double up to w = 4, the asymptotic expansion (cut at its smallest term)
// beyond.

constexpr long double kPi = 3.141592653589793238462643383279502884L;

void SeriesFresnel(long double w, long double& C, long double& S) {
  // C = Σ (−1)^m x^{2m}/(2m)! · w/(4m+1), S = Σ (−1)^m x^{2m+1}/(2m+1)! · w/(4m+3), x = πw²/2.
  const long double x = kPi * w * w / 2;
  long double term = 1;  // x^n / n!
  C = S = 0;
  for (int n = 0; n < 400; ++n) {
    const long double sign = (n / 2) % 2 == 0 ? 1 : -1;
    const long double value = sign * term * w / (2 * n + 1);
    if (n % 2 == 0)
      C += value;
    else
      S += value;
    term *= x / (n + 1);
    if (n > x && term < 1e-25L) break;
  }
}

void AsymptoticFresnel(long double w, long double& C, long double& S) {
  // C = 1/2 + f·sin(πw²/2) − g·cos(πw²/2), S = 1/2 − f·cos(πw²/2) − g·sin(πw²/2),
  // f, g = (1/(πw))·Σ (−1)^m (2n−1)!!/(πw²)^n over even n, odd n.
  const long double z = kPi * w * w;
  long double f = 0, g = 0, term = 1;  // (2n−1)!!/z^n
  for (int n = 0; n < 200; ++n) {
    const long double sign = (n / 2) % 2 == 0 ? 1 : -1;
    if (n % 2 == 0)
      f += sign * term;
    else
      g += sign * term;
    const long double next = term * (2 * n + 1) / z;
    if (next >= term || next < 1e-25L) break;  // the expansion diverges past its smallest term
    term = next;
  }
  f /= kPi * w;
  g /= kPi * w;
  const long double phase = kPi * w * w / 2;
  C = 0.5L + f * sinl(phase) - g * cosl(phase);
  S = 0.5L - f * cosl(phase) - g * sinl(phase);
}

void ReferenceFresnel(double w, double& C, double& S) {
  long double c, s;
  const long double a = std::fabs(w);
  if (a <= 4)
    SeriesFresnel(a, c, s);
  else
    AsymptoticFresnel(a, c, s);
  C = static_cast<double>(w < 0 ? -c : c);
  S = static_cast<double>(w < 0 ? -s : s);
}

// ---------------------------------------------------------------------------

std::unique_ptr<ProximityImage> NewImage() { return std::make_unique<ProximityImage>(); }

std::unique_ptr<ProximityImage> Tables() {
  auto image = NewImage();
  image->BuildFresnelTables();
  return image;
}

// i-line light through a 20 µm gap (lengths in µm).
ProximityParams Window(double xs, double xe, int nx, double ys, double ye, int ny, double theta = 0.026) {
  ProximityParams p;
  p.lambda = 0.365, p.z = 20, p.theta = theta;
  p.xs = xs, p.xe = xe, p.nx = nx;
  p.ys = ys, p.ye = ye, p.ny = ny;
  return p;
}

std::unique_ptr<ProximityImage> Computed(ProximityParams p, const std::vector<ApertureRect>& openings,
                                         FieldRoutine routine) {
  p.M = static_cast<int>(openings.size());
  auto image = NewImage();
  image->Load(p, openings);
  image->ComputeIntensity(routine);
  return image;
}

void WriteSheet(const fs::path& path, const ProximityParams& p, const std::vector<ApertureRect>& openings) {
  std::vector<std::vector<std::string>> records;
  for (const ApertureRect& o : openings) {
    records.push_back({"-"});
    for (double v : {o.tRe, o.tIm, o.xi1, o.xi2, o.eta1, o.eta2}) records.back().push_back(CellText(v, CellKind::kReal));
  }
  test::WriteSheet(path, ProximityTable(), p, {records});
}

// The lines of a result sheet, each split at its tabs (the trailing tab of
// every line leaves an empty last field).
std::vector<std::vector<std::string>> Fields(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    std::vector<std::string> fields;
    std::string line = text.substr(start, end - start);
    std::size_t from = 0, tab;
    while ((tab = line.find('\t', from)) != std::string::npos) {
      fields.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    fields.push_back(line.substr(from));
    lines.push_back(fields);
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

// An opening reaching 1000 µm beyond the window on every side: at a κ of
// about 0.52/µm every argument lies far beyond 20.
const ApertureRect kWideOpen{1, 0, -1000, 1000, -1000, 1000};

// ---------------------------------------------------------------------------

TEST(FresnelTables, AgreeWithTheIntegralsWithinTheBoundOfTheirSteps) {
  // The reference itself: series and expansion meet at w = 4.
  long double c1, s1, c2, s2;
  SeriesFresnel(4, c1, s1);
  AsymptoticFresnel(4, c2, s2);
  ASSERT_NEAR(double(c1), double(c2), 1e-8);
  ASSERT_NEAR(double(s1), double(s2), 1e-8);

  auto image = Tables();
  // Simpson with half step h = 0.01 errs by about (h⁴/180)·|f'''(w)|, where for
  // the integrands f = cos(πt²/2), sin(πt²/2): |f'''| ≤ 3π²w + π³w³. Linear
  // interpolation over the step 0.02 adds at most (0.02²/8)·max|C''|, and
  // |C''| = |S''| ≤ πw.
  const double pi = 3.14159265358979;
  auto simpson = [pi](double w) {
    w += 0.02;
    return 2 * 1e-8 / 180 * (3 * pi * pi * w + pi * pi * pi * w * w * w) + 1e-12;
  };
  auto interpolation = [pi](double w) { return 0.02 * 0.02 / 8 * pi * (w + 0.02); };
  for (int k = 0; k < 1000; ++k) {
    const double node = 0.02 * k;
    double C, S;
    ReferenceFresnel(node, C, S);
    EXPECT_NEAR(image->FresnelCosDiff(0, node), C, simpson(node)) << "node " << k;
    EXPECT_NEAR(image->FresnelSinDiff(0, node), S, simpson(node)) << "node " << k;
    for (double f : {0.25, 0.5, 0.8}) {
      const double w = node + 0.02 * f;
      ReferenceFresnel(w, C, S);
      const double bound = simpson(w) + interpolation(w);
      EXPECT_NEAR(image->FresnelCosDiff(0, w), C, bound) << "w = " << w;
      EXPECT_NEAR(image->FresnelSinDiff(0, w), S, bound) << "w = " << w;
      // Odd in the argument, and a difference of two lookups.
      EXPECT_EQ(image->FresnelCosDiff(-w, 0), image->FresnelCosDiff(0, w));
      EXPECT_EQ(image->FresnelSinDiff(-w, w), 2 * image->FresnelSinDiff(0, w));
    }
  }
  // Beyond 20 the tables give the limit, which the integrals approach as 1/(πw).
  for (double w : {20.0, 20.01, 23.7, 31.0, 1e3}) {
    double C, S;
    ReferenceFresnel(w, C, S);
    EXPECT_EQ(image->FresnelCosDiff(0, w), 0.5);
    EXPECT_LE(std::fabs(0.5 - C), 1 / (3.14159265358979 * w));
    EXPECT_LE(std::fabs(0.5 - S), 1 / (3.14159265358979 * w));
  }
}

TEST(FresnelTables, PanelAndFractionAreThoseOfModf) {
  // Panel edges and their neighbours, the smallest arguments, the last
  // panel, and arguments spread over every binade of the table.
  std::vector<double> arguments = {0.0, 4.9e-324, 1e-300, 0.5, 1.0, 2.0, 999.0, 999.5, 1000.0 - 1e-13};
  for (double r : {1.0, 2.0, 3.0, 7.0, 64.0, 100.0, 511.0, 512.0, 999.0}) {
    arguments.push_back(std::nextafter(r, 0.0));
    arguments.push_back(std::nextafter(r, 1e3));
  }
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    arguments.push_back(std::ldexp(static_cast<double>(state >> 11), -53) * std::ldexp(1.0, i % 11 - 1));
  }
  for (double r : arguments) {
    if (!(r < 1000)) continue;
    double whole;
    const double expected = std::modf(r, &whole);
    int k = -1;
    const double f = TablePanel(r, k);
    ASSERT_EQ(k, static_cast<int>(whole)) << r;
    ASSERT_EQ(std::memcmp(&f, &expected, sizeof f), 0) << r << ": " << f << " against " << expected;
  }
}

TEST(FresnelTables, LookupAtZeroAtTwentyAndBeyond) {
  auto image = Tables();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double p, q, cos, sin;
  } exact[] = {
      {0, 0, 0, 0},        {-0.0, 0, 0, 0},     {0, 20, 0.5, 0.5},     {-20, 0, 0.5, 0.5},
      {-20, 20, 1, 1},     {0, 1e300, 0.5, 0.5}, {-inf, inf, 1, 1},    {25, -1e9, -1, -1},
      {3.7, 3.7, 0, 0},
  };
  for (const auto& c : exact) {
    EXPECT_EQ(image->FresnelCosDiff(c.p, c.q), c.cos) << c.p << " to " << c.q;
    EXPECT_EQ(image->FresnelSinDiff(c.p, c.q), c.sin) << c.p << " to " << c.q;
  }
  // Just below 20 the sine integral still lies about 1/(20π) below one half;
  // the cosine integral within a ten-thousandth.
  const double below = 19.999999;
  EXPECT_NEAR(image->FresnelSinDiff(0, below), 0.5 - 1 / (20 * 3.14159265358979), 1e-3);
  EXPECT_NEAR(image->FresnelCosDiff(0, below), 0.5, 1e-4);
  EXPECT_TRUE(std::isnan(image->FresnelCosDiff(0, std::nan(""))));
}

TEST(ProximityImage, OpeningFarLargerThanTheWindowPassesEverything) {
  for (FieldRoutine routine : {FieldRoutine::kSeparable, FieldRoutine::kLiteral}) {
    auto image = Computed(Window(-5, 5, 4, -3, 3, 3, 0.05), {kWideOpen}, routine);
    for (int ix = 0; ix <= 4; ++ix)
      for (int iy = 0; iy <= 3; ++iy) {
        EXPECT_EQ(image->intensity()[ix][iy], 1.0) << ix << "," << iy;
        EXPECT_EQ(image->fieldRe()[ix][iy], 1.0);
        EXPECT_EQ(image->fieldIm()[ix][iy], 0.0);
      }
  }
}

TEST(ProximityImage, StraightEdgeFollowsTheFresnelIntegrals) {
  // Open for x < 0, without limit along y. At the edge itself the field is
  // one half. With θ > 0 every direction shifts the edge by cos φ·θ·z.
  const ApertureRect edge{1, 0, -1e6, 0, -1e6, 1e6};
  for (double theta : {0.0, 0.05}) {
    ProximityParams p = Window(-3, 3, 12, -1, 1, 2, theta);
    auto image = Computed(p, {edge}, FieldRoutine::kSeparable);
    if (theta == 0) {
      EXPECT_EQ(image->intensity()[6][1], 0.25) << "x = 0 lies on the edge";
    }
    const double kappa = std::sqrt(2 / (p.z * p.lambda));
    for (int ix = 0; ix <= 12; ++ix) {
      const double x = -3 + 0.5 * ix;
      double expected = 0, bound = 0;
      for (int k = 0; k < 17; ++k) {
        const double u = (0 - x - std::cos(k * 0.5235987755982983) * theta * p.z) * kappa;
        double C, S;
        ReferenceFresnel(u, C, S);
        expected += 0.5 * ((0.5 + C) * (0.5 + C) + (0.5 + S) * (0.5 + S)) / 17;
        // |dI| ≤ |0.5 + C|·|dC| + |0.5 + S|·|dS| with the lookup bound of the previous test.
        bound += 2 * 1.5 * (0.02 * 0.02 / 8 * 3.14159265358979 * (std::fabs(u) + 0.02) + 1e-9) / 17;
      }
      for (int iy = 0; iy <= 2; ++iy) EXPECT_NEAR(image->intensity()[ix][iy], expected, bound) << "x = " << x;
    }
  }
}

TEST(ProximityImage, WithoutTiltTheSeventeenDirectionsGiveTheCoherentPattern) {
  const std::vector<ApertureRect> openings = {{0.8, 0.3, -4, -1, -2, 3}, {-0.5, 1, 0.5, 3.5, -3, 0}};
  ProximityParams p = Window(-6, 6, 24, -5, 5, 10, 0);
  auto image = Computed(p, openings, FieldRoutine::kSeparable);
  auto coherent = Computed(p, openings, FieldRoutine::kSeparable);
  coherent->ComputeSourceField(0, 0);
  for (int ix = 0; ix <= 24; ++ix)
    for (int iy = 0; iy <= 10; ++iy) {
      const double re = coherent->fieldRe()[ix][iy], im = coherent->fieldIm()[ix][iy];
      EXPECT_NEAR(image->intensity()[ix][iy], re * re + im * im, 1e-15) << ix << "," << iy;
    }
}

TEST(ProximityImage, SeparableSumAgreesWithTheLiteralOne) {
  const struct {
    const char* name;
    ProximityParams p;
    std::vector<ApertureRect> openings;
  } cases[] = {
      {"single point", Window(0.3, 0.3, 1, -0.2, -0.2, 1), {{1, 0, -1, 1, -1, 1}}},
      {"overlapping complex openings, reversed edges",
       Window(-8, 6, 13, -4, 9, 7, 0.04),
       {{0.7, -0.4, -3, 2, -1, 4}, {-0.2, 0.9, -1, 5, 2, 6}, {0.5, 0.5, 4, -2, 3, -3}, {1, 0, -20, -6, -8, 8}}},
      {"tall window, odd row count", Window(-2, 2, 3, -10, 10, 40, 0.1), {{0.3, 0.2, -1, 1, -9, 9}, {1, -1, 0, 3, -2, 2}}},
      {"largest window", Window(-24, 24, 140, -24, 24, 140, 0.026),
       {{1, 0, -6, -2, -10, 10}, {0.6, 0.8, 2, 6, -10, 10}, {-1, 0, -1, 1, -1, 1}}},
  };
  for (const auto& c : cases) {
    auto fast = Computed(c.p, c.openings, FieldRoutine::kSeparable);
    auto literal = Computed(c.p, c.openings, FieldRoutine::kLiteral);
    double worst = 0;
    for (int ix = 0; ix <= c.p.nx; ++ix)
      for (int iy = 0; iy <= c.p.ny; ++iy) {
        worst = std::fmax(worst, std::fabs(fast->intensity()[ix][iy] - literal->intensity()[ix][iy]));
        worst = std::fmax(worst, std::fabs(fast->fieldRe()[ix][iy] - literal->fieldRe()[ix][iy]));
        worst = std::fmax(worst, std::fabs(fast->fieldIm()[ix][iy] - literal->fieldIm()[ix][iy]));
      }
    EXPECT_LE(worst, 1e-12) << c.name;
  }
}

TEST(ProximityRun, WithoutOpeningsTheSheetHoldsLabelsAndZeros) {
  const fs::path dir = FreshDir("empty");
  const std::string sheet = (dir / "IN_FM.txt").string(), result = (dir / "OUT_M.xls").string();
  auto image = NewImage();
  ProximityParams p = Window(-1, 1, 2, -0.5, 0.5, 1);
  p.M = 1;
  WriteSheet(sheet, p, {kWideOpen});
  ASSERT_EQ(image->Run(sheet, result), 0);
  EXPECT_EQ(Fields(Slurp(result))[1][1], "1.000000");
  for (int M : {0, -3}) {
    // The opening row stays on the sheet and in the table but is not read.
    p.M = M;
    WriteSheet(sheet, p, {kWideOpen});
    ASSERT_EQ(image->Run(sheet, result), 0);
    EXPECT_EQ(Slurp(result),
              "\t-1.000000\t0.000000\t1.000000\t\r\n"
              "-0.500000\t0.000000\t0.000000\t0.000000\t\r\n"
              "0.500000\t0.000000\t0.000000\t0.000000\t\r\n")
        << "M = " << M;
  }
}

TEST(ProximityRun, LargestWindowAndEveryOpeningRowOfTheSheet) {
  // 141 × 141 points and 688 openings, rows 13 to 700: only the last one
  // transmits, so the run must read the sheet's very last row.
  const fs::path dir = FreshDir("largest");
  ProximityParams p = Window(-24, 24, 140, -10, 10, 140);
  std::vector<ApertureRect> openings(kSheetOpenings, ApertureRect{0, 0, -1, 1, -1, 1});
  openings.back() = kWideOpen;
  p.M = kSheetOpenings;
  WriteSheet(dir / "IN_FM.txt", p, openings);
  ASSERT_TRUE(ProximityTable().Check(ReadSheet((dir / "IN_FM.txt").string(), kProximitySheet)).empty());
  auto image = NewImage();
  ASSERT_EQ(image->Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()), 0);
  const auto lines = Fields(Slurp(dir / "OUT_M.xls"));
  ASSERT_EQ(lines.size(), 142u);
  EXPECT_EQ(lines[0][1], "-24.000000");
  EXPECT_EQ(lines[0][141], "24.000000");
  EXPECT_EQ(lines[141][0], "10.000000");
  for (const auto& line : lines) {
    ASSERT_EQ(line.size(), 143u) << "corner or label, 141 values, empty field after the last tab";
    EXPECT_EQ(line.back(), "");
  }
  for (std::size_t row = 1; row < lines.size(); ++row)
    for (std::size_t column = 1; column <= 141; ++column) ASSERT_EQ(lines[row][column], "1.000000");
}

TEST(ProximityRun, RefusesWhatCannotBeComputedNamingTheCell) {
  auto with = [](auto change) {
    ProximityParams p = Window(-1, 1, 4, -1, 1, 4);
    p.M = 1;
    change(p);
    return p;
  };
  const struct {
    const char* what;
    ProximityParams p;
    const char* cell;  // "" when the run goes on
  } cases[] = {
      {"no interval along x", with([](ProximityParams& p) { p.nx = 0; }), "C7"},
      {"141 intervals along x", with([](ProximityParams& p) { p.nx = 141; }), "C7"},
      {"negative intervals along y", with([](ProximityParams& p) { p.ny = -1; }), "C10"},
      {"141 intervals along y", with([](ProximityParams& p) { p.ny = 141; }), "C10"},
      {"more openings than rows", with([](ProximityParams& p) { p.M = 689; }), "C11"},
      {"no wavelength", with([](ProximityParams& p) { p.lambda = 0; }), "C2"},
      {"negative wavelength", with([](ProximityParams& p) { p.lambda = -0.365; }), "C2"},
      {"negative gap", with([](ProximityParams& p) { p.z = -20; }), "C3"},
      {"gap so small that 2/(z·λ) overflows", with([](ProximityParams& p) { p.z = 1e-310; }), "C3"},
      {"both negative: z·λ > 0", with([](ProximityParams& p) { p.z = -20, p.lambda = -0.365; }), ""},
      {"the largest counts", with([](ProximityParams& p) { p.nx = p.ny = 140, p.M = 688; }), ""},
  };
  const fs::path dir = FreshDir("refused");
  const std::string sheet = (dir / "IN_FM.txt").string(), result = (dir / "OUT_M.xls").string();
  for (const auto& c : cases) {
    std::vector<ApertureRect> openings(c.p.M > 0 ? std::min(c.p.M, kSheetOpenings) : 0, kWideOpen);
    WriteSheet(sheet, c.p, openings);
    std::ofstream(result) << "stale\n";
    const std::vector<SheetProblem> problems = ProximityTable().Check(ReadSheet(sheet, kProximitySheet));
    std::string refusedAt;
    for (const SheetProblem& problem : problems)
      if (problem.refuses && refusedAt.empty()) refusedAt = CellAddress(problem.row, problem.column);
    EXPECT_EQ(refusedAt, c.cell) << c.what;
    auto image = NewImage();
    const int status = RunEntry({result}, [&] { return image->Run(sheet, result); });
    EXPECT_EQ(status != 0, *c.cell != '\0') << c.what;
    if (*c.cell) EXPECT_FALSE(fs::exists(result)) << c.what << ": no sheet, not even the stale one";
    else EXPECT_NE(Slurp(result), "stale\n") << c.what;
  }
}

TEST(ProximityCheck, WarnsAboutWhatIsComputedButOdd) {
  const fs::path dir = FreshDir("check");
  const std::string sheet = (dir / "IN_FM.txt").string();
  ProximityParams p = Window(-5, 5, 10, -5, 5, 10);
  p.M = 2;
  WriteSheet(sheet, p, {{1, 0, -1, 1, -1, 1}, {1, 0, 2, 1, 3, -3}});
  {
    std::ofstream out(sheet, std::ios::app | std::ios::binary);
    out << "-\t1\tglass\t0\t1\t0\t1\r\n";  // row 15: beyond M, never read
  }
  std::vector<std::string> seen;
  for (const SheetProblem& problem : ProximityTable().Check(ReadSheet(sheet, kProximitySheet))) {
    EXPECT_FALSE(problem.refuses) << problem.message;
    seen.push_back(CellAddress(problem.row, problem.column) + " " + problem.parameter);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"E14 ξ2 of opening 2", "G14 η2 of opening 2"}));

  // A label where a number belongs reads as 0, and the warning names the opening.
  std::string text = Slurp(sheet);
  text.replace(text.find("-\t1\t0\t2\t1"), 9, "-\t1\tx\t2\t1");
  std::ofstream(sheet, std::ios::binary) << text;
  const std::vector<SheetProblem> problems = ProximityTable().Check(ReadSheet(sheet, kProximitySheet));
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(CellAddress(problems[0].row, problems[0].column) + " " + problems[0].parameter, "C14 t_im of opening 2");
}

}  // namespace
}  // namespace quenzary::proximity
