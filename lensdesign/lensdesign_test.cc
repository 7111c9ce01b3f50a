/*
 * Exercises the lens module both through whole runs and piece by piece. Sheet and RaySheet write
 * the two input files as tab-separated text, and these are either read back through ReadSheet and
 * ReadLensSheet or passed to LensDesign::Run in modes 1 to 3. Other tests build a LensSystem in
 * code and trace single rays. Those traces are checked against an independent vector form of
 * Snell's law and of reflection, and the spot and merit sheets are compared line by line. A
 * replaced global operator new counts every allocation, which lets tests show that traces,
 * Gauss-Newton steps and repeated analyses allocate nothing.
 */
#include "lensdesign.h"

#include <gtest/gtest.h>

#include "quenzary/test_support.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <sstream>

#include "quenzary/entry.h"
#include "quenzary/sjis.h"

// Counts every allocation of the process, so that a test can show that a
// trace allocates nothing.
namespace {
// Atomic, so allocations on any thread are counted exactly. Only operator new increments it;
// deletes never touch it.
std::atomic<long> allocations{0};
}
// The replacements pair malloc with free; GCC cannot see that new and
// delete are both replaced here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // Counted before the request, so a failed allocation is counted too.
  ++allocations;
  // A zero-byte request still asks malloc for one byte, so a non-null pointer comes back. A
  // failure throws bad_alloc, as operator new must.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both the plain and the sized delete hand the pointer back to free, matching the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quenzary::lens {
namespace {

using namespace quenzary::test;  // fs, Slurp, FreshDir, Lines
using quenzary::test::Fields;  // not the parameter table's

// A parameter sheet as a user's spreadsheet saves it.
struct Surface {
  // Written as the columns 1/R, D, dX and dY of a surface row: curvature, spacing to the next
  // surface and decentre.
  double c = 0, d = 0, dx = 0, dy = 0;
  std::string kind;
  std::string pickup;
  // One index per wavelength, written as columns n1, n2 and so on, starting in column H.
  std::vector<double> index;
};

// The eight settings are written in this order: fan mode, grid steps, height radius, angle radius,
// then U, V, X, Y of the central ray.
struct Sheet {
  int fanMode = 1, gridSteps = 1;
  double heightRadius = 1, angleRadius = 0.01;
  double U = 0, V = 0, X = 0, Y = 0;
  // When empty, n is written as surfaces.size() - 1, the number of the last (image) surface, and m
  // as `wavelengths`. Setting either one to text lets a test feed invalid or out-of-range counts.
  std::string n, m;  // empty: from the surfaces
  std::vector<Surface> surfaces;
  int wavelengths = 1;

