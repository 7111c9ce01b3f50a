// Geometric modulation transfer and encircled energy of a spot diagram.
// Each spot carries the same share of the light. The line spread function
// along a unit direction e is the distribution of the spots' coordinates
// p = x e_x + y e_y, and the geometric MTF its Fourier transform's modulus:
//   MTF(f) = | (1/N) sum_j exp(-2 pi i f p_j) |.
// Tangential: e along the field's meridional direction; sagittal: e across
// it. The encircled-energy radius of a share q is the least radius about
// the centroid holding at least q N of the N spots.
#pragma once

#include <array>
#include <cstddef>

#include "through_focus.h"

namespace quenzary::lens {

inline constexpr int kMtfPoints = 41;  // frequencies 0, cutoff/40, ..., cutoff

struct MtfCurve {
  double cutoff = 0;
  std::array<double, kMtfPoints> tangential{}, sagittal{};
  double Frequency(int k) const { return cutoff * k / (kMtfPoints - 1); }
};

// The MTF at one frequency along (ex, ey), summed as written above.
double MtfAt(const ImageRay* rays, std::size_t count, double ex, double ey, double frequency);

// Both curves at the kMtfPoints frequencies up to `cutoff`, (ex, ey) the
// tangential direction. The phase of each spot advances by a fixed
// rotation from one frequency to the next (no sine or cosine per point).
void MtfCurveOf(const ImageRay* rays, std::size_t count, double ex, double ey, double cutoff, MtfCurve& out);

// Radius about the centroid that holds the share q (0 < q <= 1) of the
// spots; `scratch` holds `count` doubles. Not-a-number without spots.
double EncircledRadius(const ImageRay* rays, std::size_t count, double q, double* scratch);

}  // namespace quenzary::lens
