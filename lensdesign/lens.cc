#include "lens.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "quenzary/entry.h"
#include "quenzary/elementary.h"

namespace quenzary::lens {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The discriminant h^2 - 4 o g of the intersection is 0 for a ray that
// touches the sphere, but it cancels, and rounding in h, o and g can leave
// it slightly below 0. A bound of that error: a first-order count of the
// roundings gives 4.5 epsilon times the sum of the magnitudes of the terms
// of h^2 and 4 o g; 8 are allowed. 0 when the terms overflow.
double DiscriminantRounding(double a, double b, double I, double J, double c, double zv, double g) {
  const double hm = 2 * (std::fabs(a * I) + std::fabs(b * J) + std::fabs(1 / c) + std::fabs(zv));
  const double om = I * I + J * J + zv * zv + std::fabs(2 * zv / c);
  const double bound = 8 * std::numeric_limits<double>::epsilon() * (hm * hm + 4 * om * g);
  return std::isfinite(bound) ? bound : 0;
}

// Sheet rows of the prescription.
constexpr int kSurfaceCountRow = 12;
constexpr int kWavelengthCountRow = 13;
constexpr int kFirstSurfaceRow = 17;
}  // namespace

const std::vector<Binding<LensScalars>>& LensScalarBindings() {
  using P = LensScalars;
  static const std::vector<Binding<P>> bindings = {
      {"fanMode", "1: start heights fan out, 2: start angles fan out", "-", &P::fanMode, 2, 2, "1"},
      {"gridSteps", "grid steps M from the centre to the edge", "-", &P::gridSteps, 3, 2, "10"},
      {"heightRadius", "start height offset at the edge of the grid", "L", &P::heightRadius, 4, 2, "12.5"},
      {"angleRadius", "start angle offset at the edge of the grid", "rad", &P::angleRadius, 5, 2, "0"},
      {"U", "start angle U of the central ray", "rad", &P::U, 6, 2, "0.0087266"},
      {"V", "start angle V of the central ray", "rad", &P::V, 7, 2, "0"},
      {"X", "start height X of the central ray", "L", &P::X, 8, 2, "0.174533"},
      {"Y", "start height Y of the central ray", "L", &P::Y, 9, 2, "0"},
      {"n", "surfaces after the start plane, image included", "-", &P::n, kSurfaceCountRow, 1, "4"},
      {"m", "number of wavelengths", "-", &P::m, kWavelengthCountRow, 1, "3"},
  };
  return bindings;
}

void ReadLensSheet(const SheetGrid& grid, LensSystem& lens) {
  static const Fields<LensScalars> fields(LensScalarBindings());
  const LensScalars p = fields.Read(grid);
  lens.fanMode = p.fanMode;
  lens.gridSteps = p.gridSteps;
  lens.heightRadius = p.heightRadius;
  lens.angleRadius = p.angleRadius;
  lens.startU[0] = p.U;
  lens.startV[0] = p.V;
  lens.startX[0] = p.X;
  lens.startY[0] = p.Y;
  lens.surfaceCount = p.n < kMaxSurfaces ? p.n : kMaxSurfaces;
  lens.wavelengthCount = p.m < kMaxWavelengths ? p.m : kMaxWavelengths;

  const int n = lens.surfaceCount;
  for (int k = 0; k <= n; ++k) {
    const int row = kFirstSurfaceRow + k;
    lens.curvature[k] = CellReal(grid, row, kCurvatureColumn);
    lens.spacing[k] = CellReal(grid, row, kSpacingColumn);
    lens.decentreX[k] = CellReal(grid, row, kDecentreXColumn);
    lens.decentreY[k] = CellReal(grid, row, kDecentreYColumn);
    // A cell holds at most 79 bytes, well inside the 125 of the kind text.
    const std::string_view text = CellText(grid, row, kKindColumn);
    const std::size_t length = std::min(text.size(), std::size_t{kKindTextSize - 1});
    std::memcpy(lens.kindText[k].data(), text.data(), length);
    lens.kindText[k][length] = '\0';
    lens.pickupRef[k] = CellInt(grid, row, kPickupColumn);
    for (int w = 1; w <= lens.wavelengthCount; ++w) lens.refIndex[w][k] = CellReal(grid, row, kPickupColumn + w);
  }

  lens.variableCount = 0;
  for (int k = 0; k <= n - 1; ++k) {
    if (lens.kind(k) == 'V') {
      lens.variableOf[k] = lens.variableCount;
      ++lens.variableCount;
    }
  }
}

