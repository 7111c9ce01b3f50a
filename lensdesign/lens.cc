#include "lens.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>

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

void ReadLensSheet(const SheetGrid& grid, LensSystem& lens) {
  lens.fanMode = CellInt(grid, 2, 2);
  lens.gridSteps = CellInt(grid, 3, 2);
  lens.heightRadius = CellReal(grid, 4, 2);
  lens.angleRadius = CellReal(grid, 5, 2);
  lens.startU[0] = CellReal(grid, 6, 2);
  lens.startV[0] = CellReal(grid, 7, 2);
  lens.startX[0] = CellReal(grid, 8, 2);
  lens.startY[0] = CellReal(grid, 9, 2);

  lens.surfaceCount = CellInt(grid, kSurfaceCountRow, 1);
  if (lens.surfaceCount > kMaxSurfaces) lens.surfaceCount = kMaxSurfaces;
  lens.wavelengthCount = CellInt(grid, kWavelengthCountRow, 1);
  if (lens.wavelengthCount > kMaxWavelengths) lens.wavelengthCount = kMaxWavelengths;

  const int n = lens.surfaceCount;
  for (int k = 0; k <= n; ++k) {
    const int row = kFirstSurfaceRow + k;
    lens.curvature[k] = CellReal(grid, row, 1);
    lens.spacing[k] = CellReal(grid, row, 2);
    lens.decentreX[k] = CellReal(grid, row, 3);
    lens.decentreY[k] = CellReal(grid, row, 4);
    // A cell holds at most 79 bytes, well inside the 125 of the kind text.
    const std::string_view text = CellText(grid, row, 5);
    const std::size_t length = std::min(text.size(), std::size_t{kKindTextSize - 1});
    std::memcpy(lens.kindText[k].data(), text.data(), length);
    lens.kindText[k][length] = '\0';
    lens.pickupRef[k] = CellInt(grid, row, 6);
    for (int w = 1; w <= lens.wavelengthCount; ++w) lens.refIndex[w][k] = CellReal(grid, row, 6 + w);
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
    const double c = lens.curvature[k];
    const double zv = lens.vertexZ[i];

    // Slopes of the incoming ray, and where its line crosses z = 0
    // relative to the axis of surface k.
    const double a = std::tan(ray.U[i]);
    const double b = std::tan(ray.V[i]);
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
      if (discriminant < 0) {  // the ray misses the sphere: no point, no direction
        ray.Z[k] = ray.X[k] = ray.Y[k] = ray.U[k] = ray.V[k] = kNaN;
        lost = true;
        continue;
      }
      if (c > 0)
        ray.Z[k] = (-h - std::sqrt(discriminant)) / (2 * g);
      else
        ray.Z[k] = (-h + std::sqrt(discriminant)) / (2 * g);
    }
    const double dz = ray.Z[k] - ray.Z[i];
    ray.X[k] = ray.X[i] - a * dz;
    ray.Y[k] = ray.Y[i] - b * dz;

    // Unit normal (towards +z near the vertex) and incoming direction.
    const double Nx = (lens.decentreX[k] - ray.X[k]) * c;
    const double Ny = (lens.decentreY[k] - ray.Y[k]) * c;
    const double Nz = c == 0 ? 1.0 : (1 / c - ray.Z[k] + zv) * c;
    const double Lz = 1 / std::sqrt(1 + a * a + b * b);
    const double Lx = -a * Lz;
    const double Ly = -b * Lz;

    // Angle of incidence, 0..pi/2. N and L have unit length up to
    // rounding, so along the normal their product can come out just above
    // 1: that is an angle of 0.
    const double cosine = std::fabs(Lx * Nx + Ly * Ny + Lz * Nz);
    const double theta = std::acos(cosine > 1 ? 1.0 : cosine);
    const double s = std::sin(theta);
    const double co = std::cos(theta);

    double G, Wx, Wy, Wz;
    if (index[k] >= 0) {
      // Refraction: L' is the unit vector in the plane of L and N at the
      // angle theta' from N; G is the chord from L to L', W its direction.
      const double n1 = std::fabs(index[i]);
      const double n2 = index[k];
      const double sinRefracted = n1 * s / n2;
      if (n2 == 0 || !(sinRefracted <= 1)) {  // total reflection, or no medium to refract into
        ray.U[k] = ray.V[k] = kNaN;
        lost = true;
        continue;
      }
      const double thetaR = std::asin(sinRefracted);
      const double sR = std::sin(thetaR);
      const double coR = std::cos(thetaR);
      const double T = std::tan((theta + thetaR) / 2);
      if (theta > thetaR) {
        G = std::sqrt((s - sR) * (s - sR) + (coR - co) * (coR - co));
        const double F = coR + sR * T;
        Wx = F * Nx - Lx, Wy = F * Ny - Ly, Wz = F * Nz - Lz;
      } else {
        G = std::sqrt((sR - s) * (sR - s) + (co - coR) * (co - coR));
        const double F = co + s * T;
        Wx = Lx - F * Nx, Wy = Ly - F * Ny, Wz = Lz - F * Nz;
      }
    } else {
      // Reflection: L' is the reflected direction with all components
      // reversed, which travels towards +z in the coordinates mirrored at
      // the vertex plane.
      G = 2 * s;
      Wx = co * Nx - Lx, Wy = co * Ny - Ly, Wz = co * Nz - Lz;
    }
    const double normW = std::sqrt(Wx * Wx + Wy * Wy + Wz * Wz);
    double LRx = Lx, LRy = Ly, LRz = Lz;
    if (normW != 0) {
      LRx = Lx + G * Wx / normW;
      LRy = Ly + G * Wy / normW;
      LRz = Lz + G * Wz / normW;
    }
    if (index[k] >= 0) {
      ray.U[k] = -std::atan(LRx / LRz);
      ray.V[k] = -std::atan(LRy / LRz);
    } else {
      ray.Z[k] = 2 * zv - ray.Z[k];
      ray.U[k] = std::atan(LRx / LRz);
      ray.V[k] = std::atan(LRy / LRz);
    }
  }
}