  void Write(const fs::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "lens\r\n\r\n";
    // Each setting row is "s", "-", value, so the value sits in column C. After the title and an
    // empty row, the fan mode lands in C3.
    const double settings[] = {double(fanMode), double(gridSteps), heightRadius, angleRadius, U, V, X, Y};
    // %.17g prints enough digits for a double to read back to the same value.
    for (double v : settings) out << "s\t-\t" << Label("%.17g", v) << "\r\n";
    out << "\r\n\r\n";
    // Two empty rows after the settings put n on row 13 and m on row 14, both in column B.
    out << "n\t" << (n.empty() ? std::to_string(surfaces.size() - 1) : n) << "\r\n";
    out << "m\t" << (m.empty() ? std::to_string(wavelengths) : m) << "\r\n";
    // The header is row 17, so surface k lands on row 18 + k. For example, the index of surface 1
    // is cell H19 and the pick-up of surface 3 is G21.
    out << "\r\n\r\nk\t1/R\tD\tdX\tdY\tkind\tpickup\tn1\r\n";
    for (std::size_t k = 0; k < surfaces.size(); ++k) {
      const Surface& s = surfaces[k];
      out << k << "\t" << Label("%.17g\t%.17g\t%.17g\t%.17g", s.c, s.d, s.dx, s.dy) << "\t" << s.kind << "\t"
          << s.pickup;
      for (double i : s.index) out << "\t" << Label("%.17g", i);
      out << "\r\n";
    }
  }
};

// Writes the sheet into a fresh directory and parses it with the lens sheet layout. ReadLensSheet
// and CheckLensSheet can then be called without a run.
SheetGrid Grid(const Sheet& sheet, const std::string& name) {
  const fs::path dir = FreshDir(name);
  sheet.Write(dir / "IN_FM.txt");
  return ReadSheet((dir / "IN_FM.txt").string(), kLensSheet);
}

// Mode 1 needs no ray sheet, hence the empty second path. The run must return 0, and the result
// sheet's text is returned.
std::string RunSpots(const Sheet& sheet, const std::string& name) {
  const fs::path dir = FreshDir(name);
  sheet.Write(dir / "IN_FM.txt");
  LensDesign design;
  EXPECT_EQ(design.Run(1, (dir / "IN_FM.txt").string(), "", (dir / "OUT_M.xls").string()), 0);
  return Slurp(dir / "OUT_M.xls");
}

// A lens system set up in code: surfaces 0..n with vertex positions.
LensSystem System(const std::vector<Surface>& surfaces) {
  LensSystem lens;
  // The last entry is the image surface, so its index is one less than the entry count.
  lens.surfaceCount = static_cast<int>(surfaces.size()) - 1;
  lens.wavelengthCount = 1;
  for (std::size_t k = 0; k < surfaces.size(); ++k) {
    lens.curvature[k] = surfaces[k].c;
    lens.spacing[k] = surfaces[k].d;
    lens.decentreX[k] = surfaces[k].dx;
    lens.decentreY[k] = surfaces[k].dy;
    // Only wavelength 1 is filled; a surface without an index gets 1.0.
    lens.refIndex[1][k] = surfaces[k].index.empty() ? 1.0 : surfaces[k].index[0];
  }
  // Vertex positions come from the spacings and must be in place before tracing. The optimisation
  // tests repeat these two steps after they change a lens.
  ComputeVertexPositions(lens);
  SelectWavelength(lens, 1);
  return lens;
}

// The start values go into element 0, and TraceRay writes elements 1 to surfaceCount.
RayPath Trace(const LensSystem& lens, double X, double Y, double U, double V) {
  RayPath ray;
  ray.X[0] = X, ray.Y[0] = Y, ray.U[0] = U, ray.V[0] = V;
  TraceRay(lens, ray);
  return ray;
}

struct Vec {
  double x, y, z;
};
// A unit vector whose x and y parts carry the opposite sign of tan U and tan V, matching the
// trace's convention. A positive U lowers x as z grows, as X[2] = 1 - tan(0.05)·30 in the mirror
// test shows.
Vec Direction(double U, double V) {
  const double a = std::tan(U), b = std::tan(V), l = std::sqrt(1 + a * a + b * b);
  return {-a / l, -b / l, 1 / l};
}
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Snell's law in vector form: L' = mu L + (cos' - mu cos) N.
Vec Refract(Vec L, Vec N, double n1, double n2) {
  // mu is n1/n2, co is the cosine of incidence (N points along the ray) and coR is the cosine of
  // refraction. Past the critical angle the square root gets a negative argument and yields NaN.
  const double mu = n1 / n2, co = Dot(L, N), coR = std::sqrt(1 - mu * mu * (1 - co * co));
  return {mu * L.x + (coR - mu * co) * N.x, mu * L.y + (coR - mu * co) * N.y, mu * L.z + (coR - mu * co) * N.z};
}

TEST(LensDesign, TitlesAreTheShiftJisOfTheirText) {
  // Each title's stored bytes must convert to its stored UTF-8 text.
  for (const HeaderText* title : {&kPathTitle, &kSpotTitle, &kCurvatureTitle, &kSpacingTitle})
    EXPECT_EQ(SjisToUtf8(title->sjis), title->utf8);
}

// n = 150 and 25 wavelengths are read as 100 surfaces and 20 wavelengths. The sheet has 102
// surface rows, so surface 100 and wavelength 20 are still filled from it.
TEST(LensSheet, CountsAreCappedAndEverySurfaceRowIsRead) {
  Sheet sheet;
  sheet.n = "150";
  sheet.wavelengths = 25;
  for (int k = 0; k <= 101; ++k) {
    // Surface k gets curvature 0.001k and spacing 1 + k, so surface 100 holds 0.1 and 101.
    Surface s{0.001 * k, 1.0 + k, 0, 0, "F", "", {}};
    for (int w = 1; w <= 25; ++w) s.index.push_back(1 + 0.01 * w + 0.0001 * k);
    sheet.surfaces.push_back(s);
  }
  LensSystem lens;
  ReadLensSheet(Grid(sheet, "caps"), lens);
  EXPECT_EQ(lens.surfaceCount, 100);
  EXPECT_EQ(lens.wavelengthCount, 20);
  EXPECT_EQ(lens.curvature[100], 0.1);
  EXPECT_EQ(lens.spacing[100], 101);
  EXPECT_EQ(lens.refIndex[20][100], 1 + 0.01 * 20 + 0.0001 * 100);

  // The same LensSystem is read again with n derived as 3. Entries beyond surface 3 are not
  // cleared, which the last check depends on.
  sheet.n = "";
  sheet.surfaces.resize(4);
  sheet.m = "25";
  ReadLensSheet(Grid(sheet, "caps"), lens);
  EXPECT_EQ(lens.surfaceCount, 3) << "a wavelength count above the cap leaves the surface count alone";
  EXPECT_EQ(lens.wavelengthCount, 20);
  EXPECT_EQ(lens.spacing[100], 101) << "surfaces beyond n keep what the earlier call left";
}

TEST(LensSheet, VariablesAreNumberedInSurfaceOrderByTheirUpperCaseLetter) {
  Sheet sheet;
  // Surfaces 0 to 5 get kinds F, Var, P, V, v and V; surface 5 is the image surface. "Var" and the
  // first "V" become variables 0 and 1.
  for (const char* kind : {"F", "Var", "P", "V", "v", "V"}) sheet.surfaces.push_back({0, 1, 0, 0, kind, "1", {1}});
  LensSystem lens;
  ReadLensSheet(Grid(sheet, "kinds"), lens);
  EXPECT_EQ(lens.surfaceCount, 5);
  EXPECT_EQ(lens.variableCount, 2) << "lower-case v and a V on the image surface are no variables";
  EXPECT_EQ(lens.variableOf[1], 0);
  EXPECT_EQ(lens.variableOf[3], 1);
  EXPECT_STREQ(lens.kindText[1].data(), "Var");
  EXPECT_EQ(lens.pickupRef[2], 1);
}

// Each vertexZ[k] is the sum of spacings 0 to k: 10, then 15, then 17. The image surface's 1000 is
// never added.
TEST(LensSheet, VertexPositionsAccumulateTheSpacings) {
  LensSystem lens = System({{0, 10, 0, 0, "", "", {}}, {0, 5, 0, 0, "", "", {}}, {0, 2, 0, 0, "", "", {}},
                            {0, 1000, 0, 0, "", "", {}}});
  EXPECT_EQ(lens.vertexZ[0], 10);
  EXPECT_EQ(lens.vertexZ[1], 15);
  EXPECT_EQ(lens.vertexZ[2], 17);
  const RayPath ray = Trace(lens, 0, 0, 0.1, 0);
  EXPECT_EQ(ray.Z[3], 17) << "the spacing of the image surface moves no traced vertex";
}

// Each case checks three things: the hit point lies on the sphere centred at the decentre (0.5,
// -0.25) and 10 + R; it is the root nearer the vertex; and the new angles equal those from
// Refract.
TEST(RayTrace, RefractionAtADecentredSphereFollowsVectorSnell) {
  // Into glass (theta > theta') and out of it (theta < theta'), obliquely,
  // through a decentred sphere of either sign.
  struct Case {
    double c, n1, n2, X, Y, U, V;
  } cases[] = {{0.02, 1.0, 1.6, 3, -2, 0.05, -0.03},
               {-0.02, 1.0, 1.6, -4, 1, -0.02, 0.04},
               {0.02, 1.6, 1.0, 3, -2, 0.05, -0.03},
               {-0.03, 1.5, 1.2, 2, 2, 0.1, 0.1}};
  for (const Case& t : cases) {
    const LensSystem lens =
        System({{0, 10, 0, 0, "", "", {t.n1}}, {t.c, 0, 0.5, -0.25, "", "", {t.n2}}});
    const RayPath ray = Trace(lens, t.X, t.Y, t.U, t.V);
    // The point lies on the sphere, on the vertex side.
    const double R = 1 / t.c;
    const Vec centre{0.5, -0.25, 10 + R};
    const Vec P{ray.X[1], ray.Y[1], ray.Z[1]};
    const Vec d{P.x - centre.x, P.y - centre.y, P.z - centre.z};
    EXPECT_NEAR(Dot(d, d), R * R, 1e-9 * R * R);
    // The sphere is crossed twice. Only the near intersection lies less than |R| from the vertex
    // plane in z.
    EXPECT_LT(std::fabs(P.z - 10), std::fabs(R));
    // Since |d| = |R|, -d·c is a unit normal. For either sign of c it points along +z, the ray's
    // side, as Refract needs.
    const Vec N{-d.x * t.c, -d.y * t.c, -d.z * t.c};
    const Vec L = Refract(Direction(t.U, t.V), N, t.n1, t.n2);
    // Inverts Direction: U = -atan(Lx/Lz).
    EXPECT_NEAR(ray.U[1], -std::atan(L.x / L.z), 1e-13) << "c " << t.c << " n " << t.n1 << "->" << t.n2;
    EXPECT_NEAR(ray.V[1], -std::atan(L.y / L.z), 1e-13);
  }
}

// With R = 100 and n 1.0 to 1.5, the paraxial focus lies n2·R/(n2 - n1) = 300 behind the vertex at
// z = 10. A ray at height 1 has dropped to 1 - 100/300 = 2/3 by z = 110.
TEST(RayTrace, ParallelRayThroughOneSurfaceFocusesNearTwoThirdsOfItsHeight) {
  const LensSystem lens =
      System({{0, 10, 0, 0, "", "", {1.0}}, {0.01, 100, 0, 0, "", "", {1.5}}, {0, 0, 0, 0, "", "", {1.5}}});
  const RayPath ray = Trace(lens, 1, 0, 0, 0);
  // The sphere's centre is at 10 + 100 = 110, so a ray at height 1 meets it at z = 110 - sqrt(100²
  // - 1).
  EXPECT_NEAR(ray.Z[1], 110 - std::sqrt(100.0 * 100.0 - 1), 1e-12);
  const Vec N{-1 * 0.01, 0, (110 - ray.Z[1]) * 0.01};
  const Vec L = Refract({0, 0, 1}, N, 1.0, 1.5);
  EXPECT_NEAR(ray.U[1], -std::atan(L.x / L.z), 1e-15);
  EXPECT_GT(ray.U[1], 0) << "bent towards the axis";
  EXPECT_EQ(ray.V[1], 0);
  EXPECT_EQ(ray.Z[2], 110);
  EXPECT_NEAR(ray.X[2], 2.0 / 3.0, 1e-3);
  // Surface 2 is plane with index 1.5 on both sides.
  EXPECT_EQ(ray.U[2], ray.U[1]) << "equal indices at a plane leave the angle";
}

TEST(RayTrace, UndeviatedRays) {
  // Equal indices on both sides of a sphere; a ray along the normal through
  // the centre of curvature; a decentred plane behaves as a plain one.
  const LensSystem same = System({{0, 10, 0, 0, "", "", {1.3}}, {0.05, 0, 1, 2, "", "", {1.3}}});
  RayPath ray = Trace(same, 1, -1, 0.07, -0.04);
  EXPECT_NEAR(ray.U[1], 0.07, 1e-15);
  EXPECT_NEAR(ray.V[1], -0.04, 1e-15);

  // Along the axis of a decentred sphere, and obliquely through its centre
  // of curvature (2, 0, 30).
  const LensSystem sphere = System({{0, 10, 0, 0, "", "", {1.0}}, {0.05, 0, 2, 0, "", "", {1.7}}});
  ray = Trace(sphere, 2, 0, 0, 0);
  EXPECT_EQ(ray.U[1], 0);
  EXPECT_EQ(ray.X[1], 2);
  // From (0, 0, 0), x = -tan(U)·z = 2z/30 reaches 2 at z = 30, so the ray passes through the
  // centre of curvature and meets the sphere along its normal.
  const double U = std::atan(-2.0 / 30.0);
  ray = Trace(sphere, 0, 0, U, 0);
  EXPECT_NEAR(ray.U[1], U, 1e-7);  // the angle of incidence is an arccos near 1
  EXPECT_EQ(ray.V[1], 0);

  // The decentre of a plane must change nothing; whole arrays are compared.
  const LensSystem plain = System({{0, 10, 0, 0, "", "", {1.0}}, {0, 5, 0, 0, "", "", {1.5}}});
  const LensSystem decentred = System({{0, 10, 0, 0, "", "", {1.0}}, {0, 5, 3, -4, "", "", {1.5}}});
  const RayPath a = Trace(plain, 1, 2, 0.1, 0.2), b = Trace(decentred, 1, 2, 0.1, 0.2);
  EXPECT_EQ(a.Z, b.Z);
  EXPECT_EQ(a.X, b.X);
  EXPECT_EQ(a.U, b.U);
  EXPECT_EQ(a.V, b.V);
}

TEST(RayTrace, PlaneMirrorKeepsTheAnglesInTheUnfoldedCoordinates) {
  // An index of -1 behind surface 1 marks a mirror. The trace continues in unfolded coordinates,
  // so the reflected ray is the incoming straight line carried on to z = 30.
  const LensSystem lens =
      System({{0, 10, 0, 0, "", "", {1.0}}, {0, 20, 0, 0, "", "", {-1.0}}, {0, 0, 0, 0, "", "", {1.0}}});
  const RayPath ray = Trace(lens, 1, 2, 0.05, -0.02);
  EXPECT_EQ(ray.Z[1], 10);
  EXPECT_NEAR(ray.U[1], 0.05, 1e-13);  // the chord construction rounds
  EXPECT_NEAR(ray.V[1], -0.02, 1e-13);
  EXPECT_NEAR(ray.X[2], 1 - std::tan(0.05) * 30, 1e-12) << "the same straight line, unfolded";
}

TEST(RayTrace, ConcaveMirrorFocusesHalfTheRadiusBehindIt) {
  // c = -0.01 puts the centre at 10 - 100 = -90. A concave mirror focuses at |R|/2 = 50 from its
  // vertex, which is where the image plane lies.
  const LensSystem lens =
      System({{0, 10, 0, 0, "", "", {1.0}}, {-0.01, 50, 0, 0, "", "", {-1.0}}, {0, 0, 0, 0, "", "", {1.0}}});
  const RayPath ray = Trace(lens, 1, 0, 0, 0);
  // Worked example: z is the real hit point on the sphere, slightly in front of the vertex at 10,
  // and the trace reports it mirrored as 20 - z.
  const double z = -90 + std::sqrt(100.0 * 100.0 - 1);  // the point on the sphere centred at z = -90
  EXPECT_NEAR(ray.Z[1], 20 - z, 1e-12) << "mirrored at the vertex plane z = 10";
  EXPECT_NEAR(ray.Z[1], 110 - std::sqrt(100.0 * 100.0 - 1), 1e-12);
  // Reflected direction R = L - 2 (L.N) N, seen in the mirrored system.
  const Vec N{(0 - 1) * -0.01, 0, (-90 - z) * -0.01};
  // L = (0, 0, 1), so L·N = N.z, and R = L - 2N.z·N.
  const Vec R{-2 * N.z * N.x, 0, 1 - 2 * N.z * N.z};
  // The reflected ray runs towards -z; negating R.z gives its angle in the unfolded system.
  EXPECT_NEAR(ray.U[1], -std::atan(R.x / -R.z), 1e-13);
  EXPECT_NEAR(ray.U[1], 0.02, 1e-4);
  // Where the ray meets the axis: Z[1] plus X[1]/tan U[1]. Spherical aberration allows 0.05 around
  // 10 + 50.
  const double crossing = ray.Z[1] + ray.X[1] / std::tan(ray.U[1]);
  EXPECT_NEAR(crossing - 10, 50, 0.05);
  // The image plane sits at 10 + 50 = 60 in unfolded z.
  EXPECT_NEAR(ray.X[2], 1 - std::tan(ray.U[1]) * (60 - ray.Z[1]), 1e-12);
  EXPECT_NEAR(ray.X[2], 0, 0.01) << "the plane 50 behind the mirror is its focus";
}

TEST(RayTrace, TheIndexBehindTheImageSurfaceDecidesItsAngles) {
  // The index behind the image surface refracts the final angles: 1.5 bends them, 1.0 leaves them
  // alone.
  for (double behind : {1.5, 1.0}) {
    const LensSystem lens = System({{0, 10, 0, 0, "", "", {1.0}}, {0, 0, 0, 0, "", "", {behind}}});
    const RayPath ray = Trace(lens, 0, 0, 0.2, 0.1);
    if (behind == 1.0) {
      EXPECT_EQ(ray.U[1], 0.2);
      EXPECT_EQ(ray.V[1], 0.1);
    } else {
      EXPECT_LT(ray.U[1], 0.2);
      const Vec L = Refract(Direction(0.2, 0.1), {0, 0, 1}, 1.0, 1.5);
      EXPECT_NEAR(ray.U[1], -std::atan(L.x / L.z), 1e-15);
    }
  }
  // A single surface means n = 0. Z is pre-filled with -1 so that any write beyond element 0 would
  // show.
  const LensSystem none = System({{0, 10, 0, 0, "", "", {1.0}}});
  RayPath ray;
  ray.Z.fill(-1);
  ray.Z[0] = 0, ray.X[0] = 1, ray.U[0] = 0.5;
  TraceRay(none, ray);
  EXPECT_EQ(ray.Z[1], -1) << "with n = 0 the path is the start ray alone";
}

TEST(RayTrace, RaysWithoutARealContinuationAreMarkedNotANumber) {
  // Surface 2 is hit by rays below a height of 10 only (radius 10), and a
  // steep ray leaving glass of index 1.5 through a plane is totally
  // reflected; an index of 0 behind a surface has no refraction either.
  struct Case {
    const char* what;
    double X, U, c2, n2;
    bool pointKnown;  // whether the point on surface 2 is real
  } cases[] = {{"miss", 12, 0, 0.1, 1.0, false},
               {"total reflection", 0, 0.9, 0, 1.0, true},
               {"index 0", 0, 0.1, 0, 0.0, true}};
  for (const Case& t : cases) {
    const LensSystem lens = System({{0, 10, 0, 0, "", "", {1.5}},
                                    {0, 10, 0, 0, "", "", {1.5}},
                                    {t.c2, 10, 0, 0, "", "", {t.n2}},
                                    {0, 0, 0, 0, "", "", {1.0}}});
    const RayPath ray = Trace(lens, t.X, 0, t.U, 0);
    // Surface 1 is plane with 1.5 on both sides, so each case still passes it normally.
    EXPECT_TRUE(std::isfinite(ray.X[1]) && std::isfinite(ray.U[1])) << t.what;
    EXPECT_EQ(std::isfinite(ray.X[2]), t.pointKnown) << t.what;
    EXPECT_EQ(std::isfinite(ray.Z[2]), t.pointKnown) << t.what;
    // The angles at surface 2 are NaN in every case, even where the point itself is real.
    EXPECT_TRUE(std::isnan(ray.U[2]) && std::isnan(ray.V[2])) << t.what;
    // Once lost, the ray stays NaN on every later surface.
    for (double v : {ray.Z[3], ray.X[3], ray.Y[3], ray.U[3], ray.V[3]}) EXPECT_TRUE(std::isnan(v)) << t.what;
    // A clear sign bit prints as "nan" through printf, not "-nan".
    EXPECT_FALSE(std::signbit(ray.X[3])) << "written as nan, not -nan";
  }
}

// Vertex positions and curvatures at which an on-axis ray's root rounds off
// the vertex, or 1/c - Z + zv off 1/c, so that the normal's z component
// comes out just above 1.
struct RoundedVertex {
  double c, zv;
};
constexpr RoundedVertex kRoundedVertices[] = {
    {0.05824, 327.764}, {0.003272, 148.727}, {-0.01394, 284.052}, {-0.05736, 452.829}};

// A plano-convex or plano-concave singlet with its front surface at one of
// them; 55 from the front surface to the image plane.
std::vector<Surface> RoundedSinglet(RoundedVertex vertex, const char* kind0 = "", const char* kind1 = "",
                                    const char* kind2 = "") {
  // The start plane carries the vertex to zv, followed by a curved front with glass 1.5 behind it
  // and a plane back 5 later. The image plane comes 50 after that. The kind letters let the
  // optimisation tests make one surface a variable.
  return {{0, vertex.zv, 0, 0, kind0, "", {1.0}},
          {vertex.c, 5, 0, 0, kind1, "", {1.5}},
          {0, 50, 0, 0, kind2, "", {1.0}},
          {0, 0, 0, 0, "", "", {1.0}}};
}

// Exact equality: a root or a normal that rounds near the axis must not push an on-axis ray off
// it.
TEST(RayTrace, AnOnAxisRayStaysOnTheAxisWhereverItsRootRounds) {
  for (const RoundedVertex& v : kRoundedVertices) {
    const RayPath ray = Trace(System(RoundedSinglet(v)), 0, 0, 0, 0);
    EXPECT_NEAR(ray.Z[1], v.zv, 1e-9);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(ray.X[k], 0) << "c " << v.c << ", surface " << k;
      EXPECT_EQ(ray.Y[k], 0) << "c " << v.c << ", surface " << k;
      EXPECT_EQ(ray.U[k], 0) << "c " << v.c << ", surface " << k;
      EXPECT_EQ(ray.V[k], 0) << "c " << v.c << ", surface " << k;
    }
  }
}

TEST(RayTrace, ARayTouchingASphereMeetsItAtGrazingIncidence) {
  // A parallel ray at a height of exactly the radius touches the sphere at
  // z = zv + 1/c; at these vertex positions the discriminant rounds below
  // 0. Into denser glass it leaves at the critical angle from the normal,
  // at equal indices it goes on, into thinner glass it is totally
  // reflected; a ray 1e-9 further out misses.
  const RoundedVertex spheres[] = {{0.25, 108.39}, {-0.125, 208.872}, {-0.03125, 60.319}};
  const struct {
    double n2, U;  // U for a positive curvature; NaN: lost
  } exits[] = {{1.5, std::acos(0.0) - std::asin(1 / 1.5)}, {1.0, 0}, {0.8, std::nan("")}};
  for (const RoundedVertex& sphere : spheres) {
    const double R = 1 / sphere.c, height = std::fabs(R), side = sphere.c > 0 ? 1 : -1;
    for (const auto& exit : exits) {
      const LensSystem lens = System({{0, sphere.zv, 0, 0, "", "", {1.0}},
                                      {sphere.c, 10, 0, 0, "", "", {exit.n2}},
                                      {0, 0, 0, 0, "", "", {exit.n2}}});
      // A height of |R| touches the sphere exactly at its equator.
      RayPath ray = Trace(lens, height, 0, 0, 0);
      EXPECT_NEAR(ray.Z[1], sphere.zv + R, 1e-9) << "c " << sphere.c << ", n " << exit.n2;
      EXPECT_EQ(ray.X[1], height);
      if (std::isnan(exit.U)) {
        EXPECT_TRUE(std::isnan(ray.U[1])) << "c " << sphere.c << ": totally reflected";
      } else {
        EXPECT_NEAR(ray.U[1], side * exit.U, 1e-12) << "c " << sphere.c << ", n " << exit.n2;
      }
      // Just outside the sphere there is no intersection, so X comes back as NaN.
      ray = Trace(lens, height + 1e-9, 0, 0, 0);
      EXPECT_TRUE(std::isnan(ray.X[1])) << "c " << sphere.c << ": a real miss";
    }
  }
}

TEST(RayTrace, RandomPrescriptionsNeverLoseARayAlongTheNormal) {
  // Values as a sheet gives them: a few decimal digits.
  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> unit(0, 1);
  auto decimal = [&](double lo, double hi) {
    // Rounding through %.6g text gives values as a sheet would hold them.
    return std::atof(Label("%.6g", lo + (hi - lo) * unit(random)).c_str());
  };
  auto curvature = [&] {  // of either sign, radii from 5 to 1000
    // |c| is log-uniform between 1e-3 and 0.2, so radii run from 5 to 1000.
    return (unit(random) < 0.5 ? -1 : 1) * std::exp(decimal(std::log(1e-3), std::log(0.2)));
  };
  for (int t = 0; t < 5000; ++t) {
    // A centred system of up to 8 surfaces, some plane, some mirrors: the
    // on-axis ray meets every surface along its normal.
    std::vector<Surface> surfaces = {{0, decimal(1, 500), 0, 0, "", "", {decimal(1, 2)}}};
    const int n = 1 + t % 8;
    for (int k = 1; k <= n; ++k) {
      // About one surface in ten is a mirror (index -1), and about one in five (next line) is
      // plane.
      const double index = unit(random) < 0.1 ? -1.0 : decimal(1, 2);
      surfaces.push_back({unit(random) < 0.2 ? 0 : curvature(), decimal(0.5, 200), 0, 0, "", "", {index}});
    }
    RayPath ray = Trace(System(surfaces), 0, 0, 0, 0);
    for (int k = 1; k <= n; ++k) {
      // For the on-axis ray, every surface point must be finite and every X, Y, U, V exactly zero.
      ASSERT_TRUE(std::isfinite(ray.Z[k])) << "system " << t << ", surface " << k;
      ASSERT_TRUE(ray.X[k] == 0 && ray.Y[k] == 0 && ray.U[k] == 0 && ray.V[k] == 0)
          << "system " << t << ", surface " << k;
    }

    // A decentred sphere, and a ray from anywhere on the start plane
    // through its centre of curvature: it passes undeviated.
    const double c = curvature(), zv = decimal(1, 500), dx = decimal(-5, 5), dy = decimal(-5, 5);
    // The centre of curvature's z: vertex zv plus 1/c.
    const double centre = zv + 1 / c;
    if (std::fabs(centre) < 10) continue;  // steeper than the trace's angles are meant for
    const double X = decimal(-10, 10), Y = decimal(-10, 10);
    // By the sign convention, x = X - tan U·z = X - (X - dx) = dx at z = centre. So each ray
    // passes through the decentred centre, meets the sphere along its normal and should keep its
    // angles.
    const double U = std::atan((X - dx) / centre), V = std::atan((Y - dy) / centre);
    const LensSystem sphere =
        System({{0, zv, 0, 0, "", "", {decimal(1, 2)}}, {c, 0, dx, dy, "", "", {decimal(1, 2)}}});
    ray = Trace(sphere, X, Y, U, V);
    ASSERT_NEAR(ray.U[1], U, 1e-7) << "system " << t << ": c " << c << ", zv " << zv;
    ASSERT_NEAR(ray.V[1], V, 1e-7) << "system " << t << ": c " << c << ", zv " << zv;
  }
}

TEST(RayTrace, TracesAndStepsAllocateNothing) {
  // A two-surface lens between plane start and image surfaces: enough to trace through real
  // refractions.
  LensSystem lens = System({{0, 10, 0, 0, "", "", {1.0}},
                            {0.02, 6, 0, 0, "", "", {1.5}},
                            {-0.02, 100, 0, 0, "", "", {1.0}},
                            {0, 0, 0, 0, "", "", {1.0}}});
  RayPath ray;
  ray.X[0] = 5;
  // The baseline is read after the lens and ray are built, so only the traces are counted.
  long before = allocations.load();
  for (int i = 0; i < 100; ++i) TraceRay(lens, ray);
  EXPECT_EQ(allocations.load(), before);

  // Created before the baseline is read, so constructing the design is not counted.
  auto design = std::make_unique<LensDesign>();
  design->lens = lens;
  // Marks surface 2 as the single variable, with spacing as the parameter and three rays.
  design->lens.kindText[1][0] = design->lens.kindText[2][0] = 'V';
  design->lens.variableOf[2] = design->lens.variableCount = 1;
  design->settings.rayCount = 3, design->settings.fdIncrement = 1e-6;
  design->BeginOptimisation(Parameter::kSpacing);
  // The start parameters are fetched before the baseline, so only GaussNewtonStep itself is
  // measured.
  const SurfaceArray params = design->StartParameters();
  before = allocations.load();
  design->GaussNewtonStep(2, params);
  EXPECT_EQ(allocations.load(), before) << "nor does a Gauss-Newton step";

  // The analyses keep their buffers: once they hold the grid, another
  // analysis, traced or from recorded rays, allocates nothing.
  design->lens.fanMode = 1, design->lens.gridSteps = 8, design->lens.heightRadius = 5;
  // The first analysis may allocate to size its buffers for the 8-step grid; the counter is read
  // only after it.
  design->Analyse({});
  before = allocations.load();
  design->Analyse({});
  // Recording 50 rays of wavelength 1 and analysing them must also reuse the existing buffers.
  design->analysis.BeginRecording(design->lens);
  for (int i = 0; i < 50; ++i) design->analysis.Record(1, ray, 3);
  design->analysis.EndRecording();
  design->Analyse({});
  EXPECT_EQ(allocations.load(), before) << "nor do the analyses";
}

// The spot line numbered `spot` of a ray equal to the central ray, whose
// image row is the last trace row of a system of n surfaces.
std::string CentralSpot(const std::vector<std::string>& lines, int n, int spot) {
  double x, u, y, v;
  EXPECT_EQ(std::sscanf(lines[2 + n].c_str(), "%*d\t%*f\t%*f\t%lf\t%lf\t%lf\t%lf", &x, &u, &y, &v), 4);
  // Rebuilt in spot-line order (U, V, X, Y) and width, to compare with a spot line that should
  // equal the central ray.
  return Label("%d\t%10.6f\t%10.6f\t%10.6f\t%10.6f", spot, u, v, x, y);
}

Sheet Singlet() {
  Sheet sheet;
  // A biconvex singlet with vertices at 10 and 15 and its image plane at 60.
  sheet.surfaces = {{0, 10, 0, 0, "", "", {1.0}},
                    {0.02, 5, 0, 0, "", "", {1.5}},
                    {-0.02, 45, 0, 0, "", "", {1.0}},
                    {0, 0, 0, 0, "", "", {1.0}}};
  return sheet;
}

TEST(SpotDiagram, SheetLayoutOfOneWavelength) {
  Sheet sheet;
  // Surface 0's curvature 0.5 only shows in the trace table's row 0; the start plane is not
  // traced.
  sheet.surfaces = {{0.5, 10, 0, 0, "", "", {1.0}}, {0, 0, 0, 0, "", "", {1.0}}};
  sheet.gridSteps = 1, sheet.heightRadius = 2, sheet.U = 0.1;
  std::string text = RunSpots(sheet, "layout");
  // The chord construction leaves a V of a few 1e-17 on some rays; C prints
  // its sign.
  for (std::size_t at; (at = text.find(" -0.000000")) != std::string::npos;) text.replace(at, 10, "  0.000000");
  // The central ray starts at X = 0 with U = 0.1 and travels 10, ending at -tan(0.1)·10.
  const double x = 0 - std::tan(0.1) * 10;
  std::string expected = "\x94g\x92\xb7" "1\x81i\x92\x86\x90S\x8c\xf5\x91\xa9\x82\xcc\x8bO\x90\xd5\x81j\r\n";
  expected += "i\t1/R(i)\tZ(i)\tX(i)\tU(i)\tY(i)\tV(i)\r\n";
  expected += "0\t0.500000\t0.000000\t0.000000\t0.100000\t0.000000\t0.000000\r\n";
  expected += Label("1\t0.000000\t10.000000\t%f\t0.100000\t0.000000\t0.000000\r\n", x);
  expected += "\r\n\x94g\x92\xb7" "1\x81i\x83X\x83|\x83" "b\x83g\x83_\x83" "C\x83" "A\x83O\x83\x89\x83\x80\x81j\r\n";
  expected += "No\tU(i)\tV(i)\tX(i)\tY(i)\r\n";
  // Grid step 1 with radius 2 gives five start offsets, ordered by x and then y. The start plane
  // and the image surface have the same index, so each spot is the central image point shifted by
  // its offset.
  const double start[5][2] = {{-2, 0}, {0, -2}, {0, 0}, {0, 2}, {2, 0}};
  for (int s = 0; s < 5; ++s)
    expected += Label("%d\t%10.6f\t%10.6f\t%10.6f\t%10.6f\r\n", s + 1, 0.1, 0.0, x + start[s][0], start[s][1]);
  // Three empty lines end the sheet.
  expected += "\r\n\r\n\r\n";
  EXPECT_EQ(text, expected);
}

TEST(SpotDiagram, GridOfMStepsTracesTheIntegerPointsOfTheDisc) {
  const struct {
    int M;
    std::size_t spots;
  } cases[] = {{0, 1}, {1, 5}, {2, 13}, {3, 29}, {5, 81}, {10, 317}, {-2, 0}};
  for (const auto& t : cases) {
    for (int fan : {1, 2}) {
      Sheet sheet = Singlet();
      sheet.gridSteps = t.M, sheet.fanMode = fan;
      const std::vector<std::string> lines = Lines(RunSpots(sheet, "grid"));
      // Trace title and header, four trace rows (n = 3), an empty line and the spot title, the
      // spot header, the spots and three closing empty lines.
      ASSERT_EQ(lines.size(), 2 + 4 + 2 + 1 + t.spots + 3) << "M = " << t.M;
      if (t.M == 0) {
        EXPECT_EQ(lines[9], CentralSpot(lines, 3, 1)) << "the central ray alone, fan mode " << fan;
      }
    }
  }
}

TEST(SpotDiagram, FanModesBeyondOneAndTwoRepeatTheCentralRay) {
  Sheet sheet = Singlet();
  sheet.fanMode = 3, sheet.gridSteps = 2, sheet.X = 1.5, sheet.U = 0.01;
  const std::vector<std::string> lines = Lines(RunSpots(sheet, "fan3"));
  for (int s = 1; s <= 13; ++s) EXPECT_EQ(lines[8 + s], CentralSpot(lines, 3, s));
}

TEST(SpotDiagram, EveryWavelengthRestartsItsNumberingAndItsCentralRay) {
  // n = 0: the spot lines show the start values of the grid rays.
  Sheet sheet;
  sheet.surfaces = {{0, 10, 0, 0, "", "", {1.0, 1.0}}};
  sheet.wavelengths = 2;
  sheet.fanMode = 2, sheet.gridSteps = 1, sheet.angleRadius = 0.25, sheet.U = 0.5, sheet.V = -0.5;
  const std::vector<std::string> lines = Lines(RunSpots(sheet, "restart"));
  // Each block has 2 + 1 trace row (n = 0) + 2 + 1 + 5 spots + 3 = 14 lines.
  ASSERT_EQ(lines.size(), 2u * (2 + 1 + 2 + 1 + 5 + 3));
  const std::size_t block = lines.size() / 2;
  for (std::size_t i = 0; i < block; ++i) {
    if (i == 0 || i == 4) continue;  // titles carry the wavelength
    EXPECT_EQ(lines[i], lines[block + i]) << i;
  }
  // With n = 0, row 0 shows the central ray's start: X 0, U 0.5, Y 0, V -0.5.
  EXPECT_EQ(lines[2], "0\t0.000000\t0.000000\t0.000000\t0.500000\t0.000000\t-0.500000");
  EXPECT_EQ(lines[block + 2], lines[2]) << "the second wavelength starts from the sheet's central ray";
  // In fan mode 2 the grid varies the angles: the first grid point (-1, 0) with an angle radius of
  // 0.25 gives U = 0.5 - 0.25 while X stays 0.
  EXPECT_EQ(lines[block + 6], "1\t  0.250000\t -0.500000\t  0.000000\t  0.000000");
  EXPECT_EQ(SjisToUtf8(lines[block]), "波長2（中心光束の軌跡）");
  EXPECT_EQ(SjisToUtf8(lines[block + 4]), "波長2（スポットダイアグラム）");
}

TEST(SpotDiagram, NoWavelengthLeavesAnEmptySheetAndLostRaysShowAsNan) {
  Sheet sheet = Singlet();
  sheet.m = "0";
  // m = 0 means no wavelength block, so the output file is empty.
  EXPECT_EQ(RunSpots(sheet, "empty"), "");

  sheet = Singlet();
  // c = -0.2 is a radius of 5, while a height radius of 10 sends the outermost rays past it.
  sheet.surfaces[2].c = -0.2;  // radius 5: the edge of a 10 wide bundle misses it
  sheet.heightRadius = 10, sheet.gridSteps = 2;
  const std::vector<std::string> lines = Lines(RunSpots(sheet, "lost"));
  // Spot 1 is the grid corner (-2, 0) at height -10; every field prints as a right-aligned nan.
  EXPECT_EQ(lines[9], "1\t       nan\t       nan\t       nan\t       nan");
  EXPECT_EQ(lines[9 + 6].find("nan"), std::string::npos) << lines[15];
}

TEST(SpotDiagram, TheCentralRayAlongTheAxisIsNeverLostToRounding) {
  // A prescription typed at random: the central ray's root on surface 1
  // rounds off the vertex; surface 2 is decentred and bends it.
  Sheet sheet;
  sheet.fanMode = 2, sheet.gridSteps = 5, sheet.heightRadius = 0.08158541952, sheet.angleRadius = 0.06273155065;
  sheet.surfaces = {{0.01324587477, 223.876516, 0, 0, "v", "0", {1}},
                    {0.009589229955, 4.516674097, 0, 0, "V", "2", {1.541096755}},
                    {-0.00393244, 355.6993957, 0.1038769672, -0.0008360518604, "F", "2", {1}},
                    {0, 10, 0, 0, "m", "1", {1}}};
  std::string text = RunSpots(sheet, "onaxis");
  std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 6),
            (std::vector<std::string>{"0\t0.013246\t0.000000\t0.000000\t0.000000\t0.000000\t0.000000",
                                      "1\t0.009589\t223.876516\t0.000000\t0.000000\t0.000000\t0.000000",
                                      "2\t-0.003932\t228.393169\t0.000000\t-0.000221\t0.000000\t0.000002",
                                      "3\t0.000000\t584.092586\t0.078621\t-0.000221\t-0.000633\t0.000002"}));
  EXPECT_EQ(text.find("nan"), std::string::npos);

  for (const RoundedVertex& v : kRoundedVertices) {
    sheet = Sheet();
    sheet.surfaces = RoundedSinglet(v);
    text = RunSpots(sheet, "onaxis");
    lines = Lines(text);
    ASSERT_GE(lines.size(), 6u);
    for (int k = 1; k <= 3; ++k) {
      // Trace row fields: i, 1/R, Z, X, U, Y, V; fields 3 to 6 must be exactly 0.
      const std::vector<double> row = Fields(lines[2 + k]);
      ASSERT_EQ(row.size(), 7u);
      EXPECT_TRUE(row[3] == 0 && row[4] == 0 && row[5] == 0 && row[6] == 0) << lines[2 + k];
    }
    EXPECT_EQ(text.find("nan"), std::string::npos) << "c " << v.c;
  }
}

