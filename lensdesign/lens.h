// Lens prescription and exact ray trace: a sequence of spherical or plane
// surfaces along z, each refracting or reflecting, traced ray by ray.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "quenzary/param_table.h"
#include "quenzary/sheet.h"

namespace quenzary::lens {

// The parameter sheet (cells of 80 bytes, 120 rows, 30 columns) and the
// ray sheet of the optimisation (cells of 100 bytes, 150 rows, 25 columns).
inline constexpr SheetGeometry kLensSheet{80, 120, 30};
inline constexpr SheetGeometry kLensTargetSheet{100, 150, 25};

inline constexpr int kMaxSurfaces = 100;    // surfaces after the start plane, image included
inline constexpr int kMaxWavelengths = 20;
inline constexpr int kSlots = 101;          // surfaces 0..100, rays 0..100
inline constexpr int kKindTextSize = 125;

using SurfaceArray = std::array<double, kSlots>;

// The optical system as the parameter sheet describes it. Lengths in one
// unit of the user's choice, curvatures in its reciprocal, angles in radians.
struct LensSystem {
  int surfaceCount = 0;     // n: surfaces 1..n after the start plane 0; n is the image surface
  int wavelengthCount = 0;  // m
  int variableCount = 0;    // V surfaces among 0..n-1

  SurfaceArray curvature{};  // 1/R; 0 is a plane
  SurfaceArray spacing{};    // D: vertex k to vertex k+1
  SurfaceArray decentreX{};  // lateral offset of the axis of surface k
  SurfaceArray decentreY{};
  std::array<std::array<char, kKindTextSize>, kSlots> kindText{};  // first character: V, P, M or fixed
  std::array<int, kSlots> pickupRef{};                              // surface a P or M surface follows

  // refIndex[w][k]: index of the medium behind surface k at wavelength w
  // (1..m); negative makes surface k a mirror. Row 0 is the working row the
  // trace reads.
  std::array<SurfaceArray, kMaxWavelengths + 1> refIndex{};

  SurfaceArray vertexZ{};           // vertexZ[k]: z of the vertex of surface k+1
  std::array<int, kSlots> variableOf{};  // variable number of a V surface

  SurfaceArray startU{}, startV{}, startX{}, startY{};  // start rays; entry 0 is the central ray

  int fanMode = 0;  // 1: heights fan out, 2: angles fan out, else all rays are the central ray
  int gridSteps = 0;
  double heightRadius = 0;
  double angleRadius = 0;

  char kind(int k) const { return kindText[k][0]; }
};

// The path of the ray last traced: where it meets surface k and its angles
// behind it. In the space behind surface k the ray is
//   x(z) = X[k] - tan U[k] (z - Z[k]),  y(z) = Y[k] - tan V[k] (z - Z[k]).
struct RayPath {
  SurfaceArray Z{}, X{}, Y{}, U{}, V{};
};

// The single cells of the parameter sheet (rows 2 to 9 of column C: the
// spot diagram's settings; B13 and B14: the counts).
struct LensScalars {
  int fanMode = 0, gridSteps = 0;
  double heightRadius = 0, angleRadius = 0, U = 0, V = 0, X = 0, Y = 0;
  int n = 0, m = 0;
};
const std::vector<Binding<LensScalars>>& LensScalarBindings();
// The columns of surface k's row (17 + k); the index of wavelength w
// stands in column kPickupColumn + w.
enum SurfaceColumn {
  kCurvatureColumn = 1, kSpacingColumn, kDecentreXColumn, kDecentreYColumn, kKindColumn, kPickupColumn
};

// Fills `lens` from the parameter sheet: counts limited to 100 surfaces and
// 20 wavelengths, surfaces 0..n, indices of wavelengths 1..m, and the
// numbering of the V surfaces. Everything else keeps its earlier value.
void ReadLensSheet(const SheetGrid& grid, LensSystem& lens);
// vertexZ[k] = spacing[0] + ... + spacing[k], k = 0..n.
void ComputeVertexPositions(LensSystem& lens);
// Copies the indices of wavelength w into the working row 0.
void SelectWavelength(LensSystem& lens, int w);

// Traces the start ray in entry 0 of `ray` through surfaces 1..n, using the
// working index row and the vertex positions. A ray without a real
// continuation (it misses a sphere, is totally reflected, or meets an index
// of 0 behind a refracting surface) is marked: from that surface on, the
// values it cannot have are not-a-number (after a miss the point and the
// angles, after total reflection the angles), and so is everything after it.
// Rounding alone never marks a ray: one along the normal meets the surface
// at an angle of 0, and one that touches a sphere meets it.
void TraceRay(const LensSystem& lens, RayPath& ray);

// Traces the spot diagram's grid from the start ray in entry 0 of `ray`: the
// start point (fan mode 1) or the start angles (fan mode 2) stepped over a
// disc of gridSteps steps per radius, p across x and q across y, and calls
// `traced(ray)` after each ray of the disc, in that order. With gridSteps 0
// the grid is the single point (0, 0): the central ray.
template <class Traced>
void TraceGrid(const LensSystem& lens, RayPath& ray, Traced&& traced) {
  const long long M = lens.gridSteps;
  auto offset = [M](long long p, double radius) { return M == 0 ? 0.0 : (static_cast<double>(p) * radius) / M; };
  for (long long p = -M; p <= M; ++p) {
    if (lens.fanMode == 1) ray.X[0] = offset(p, lens.heightRadius) + lens.startX[0];
    if (lens.fanMode == 2) ray.U[0] = offset(p, lens.angleRadius) + lens.startU[0];
    for (long long q = -M; q <= M; ++q) {
      if (lens.fanMode == 1) ray.Y[0] = offset(q, lens.heightRadius) + lens.startY[0];
      if (lens.fanMode == 2) ray.V[0] = offset(q, lens.angleRadius) + lens.startV[0];
      if (p * p + q * q > M * M) continue;
      TraceRay(lens, ray);
      traced(ray);
    }
  }
}

// The problems of a parameter sheet for a mode (1 spot diagram, 2 and 3
// optimisation). A negative surface count refuses the run; so does, in
// modes 2 and 3, a pick-up reference outside the surfaces 0..n. The rest
// are warnings: cells without a number, counts beyond the limits, indices
// of 0, kind letters that do not do what they seem to.
std::vector<SheetProblem> CheckLensSheet(const SheetGrid& grid, int mode);
// The parameter sheet of a mode (1, 2, 3): its cells, the surface rows and
// the checks above.
const SheetTable& LensSheetTable(int mode);

// printf into a string, for parameter names, messages and sheets.
std::string Label(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quenzary::lens