void ComputeVertexPositions(LensSystem& lens) {
  lens.vertexZ[0] = lens.spacing[0];
  for (int k = 1; k <= lens.surfaceCount; ++k) lens.vertexZ[k] = lens.vertexZ[k - 1] + lens.spacing[k];
}

void SelectWavelength(LensSystem& lens, int w) {
  for (int k = 0; k <= lens.surfaceCount; ++k) lens.refIndex[0][k] = lens.refIndex[w][k];
}

namespace {

struct Vec3 {
  double x, y, z;
};

// Where the ray leaving surface i = k - 1 with slopes (a, b) meets surface
// k: Z[k], X[k], Y[k]. False when it misses the sphere.
bool MeetSurface(const LensSystem& lens, int k, double a, double b, RayPath& ray) {
  const int i = k - 1;
  const double c = lens.curvature[k];
  const double zv = lens.vertexZ[i];
  // Where the ray's line crosses z = 0 relative to the axis of surface k.
  const double I = ray.X[i] + a * ray.Z[i] - lens.decentreX[k];
  const double J = ray.Y[i] + b * ray.Z[i] - lens.decentreY[k];

  // Intersection: the plane z = zv, or the root of g z^2 + h z + o = 0 on
  // the vertex side of the sphere.
  if (c == 0) {
    ray.Z[k] = zv;
  } else {
    const double g = 1 + a * a + b * b;
    const double h = -2 * (a * I + b * J + 1 / c + zv);
    const double o = I * I + J * J + zv * zv + 2 * zv / c;
    double discriminant = h * h - 4 * o * g;
    if (discriminant < 0 && -discriminant <= DiscriminantRounding(a, b, I, J, c, zv, g))
      discriminant = 0;  // the ray touches the sphere
    if (discriminant < 0) return false;  // the ray misses the sphere
    if (c > 0)
      ray.Z[k] = (-h - std::sqrt(discriminant)) / (2 * g);
    else
      ray.Z[k] = (-h + std::sqrt(discriminant)) / (2 * g);
  }
  const double dz = ray.Z[k] - ray.Z[i];
  ray.X[k] = ray.X[i] - a * dz;
  ray.Y[k] = ray.Y[i] - b * dz;
  return true;
}

// The direction behind surface k of the incoming unit direction L at the
// unit normal N: L plus the chord G along W. False when the ray cannot
// refract (total reflection, or an index of 0 behind the surface).
bool NewDirection(const SurfaceArray& index, int k, const Vec3& L, const Vec3& N, Vec3& out) {
  const int i = k - 1;
  // Angle of incidence, 0..pi/2. N and L have unit length up to rounding,
  // so along the normal their product can come out just above 1: that is
  // an angle of 0.
  const double cosine = std::fabs(L.x * N.x + L.y * N.y + L.z * N.z);
  const double theta = quenzary::acos(cosine > 1 ? 1.0 : cosine);
  double s, co;
  quenzary::sincos(theta, &s, &co);

  double G, Wx, Wy, Wz;
  if (index[k] >= 0) {
    // Refraction: L' is the unit vector in the plane of L and N at the
    // angle theta' from N; G is the chord from L to L', W its direction.
    const double n1 = std::fabs(index[i]);
    const double n2 = index[k];
    const double sinRefracted = n1 * s / n2;
    if (n2 == 0 || !(sinRefracted <= 1)) return false;
    const double thetaR = quenzary::asin(sinRefracted);
    double sR, coR;
    quenzary::sincos(thetaR, &sR, &coR);
    const double T = quenzary::tan((theta + thetaR) / 2);
    if (theta > thetaR) {
      G = std::sqrt((s - sR) * (s - sR) + (coR - co) * (coR - co));
      const double F = coR + sR * T;
      Wx = F * N.x - L.x, Wy = F * N.y - L.y, Wz = F * N.z - L.z;
    } else {
      G = std::sqrt((sR - s) * (sR - s) + (co - coR) * (co - coR));
      const double F = co + s * T;
      Wx = L.x - F * N.x, Wy = L.y - F * N.y, Wz = L.z - F * N.z;
    }
  } else {
    // Reflection: L' is the reflected direction with all components
    // reversed, which travels towards +z in the coordinates mirrored at
    // the vertex plane.
    G = 2 * s;
    Wx = co * N.x - L.x, Wy = co * N.y - L.y, Wz = co * N.z - L.z;
  }
  const double normW = std::sqrt(Wx * Wx + Wy * Wy + Wz * Wz);
  out = L;
  if (normW != 0) out = {L.x + G * Wx / normW, L.y + G * Wy / normW, L.z + G * Wz / normW};
  return true;
}

}  // namespace