TEST(LensCheck, RefusesWhatCannotBeTracedAndWarnsAboutTraps) {
  Sheet sheet = Singlet();
  // The second argument is the run mode; an unedited singlet raises no problem.
  EXPECT_TRUE(CheckLensSheet(Grid(sheet, "check"), 1).empty());

  const struct {
    const char* what;
    void (*edit)(Sheet&);
    const char* cell;
    bool refuses;
  } cases[] = {
      {"negative n", [](Sheet& s) { s.n = "-1"; }, "B13", true},
      {"n above 100", [](Sheet& s) { s.n = "101"; }, "B13", false},
      {"m above 20", [](Sheet& s) { s.m = "21"; }, "B14", false},
      {"no wavelength", [](Sheet& s) { s.m = "0"; }, "B14", false},
      {"index 0", [](Sheet& s) { s.surfaces[1].index[0] = 0; }, "H19", false},
      {"fan mode 0", [](Sheet& s) { s.fanMode = 0; }, "C3", false},
      {"text for a number", [](Sheet& s) { s.n = "three"; }, "B13", false},
  };
  for (const auto& t : cases) {
    Sheet edited = Singlet();
    t.edit(edited);
    const std::vector<SheetProblem> problems = CheckLensSheet(Grid(edited, "check"), 1);
    ASSERT_FALSE(problems.empty()) << t.what;
    // Only the first problem's cell and whether it refuses are checked.
    EXPECT_EQ(CellAddress(problems[0].row, problems[0].column), t.cell) << t.what << ": " << problems[0].message;
    EXPECT_EQ(problems[0].refuses, t.refuses) << t.what;
  }
}

