// Small prescriptions for the analysis tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "lens.h"

namespace quenzary::lens::fixture {

// Surface k: curvature, spacing to the next vertex, and the index behind it
// at each wavelength.
struct SurfaceRow {
  double curvature, spacing;
  std::vector<double> index;
};

inline LensSystem MakeLens(std::initializer_list<SurfaceRow> rows) {
  LensSystem lens;
  int k = 0;
  for (const SurfaceRow& r : rows) {
    lens.curvature[k] = r.curvature;
    lens.spacing[k] = r.spacing;
    for (std::size_t w = 0; w < r.index.size(); ++w) lens.refIndex[w + 1][k] = r.index[w];
    lens.wavelengthCount = static_cast<int>(r.index.size());
    ++k;
  }
  lens.surfaceCount = k - 1;
  ComputeVertexPositions(lens);
  SelectWavelength(lens, 1);
  return lens;
}

// A parallel bundle (fan mode 1) of radius `pupil` at field angle U.
inline void ParallelBundle(LensSystem& lens, double pupil, double U, int steps) {
  lens.fanMode = 1;
  lens.gridSteps = steps;
  lens.heightRadius = pupil;
  lens.startU[0] = U;
}

// The example doublet (f = 100, 3 wavelengths), its image surface at `back`.
inline LensSystem ExampleDoublet(double back = 94.35) {
  return MakeLens({{0, 20, {1, 1, 1}},
                   {0.020967, 6, {1.52238, 1.51680, 1.51432}},
                   {-0.022729, 2.5, {1.63208, 1.62004, 1.61503}},
                   {-0.002405, back, {1, 1, 1}},
                   {0, 0, {1, 1, 1}}});
}

// The Cooke triplet of W. J. Smith, Modern Optical Engineering (4th ed.,
// chapter 6): SK4 1.61272, SF2 1.64769, a plane stop 2.00 behind the flint;
// published EFL 101.181 and back focus 77.405. The image surface at `back`.
inline LensSystem CookeTriplet(double back = 77.405) {
  const double sk4 = 1.61272, sf2 = 1.64769;
  return MakeLens({{0, 10, {1}},
                   {1 / 37.40, 5.90, {sk4}},
                   {-1 / 341.48, 12.93, {1}},
                   {-1 / 42.65, 2.50, {sf2}},
                   {1 / 36.40, 2.00, {1}},
                   {0, 9.85, {1}},
                   {1 / 204.52, 5.90, {sk4}},
                   {-1 / 37.05, back, {1}},
                   {0, 0, {1}}});
}

}  // namespace quenzary::lens::fixture