void TraceRay(const LensSystem& lens, RayPath& ray) {
  const int n = lens.surfaceCount;
  const SurfaceArray& index = lens.refIndex[0];
  bool lost = false;
  for (int k = 1; k <= n; ++k) {
    const int i = k - 1;
    if (lost) {
      ray.Z[k] = ray.X[k] = ray.Y[k] = ray.U[k] = ray.V[k] = kNaN;
      continue;
    }
    // Slopes of the incoming ray.
    const double a = quenzary::tan(ray.U[i]);
    const double b = quenzary::tan(ray.V[i]);
    if (!MeetSurface(lens, k, a, b, ray)) {  // no point, no direction
      ray.Z[k] = ray.X[k] = ray.Y[k] = ray.U[k] = ray.V[k] = kNaN;
      lost = true;
      continue;
    }
    // Unit normal (towards +z near the vertex) and incoming direction.
    const double c = lens.curvature[k];
    const double zv = lens.vertexZ[i];
    const Vec3 N{(lens.decentreX[k] - ray.X[k]) * c, (lens.decentreY[k] - ray.Y[k]) * c,
                 c == 0 ? 1.0 : (1 / c - ray.Z[k] + zv) * c};
    const double Lz = 1 / std::sqrt(1 + a * a + b * b);
    const Vec3 L{-a * Lz, -b * Lz, Lz};
    Vec3 LR;
    if (!NewDirection(index, k, L, N, LR)) {
      ray.U[k] = ray.V[k] = kNaN;
      lost = true;
      continue;
    }
    if (index[k] >= 0) {
      ray.U[k] = -quenzary::atan(LR.x / LR.z);
      ray.V[k] = -quenzary::atan(LR.y / LR.z);
    } else {
      ray.Z[k] = 2 * zv - ray.Z[k];
      ray.U[k] = quenzary::atan(LR.x / LR.z);
      ray.V[k] = quenzary::atan(LR.y / LR.z);
    }
  }
}