TEST(LensDesignRun, ANegativeSurfaceCountIsRefusedBeforeAnySheetIsWritten) {
  const fs::path dir = FreshDir("refused");
  Sheet sheet = Singlet();
  sheet.n = "-1";
  sheet.Write(dir / "IN_FM.txt");
  // A stale output file exists beforehand, so the test can show it is gone afterwards.
  std::ofstream(dir / "OUT_M.xls") << "stale\n";
  LensDesign design;
  // Run throws RunError itself. Run through RunEntry, which is handed the output path, the error
  // becomes a nonzero status and the stale file no longer exists.
  EXPECT_THROW(design.Run(1, (dir / "IN_FM.txt").string(), "", (dir / "OUT_M.xls").string()), RunError);
  const int status = RunEntry({(dir / "OUT_M.xls").string()}, [&] {
    return design.Run(1, (dir / "IN_FM.txt").string(), "", (dir / "OUT_M.xls").string());
  });
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(dir / "OUT_M.xls"));
}

// The second input file: settings and one row per ray (X, Y, U, V,
// target X, target Y).
struct RaySheet {
  // Written as K on row 3, delta on row 4 and the ray count on row 5, all in column C.
  int iterations = 3;
  double delta = 1e-6;
  std::string rayCount;  // empty: the number of rows
  std::vector<std::array<double, 6>> rays;