std::string Label(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void CheckNumber(const SheetGrid& grid, int row, int column, const std::string& parameter, bool integer,
                 std::vector<SheetProblem>& problems) {
  if (!grid.Present(row, column)) {
    problems.push_back({row, column, parameter, "missing cell: the sheet ends before it; reads as 0", false});
  } else if (!LooksNumeric(grid.Text(row, column), integer)) {
    problems.push_back({row, column, parameter,
                        std::string(integer ? "holds no whole number" : "holds no number") + " (\"" +
                            std::string(grid.Text(row, column)) + "\"); reads as 0",
                        false});
  }
}

std::vector<SheetProblem> CheckLensSheet(const SheetGrid& grid, int mode) {
  std::vector<SheetProblem> problems;
  static const std::vector<CellSpec> settings = {
      {2, 2, "fanMode", "1: start heights fan out, 2: start angles fan out", "-", CellKind::kInt},
      {3, 2, "gridSteps", "grid steps M from the centre to the edge", "-", CellKind::kInt},
      {4, 2, "heightRadius", "start height offset at the edge of the grid", "length", CellKind::kReal},
      {5, 2, "angleRadius", "start angle offset at the edge of the grid", "rad", CellKind::kReal},
      {6, 2, "U", "start angle U of the central ray", "rad", CellKind::kReal},
      {7, 2, "V", "start angle V of the central ray", "rad", CellKind::kReal},
      {8, 2, "X", "start height X of the central ray", "length", CellKind::kReal},
      {9, 2, "Y", "start height Y of the central ray", "length", CellKind::kReal},
      {kSurfaceCountRow, 1, "n", "surfaces after the start plane, image included", "-", CellKind::kInt},
      {kWavelengthCountRow, 1, "m", "number of wavelengths", "-", CellKind::kInt},
  };
  const bool spots = mode == 1;
  const bool optimises = mode == 2 || mode == 3;
  std::vector<CellSpec> cells;
  for (const CellSpec& cell : settings)
    if (spots || cell.row >= kSurfaceCountRow) cells.push_back(cell);
  CheckCells(grid, cells, problems);

  const int rawN = CellInt(grid, kSurfaceCountRow, 1);
  const int rawM = CellInt(grid, kWavelengthCountRow, 1);
  if (rawN < 0) {
    problems.push_back({kSurfaceCountRow, 1, "n",
                        "negative surface count: there is no image surface to trace to", true});
    return problems;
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

  for (int k = 0; k <= n; ++k) {
    const int row = kFirstSurfaceRow + k;
    CheckNumber(grid, row, 1, Label("1/R(%d)", k), false, problems);
    CheckNumber(grid, row, 2, Label("D(%d)", k), false, problems);
    CheckNumber(grid, row, 3, Label("dX(%d)", k), false, problems);
    CheckNumber(grid, row, 4, Label("dY(%d)", k), false, problems);
    for (int w = 1; w <= m; ++w) {
      const std::string name = Label("n%d(%d)", w, k);
      CheckNumber(grid, row, 6 + w, name, false, problems);
      if (CellReal(grid, row, 6 + w) == 0)
        problems.push_back({row, 6 + w, name,
                            "index 0: a ray cannot refract into it and is marked not-a-number from here on",
                            false});
    }
  }

  if (optimises) {
    auto isV = [&](int k) { return k < n && CellText(grid, kFirstSurfaceRow + k, 5).substr(0, 1) == "V"; };
    for (int k = 0; k <= n; ++k) {
      const int row = kFirstSurfaceRow + k;
      const std::string_view text = CellText(grid, row, 5);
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
      CheckNumber(grid, row, 6, pickup, true, problems);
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

  return problems;
}

}  // namespace quenzary::lens