std::string Label(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? length : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

namespace {

// Every surface row: numbers where numbers belong, and no index of 0.
void CheckSurfaceRows(const SheetGrid& grid, int n, int m, std::vector<SheetProblem>& problems) {
  for (int k = 0; k <= n; ++k) {
    const int row = kFirstSurfaceRow + k;
    CheckCell(grid, row, 1, CellKind::kReal, Label("1/R(%d)", k), problems);
    CheckCell(grid, row, 2, CellKind::kReal, Label("D(%d)", k), problems);
    CheckCell(grid, row, 3, CellKind::kReal, Label("dX(%d)", k), problems);
    CheckCell(grid, row, 4, CellKind::kReal, Label("dY(%d)", k), problems);
    for (int w = 1; w <= m; ++w) {
      const std::string name = Label("n%d(%d)", w, k);
      CheckCell(grid, row, 6 + w, CellKind::kReal, name, problems);
      if (CellReal(grid, row, 6 + w) == 0)
        problems.push_back({row, 6 + w, name,
                            "index 0: a ray cannot refract into it and is marked not-a-number from here on",
                            false});
    }
  }

}

// Kind letters and pick-up references, which only the optimisation reads.
void CheckKinds(const SheetGrid& grid, int n, std::vector<SheetProblem>& problems) {
  auto isV = [&](int k) { return k < n && CellText(grid, kFirstSurfaceRow + k, 5).substr(0, 1) == "V"; };
  for (int k = 0; k <= n; ++k) {
    const int row = kFirstSurfaceRow + k;
    const std::string_view text = CellText(grid, row, kKindColumn);
    const char letter = text.empty() ? '\0' : text[0];
    const std::string name = Label("kind(%d)", k);
    if (k == n) {
      if (letter == 'V' || letter == 'P' || letter == 'M')
        problems.push_back({row, 5, name, "the image surface is always fixed; its kind letter is ignored", false});
      continue;
    }
    if (letter == 'v' || letter == 'p' || letter == 'm')
      problems.push_back({row, 5, name,
                          std::string("lower-case '") + letter +
                              "': kind letters are upper case, so this surface is fixed",
                          false});
    if (letter != 'P' && letter != 'M') continue;
    const std::string pickup = Label("pickup(%d)", k);
    CheckCell(grid, row, 6, CellKind::kInt, pickup, problems);
    const int ref = CellInt(grid, row, 6);
    if (ref < 0 || ref > n) {
      problems.push_back(
          {row, 6, pickup, Label("pick-up reference %d names no surface of 0 to %d", ref, n), true});
    } else if (!isV(ref)) {
      problems.push_back(
          {row, 6, pickup,
           Label("surface %d is not a V surface: this surface takes its sheet value and never moves", ref),
           false});
    }
  }
}

}  // namespace

namespace {

// The counts and the spot settings, after the cells' own checks.
void CheckLensValues(const SheetGrid& grid, int mode, std::vector<SheetProblem>& problems) {
  const bool spots = mode == 1;
  const bool optimises = mode == 2 || mode == 3;
  const int rawN = CellInt(grid, kSurfaceCountRow, 1);
  const int rawM = CellInt(grid, kWavelengthCountRow, 1);
  if (rawN < 0) {
    problems.push_back({kSurfaceCountRow, 1, "n",
                        "negative surface count: there is no image surface to trace to", true});
    return;
  }
  if (rawN > kMaxSurfaces)
    problems.push_back({kSurfaceCountRow, 1, "n", "more than 100 surfaces: only surfaces 0 to 100 are read", false});
  if (rawM > kMaxWavelengths)
    problems.push_back(
        {kWavelengthCountRow, 1, "m", "more than 20 wavelengths: only the first 20 index columns are read", false});
  if (rawM < 1)
    problems.push_back({kWavelengthCountRow, 1, "m",
                        spots ? "no wavelength: the result sheet stays empty"
                              : "no wavelength: no ray is traced and the merit values are not-a-number",
                        false});
  const int n = std::min(rawN, kMaxSurfaces);
  const int m = std::min(rawM, kMaxWavelengths);

  if (spots) {
    const int fan = CellInt(grid, 2, 2);
    const int M = CellInt(grid, 3, 2);
    if (fan != 1 && fan != 2)
      problems.push_back({2, 2, "fanMode", "neither 1 nor 2: every grid ray is the central ray", false});
    if (M < 0) problems.push_back({3, 2, "gridSteps", "negative: no grid ray is traced", false});
    if (M > 1000)
      problems.push_back({3, 2, "gridSteps",
                          "above 1000: more than three million rays per wavelength, a very long run and sheet",
                          false});
  }

  CheckSurfaceRows(grid, n, m, problems);
  if (optimises) CheckKinds(grid, n, problems);
}

}  // namespace

const SheetTable& LensSheetTable(int mode) {
  using P = LensScalars;
  static const std::vector<ParamInfo> columns = {
      {"1/R", "curvature of surface k (0: a plane)", "1/L", 0, kCurvatureColumn, CellKind::kReal, "", {}},
      {"D", "spacing from vertex k to vertex k + 1", "L", 0, kSpacingColumn, CellKind::kReal, "", {}},
      {"dX", "decentring of surface k along x", "L", 0, kDecentreXColumn, CellKind::kReal, "", {}},
      {"dY", "decentring of surface k along y", "L", 0, kDecentreYColumn, CellKind::kReal, "", {}},
      {"kind", "V variable, P pick-up, M minus pick-up, anything else fixed (modes 2, 3)", "-", 0, kKindColumn,
       CellKind::kText, "", {}},
      {"pickup", "the surface a P or M surface follows", "-", 0, kPickupColumn, CellKind::kInt, "", {}},
      {"n1", "refractive index behind surface k at wavelength 1, wavelength w in column G + w; negative: a mirror",
       "-", 0, kPickupColumn + 1, CellKind::kReal, "", {}},
  };
  auto group = [&](std::vector<std::vector<std::string>> examples) {
    return std::vector<RowGroup>{
        {"surface", kFirstSurfaceRow, columns, std::move(examples), IndexedLabel, "n + 1"}};
  };
  auto table = [&](int forMode, const char* title, std::vector<std::vector<std::string>> examples) {
    std::vector<Binding<P>> bindings;
    for (const Binding<P>& b : LensScalarBindings())
      if (forMode == 1 || b.row >= kSurfaceCountRow) bindings.push_back(b);
    return ParamTable<P>(kParameterSheet, title, kLensSheet, bindings, group(std::move(examples)),
                         [forMode](const ParamTable<P>&, const SheetGrid& grid, const P&,
                                   std::vector<SheetProblem>& problems) { CheckLensValues(grid, forMode, problems); });
  };
  // The example doublet, its curvatures 1/R, spacings D and kind letters of surfaces 1 to 3 as each mode's
  // example has them.
  auto doublet = [](const char* c1, const char* c2, const char* c3, const char* d1, const char* d3, const char* k1,
                    const char* k2, const char* k3) -> std::vector<std::vector<std::string>> {
    return {{"0 start plane", "0", "20", "0", "0", "F", "", "1", "1", "1"},
            {"1 crown front", c1, d1, "0", "0", k1, "", "1.52238", "1.51680", "1.51432"},
            {"2 cemented", c2, "2.5", "0", "0", k2, "", "1.63208", "1.62004", "1.61503"},
            {"3 flint back", c3, d3, "0", "0", k3, "", "1", "1", "1"},
            {"4 image", "0", "0", "0", "0", "F", "", "1", "1", "1"}};
  };
  static const ParamTable<P> spots =
      table(1, "lensdesign\tcemented achromatic doublet f = 100 mm, f/4, N-BK7 + F2, field 0.5 deg",
            doublet("0.020967", "-0.022729", "-0.002405", "6", "94.35", "F", "F", "F"));
  static const ParamTable<P> curvatures =
      table(2, "lensdesign\tdoublet from a rough start: curvatures 1 to 3 free (mode 2)",
            doublet("0.025", "-0.02", "0", "6", "94.35", "V", "V", "V"));
  static const ParamTable<P> spacings =
      table(3, "lensdesign\tthe doublet out of focus: crown thickness and back focus free (mode 3)",
            doublet("0.020967", "-0.022729", "-0.002405", "5", "90", "V", "F", "V"));
  return mode == 2 ? curvatures : mode == 3 ? spacings : spots;
}

std::vector<SheetProblem> CheckLensSheet(const SheetGrid& grid, int mode) { return LensSheetTable(mode).Check(grid); }

}  // namespace quenzary::lens