  void Write(const fs::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "rays\r\n\r\n";
    out << "K\t-\t" << iterations << "\r\n";
    out << "delta\t-\t" << Label("%.17g", delta) << "\r\n";
    out << "rays\t-\t" << (rayCount.empty() ? std::to_string(rays.size()) : rayCount) << "\r\n";
    out << "\r\n\r\n\r\n\r\nj\tX\tY\tU\tV\ttx\tty\r\n";  // rays from row 10
    for (std::size_t j = 0; j < rays.size(); ++j) {
      out << j;
      for (double v : rays[j]) out << "\t" << Label("%.17g", v);
      out << "\r\n";
    }
  }
};

// Writes both sheets and runs the mode, which must return 0, then returns the merit sheet's text.
std::string RunOptimisation(int mode, const Sheet& sheet, const RaySheet& rays, const std::string& name) {
  const fs::path dir = FreshDir(name);
  sheet.Write(dir / "IN_FM.txt");
  rays.Write(dir / "IN_FM2.txt");
  LensDesign design;
  EXPECT_EQ(design.Run(mode, (dir / "IN_FM.txt").string(), (dir / "IN_FM2.txt").string(),
                       (dir / "OUT_M.xls").string()),
            0);
  return Slurp(dir / "OUT_M.xls");
}

TEST(SolveNormalEquations, EliminatesWithoutDivisionAndSolves) {
  NormalEquations eq;
  eq.N = 3;
  // Symmetric positive definite, like a normal matrix. b is built as A·x, so the exact solution is
  // known in advance.
  const double A[3][3] = {{4, 1, 2}, {1, 5, 1}, {2, 1, 6}};
  const double x[3] = {0.5, -1.25, 2};
  for (int r = 0; r < 3; ++r) {
    eq.b[r + 1] = 0;
    // The arrays are indexed from 1.
    for (int c = 0; c < 3; ++c) eq.A[r + 1][c + 1] = A[r][c], eq.b[r + 1] += A[r][c] * x[c];
  }
  SolveNormalEquations(eq);
  for (int v = 0; v < 3; ++v) EXPECT_NEAR(eq.x[v + 1], x[v], 1e-14);
  EXPECT_EQ(eq.A[2][1], 0);
  EXPECT_EQ(eq.A[3][1], 0);
  EXPECT_EQ(eq.A[3][2], 0);
  // Worked example: after pivot 4, row 2 becomes (0, 19, 2) and row 3 (0, 2, 20). Row 3 then
  // becomes 19·20 - 2·2 = 376, with no division anywhere.
  EXPECT_EQ(eq.A[3][3], (4 * 5 - 1 * 1) * (4 * 6 - 2 * 2) - (4 * 1 - 1 * 2) * (4 * 1 - 2 * 1))
      << "rows are scaled by the pivots, not divided";

  // A 1×1 system: 4x = 2 gives x = 0.5.
  eq.N = 1, eq.A[1][1] = 4, eq.b[1] = 2;
  SolveNormalEquations(eq);
  EXPECT_EQ(eq.x[1], 0.5);
}

// Plane surfaces with equal indices: every ray goes straight, so its image
// x is linear in every spacing.
Sheet Planes(const char* kind1) {
  Sheet sheet;
  // The variable is surface 1's spacing; the start-to-image path is 10 + D + 15.
  sheet.surfaces = {{0, 10, 0, 0, "", "", {1.2}},
                    {0, 30, 0, 0, kind1, "", {1.2}},
                    {0, 15, 0, 0, "", "", {1.2}},
                    {0, 0, 0, 0, "", "", {1.2}}};
  return sheet;
}

TEST(Optimisation, LinearSpacingLandsOnTheLeastSquaresValueAtTheSecondLine) {
  const double U = 0.05, t = std::tan(U);
  RaySheet rays;
  rays.iterations = 4;
  rays.delta = 0.01;
  // Each row holds X, Y, U, V, target x and target y. Every ray has the same U, so all three image
  // x values move together with D.
  rays.rays = {{0, 1, U, 0, -2.0, 1}, {1, 0, U, 0, -2.5, 0}, {-1, -1, U, 0, -2.75, -1}};
  const std::vector<std::string> lines = Lines(RunOptimisation(3, Planes("V"), rays, "linear"));
  // Two header lines and one line per iteration.
  ASSERT_EQ(lines.size(), 2u + 4u);
  EXPECT_EQ(lines[0] + "\n", kSpacingTitle.sjis);
  EXPECT_EQ(lines[1], "No\tE\tXa\tXs\tYa\tYs\tD(0)\t");
  // x_j = X_j - t (10 + D + 15): least squares D = mean(X_j - target_j) / t - 25.
  const double best = ((0 + 2.0) + (1 + 2.5) + (-1 + 2.75)) / 3 / t - 25;
  const std::vector<double> first = Fields(lines[2]);
  EXPECT_EQ(first[0], 1);
  // The last 14 characters are the D(0) column in %E format plus its tab; the first line still
  // shows the sheet's 30.
  EXPECT_EQ(lines[2].substr(lines[2].size() - 14), "3.000000E+001\t") << "the sheet's spacing first";
  for (int line = 3; line <= 5; ++line) {
    const std::vector<double> row = Fields(lines[line]);
    ASSERT_EQ(row.size(), 7u);
    EXPECT_NEAR(row[6], best, 1e-5) << line;
    // Xa is the mean x deviation, which is zero at the least-squares optimum.
    EXPECT_LT(std::fabs(row[2]), 1e-9) << "Xa vanishes at the least-squares spacing";
    EXPECT_EQ(row[4], 0) << "y is untouched";
    EXPECT_EQ(lines[line].substr(lines[line].size() - 14), lines[3].substr(lines[3].size() - 14))
        << "later lines repeat it";
  }
}

TEST(Optimisation, WithoutVariablesEveryLineRepeatsTheSheetsMerit) {
  RaySheet rays;
  rays.rays = {{1, 0, 0.01, 0, 0, 0}, {2, 1, 0, 0.02, 0, 0}};
  // Surface 1 is kind F, so there is no variable and no parameter column.
  const std::vector<std::string> lines = Lines(RunOptimisation(2, Planes("F"), rays, "novariable"));
  ASSERT_EQ(lines.size(), 2u + 3u);
  EXPECT_EQ(lines[0] + "\n", kCurvatureTitle.sjis);
  EXPECT_EQ(lines[1], "No\tE\tXa\tXs\tYa\tYs\t");
  // Each line is its iteration number followed by exactly the first line's figures.
  for (int it = 1; it <= 3; ++it) EXPECT_EQ(lines[1 + it], std::to_string(it) + lines[2].substr(1));
  // Six tabs: E, Xa, Xs, Ya and Ys, each followed by a tab.
  EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), '\t'), 6);

  rays.iterations = 0;
  EXPECT_EQ(Lines(RunOptimisation(2, Planes("F"), rays, "noiteration")).size(), 2u) << "header only";
}

TEST(Optimisation, OneRayGivesNonFiniteDeviationsAndFiniteMeans) {
  RaySheet rays;
  rays.iterations = 1;
  rays.rays = {{1, 2, 0.01, 0, 0.5, 0.25}};
  // One ray and one iteration; there is no parameter column because nothing varies.
  const std::vector<double> row = Fields(Lines(RunOptimisation(3, Planes("F"), rays, "oneray"))[2]);
  ASSERT_EQ(row.size(), 6u);
  EXPECT_TRUE(std::isfinite(row[1]) && std::isfinite(row[2]) && std::isfinite(row[4]));
  // With a single ray, the spread columns Xs and Ys are not finite while the means are.
  EXPECT_FALSE(std::isfinite(row[3]));
  EXPECT_FALSE(std::isfinite(row[5]));
  // The path to the image is 10 + 30 + 15 = 55, so Xa is 1 - tan(0.01)·55 minus the target 0.5.
  EXPECT_NEAR(row[2], 1 - std::tan(0.01) * 55 - 0.5, 1e-6);
}

TEST(Optimisation, RaysThatDeviateAlikeHaveASpreadOfZeroNotNan) {
  // Three equal rays parallel to the axis, 0.8 off target in x and 0.65 in
  // y: Σe² − (Σe)²/R rounds to −2.2e-16 for both, whose square root was
  // written as "-nan".
  RaySheet rays;
  rays.iterations = 1;
  // Rays at (1, 1) parallel to the axis land at (1, 1); the targets (0.2, 0.35) leave deviations
  // of 0.8 and 0.65.
  rays.rays.assign(3, {1, 1, 0, 0, 0.2, 0.35});
  const std::vector<std::string> lines = Lines(RunOptimisation(3, Planes("F"), rays, "alike"));
  ASSERT_EQ(lines.size(), 3u);
  // E = sqrt(0.8² + 0.65²) = sqrt(1.0625) ≈ 1.030776, and both spreads print as exactly zero.
  EXPECT_EQ(lines[2], "1\t1.030776E+000\t8.000000E-001\t0.000000E+000\t6.500000E-001\t0.000000E+000\t");
}

// A singlet whose back surface follows the front one: M keeps it
// equiconvex, P a meniscus, F leaves the back surface alone.
TEST(Optimisation, PickUpsFollowTheirVariableInEveryTrial) {
  // Surface 2 picks up surface 1 as its reference ("1"): P copies its curvature, M negates it and
  // F leaves the back at -0.01.
  for (const char* kind : {"P", "M", "F"}) {
    Sheet sheet;
    sheet.surfaces = {{0, 10, 0, 0, "", "", {1.0}},
                      {0.02, 5, 0, 0, "V", "", {1.5}},
                      {-0.01, 80, 0, 0, kind, "1", {1.0}},
                      {0, 0, 0, 0, "", "", {1.0}}};
    const fs::path dir = FreshDir("pickup");
    sheet.Write(dir / "IN_FM.txt");
    LensDesign design;
    ReadLensSheet(ReadSheet((dir / "IN_FM.txt").string(), kLensSheet), design.lens);
    design.settings.rayCount = 1;
    design.settings.fdIncrement = 1e-5;
    // A single ray at height 4 aimed at x = 0.5.
    design.lens.startX[0] = 4;
    design.settings.targetX[0] = 0.5;
    design.BeginOptimisation(Parameter::kCurvature);
    SurfaceArray params = design.StartParameters();
    // A trial curvature of 0.021, away from the sheet's 0.02, so the step starts from a state of
    // its own.
    params[1] = 0.021;
    ComputeVertexPositions(design.lens);
    design.GaussNewtonStep(1, params);

    // The same step by hand, with the back surface set for each trial.
    auto imageX = [&](double c1) {
      LensSystem lens = design.lens;
      lens.curvature[1] = c1;
      lens.curvature[2] = kind[0] == 'P' ? c1 : kind[0] == 'M' ? -c1 : -0.01;
      SelectWavelength(lens, 1);
      return Trace(lens, 4, 0, 0, 0).X[3];
    };
    const double ex = imageX(0.021) - 0.5;
    // A central difference with the same 1e-5 increment the design uses.
    const double jac = (imageX(0.021 + 1e-5) - imageX(0.021 - 1e-5)) / (1e-5 + 1e-5);
    // One ray and one variable give A = jac² and b = -ex·jac, so the step is b/A. The comparison
    // is exact, so the step must be computed in this same order.
    EXPECT_EQ(design.equations.x[1], (0 - ex * jac) / (jac * jac)) << kind;
    // After the step the lens holds the set-up parameters, not the last finite-difference trial.
    EXPECT_EQ(design.lens.curvature[1], 0.021) << "the set-up values stay after the step";
    // The pick-up matches 0.021 as well: 0.021 for P, -0.021 for M, and the sheet's -0.01 for F.
    EXPECT_EQ(design.lens.curvature[2], kind[0] == 'P' ? 0.021 : kind[0] == 'M' ? -0.021 : -0.01) << kind;
  }
}

TEST(Optimisation, APickUpOfAFixedSurfaceTakesItsSheetValueAndNeverMoves) {
  Sheet sheet;
  // Surface 3 is kind M picking up surface 2, which is not a variable.
  sheet.surfaces = {{0, 10, 0, 0, "", "", {1.0}},
                    {0.02, 5, 0, 0, "V", "", {1.5}},
                    {-0.01, 80, 0, 0, "", "", {1.0}},
                    {0.5, 0, 0, 0, "M", "2", {1.0}},
                    {0, 0, 0, 0, "", "", {1.0}}};
  const SheetGrid grid = Grid(sheet, "fixedref");
  const std::vector<SheetProblem> problems = CheckLensSheet(grid, 2);
  ASSERT_EQ(problems.size(), 1u);
  // The warning sits on surface 3's pick-up cell, G21.
  EXPECT_EQ(CellAddress(problems[0].row, problems[0].column), "G21");
  EXPECT_FALSE(problems[0].refuses);
  LensDesign design;
  // Filling variableOf with 0 would make the fixed surface 2 look like variable 0 unless
  // ReadLensSheet resets it.
  design.lens.variableOf.fill(0);  // a stale number from an earlier call must not matter
  ReadLensSheet(grid, design.lens);
  design.BeginOptimisation(Parameter::kCurvature);
  SurfaceArray params = design.StartParameters();
  params[1] = 0.03;
  design.SetUpLens(params);
  // M negates surface 2's sheet value -0.01, giving 0.01; surface 3's own 0.5 is ignored.
  EXPECT_EQ(design.lens.curvature[3], 0.01);
  design.settings.rayCount = 1, design.settings.fdIncrement = 1e-4;
  design.lens.startX[0] = 3;
  design.GaussNewtonStep(1, params);
  // Even the finite-difference trials leave the pick-up at 0.01.
  EXPECT_EQ(design.lens.curvature[3], 0.01);

  // Reference 7 lies beyond the image surface (n = 4), so mode 3 refuses the sheet.
  sheet.surfaces[3].pickup = "7";
  const std::vector<SheetProblem> refused = CheckLensSheet(Grid(sheet, "fixedref"), 3);
  ASSERT_FALSE(refused.empty());
  EXPECT_TRUE(refused[0].refuses) << "a reference beyond the image surface names no surface";
  EXPECT_TRUE(CheckLensSheet(Grid(sheet, "fixedref"), 1).empty()) << "mode 1 ignores kind letters";
}

TEST(Optimisation, ASpacingMovesEveryLaterVertex) {
  Sheet sheet = Planes("V");
  LensDesign design;
  ReadLensSheet(Grid(sheet, "vertices"), design.lens);
  design.BeginOptimisation(Parameter::kSpacing);
  SurfaceArray params = design.StartParameters();
  ComputeVertexPositions(design.lens);
  // Vertices before the change: 10, 40, 55, 55.
  const SurfaceArray before = design.lens.vertexZ;
  // Raising surface 1's spacing from 30 to 37.5 moves vertices 1 to 3 by 7.5, while vertex 0
  // depends only on spacing 0.
  params[1] = 37.5;
  design.SetUpLens(params);
  EXPECT_EQ(design.lens.vertexZ[0], before[0]);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(design.lens.vertexZ[k], before[k] + 7.5) << k;
}

TEST(Optimisation, RayCountAboveTheStorageIsRefusedAndTheExtraRowMayBeAbsent) {
  const fs::path dir = FreshDir("raycount");
  Planes("V").Write(dir / "IN_FM.txt");
  RaySheet rays;
  rays.rays = {{0, 0, 0.01, 0, 0, 0}, {1, 0, 0.01, 0, 0, 0}};
  // Row 10 and 11 hold the two rays, and the file ends there.
  rays.Write(dir / "IN_FM2.txt");  // ends after the two traced rows
  EXPECT_TRUE(CheckRaySheet(ReadSheet((dir / "IN_FM2.txt").string(), kLensTargetSheet)).empty());
  LensDesign design;
  EXPECT_EQ(design.Run(3, (dir / "IN_FM.txt").string(), (dir / "IN_FM2.txt").string(),
                       (dir / "OUT_M.xls").string()),
            0);
  // A ray count of 101 must be refused through RunEntry with a nonzero status, and the output
  // sheet must not exist afterwards.
  rays.rayCount = "101";
  rays.Write(dir / "IN_FM2.txt");
  const int status = RunEntry({(dir / "OUT_M.xls").string()}, [&] {
    return design.Run(3, (dir / "IN_FM.txt").string(), (dir / "IN_FM2.txt").string(),
                      (dir / "OUT_M.xls").string());
  });
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(dir / "OUT_M.xls"));
}

TEST(Optimisation, AnOnAxisRayAddsNothingToTheMerit) {
  // The curvature (mode 2) or the back focal distance (mode 3) of a
  // singlet whose on-axis root rounds off the vertex, for an on-axis ray
  // and a ray at height 2, both aimed at the axis: the first line's merit
  // is that of the second ray alone.
  RaySheet rays;
  rays.rays = {{0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}};
  for (const RoundedVertex& v : kRoundedVertices) {
    // ex is the image x of the ray at height 2 on the unchanged singlet; X[3] is the image
    // surface.
    const double ex = Trace(System(RoundedSinglet(v)), 2, 0, 0, 0).X[3];
    for (int mode : {2, 3}) {
      Sheet sheet;
      // Mode 2 varies surface 1's curvature, mode 3 surface 2's spacing to the image.
      sheet.surfaces = mode == 2 ? RoundedSinglet(v, "", "V") : RoundedSinglet(v, "", "", "V");
      const std::vector<std::string> lines = Lines(RunOptimisation(mode, sheet, rays, "onaxis"));
      ASSERT_EQ(lines.size(), 2u + 3u);
      const std::vector<double> first = Fields(lines[2]);
      ASSERT_EQ(first.size(), 7u) << lines[2];
      const std::string what = Label("c %g, mode %d", v.c, mode);
      // The on-axis ray contributes 0, so averaging over two rays gives E = sqrt(ex²/2) = |ex|/√2
      // and Xa = ex/2.
      EXPECT_NEAR(first[1], std::fabs(ex) / std::sqrt(2.0), 1e-6 * std::fabs(ex)) << what;
      EXPECT_NEAR(first[2], ex / 2, 1e-6 * std::fabs(ex)) << what;
      for (int line = 2; line <= 4; ++line)
        EXPECT_EQ(lines[line].find("nan"), std::string::npos) << what << ": " << lines[line];
    }
  }
}

TEST(OptimisationCheck, WarnsAboutAVariableNoRayFeels) {
  // The start plane's curvature takes no part in the trace.
  Sheet sheet = Singlet();
  // V on the start plane (surface 0), whose curvature no ray feels. Surface 1's V is felt by both
  // rays, at heights 2 and 4.
  sheet.surfaces[0].kind = "V";
  sheet.surfaces[1].kind = "V";
  LensDesign design;
  ReadLensSheet(Grid(sheet, "feel"), design.lens);
  design.settings.rayCount = 2, design.settings.fdIncrement = 1e-6;
  design.lens.startX[0] = 2, design.lens.startX[1] = 4;
  const std::vector<SheetProblem> problems = CheckOptimisationStep(design, Parameter::kCurvature);
  ASSERT_EQ(problems.size(), 1u);
  // F18 is surface 0's kind cell, and it draws the only warning.
  EXPECT_EQ(CellAddress(problems[0].row, problems[0].column), "F18");
}

}  // namespace
}  // namespace quenzary::lens
