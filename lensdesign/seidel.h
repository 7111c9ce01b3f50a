// Third-order (Seidel) aberration sums of the prescription, surface by
// surface, from two paraxial rays:
//   the marginal ray from the axial object point through the edge of the
//   pupil (fan mode 1: parallel to the axis at height heightRadius on the
//   start plane; fan mode 2: from the axis of the start plane at the angle
//   angleRadius), and
//   the chief ray, the central ray of the sheet in its own meridional plane
//   (its start height and slope along the field direction).
// The ray grid of the spot diagram is the chief ray plus the marginal ray
// times a pupil coordinate, so the pupil is the grid's disc, centred on the
// central ray; with the central ray starting on the axis the stop is the
// start plane.
//
// With A = n i = n (u + c y) and Abar the same of the chief ray, the
// Lagrange invariant H = n (ubar y - u ybar), and the changes across the
// surface D(u/n), D(1/n), D(1/n^2):
//   SI   = -A^2 y D(u/n)           spherical aberration
//   SII  = -A Abar y D(u/n)        coma
//   SIII = -Abar^2 y D(u/n)        astigmatism
//   SIV  = -H^2 c D(1/n)           Petzval curvature
//   SV   = -Abar^3 y D(1/n^2) + Abar ybar c (2 Abar y - A ybar) D(1/n)
//                                  distortion (= Abar/A (SIII + SIV))
// and, against the first wavelength with dn = n(w) - n(1) and the rays of
// the first wavelength,
//   CL = A y D(dn/n)               axial colour
//   CT = Abar y D(dn/n)            lateral colour.
// The transverse aberrations on the paraxial image plane follow, with n'u'
// the image-space index times the marginal ray's slope (negative for a
// converging beam), pupil coordinate rho (azimuth phi from the field
// direction) and field fraction h:
//   e_t = 1/(2 n'u') [SI rho^3 cos phi + SII h rho^2 (2 + cos 2phi)
//                      + (3 SIII + SIV) h^2 rho cos phi + SV h^3]
//   e_s = 1/(2 n'u') [SI rho^3 sin phi + SII h rho^2 sin 2phi + (SIII + SIV) h^2 rho sin phi]
//   axial colour: CL/(n'u'), along the axis -CL/(n'u'^2); lateral: CT/(n'u').
// The signs are the usual ones: SI > 0 is undercorrected spherical
// aberration (the marginal focus in front of the paraxial one).
// A mirror is a surface behind which the index changes sign: D(1/n) takes
// -1/|n'| - 1/|n|; the other changes are those of the unfolded slopes.
#pragma once

#include <array>

#include "lens.h"

namespace quenzary::lens {

enum SeidelTerm { kSI, kSII, kSIII, kSIV, kSV, kSeidelTerms };

struct SeidelSums {
  int surfaces = 0;  // optical surfaces 1..surfaces (= n - 1)
  std::array<std::array<double, kSeidelTerms>, kSlots> surface{};  // entry k: surface k
  std::array<double, kSeidelTerms> total{};
  std::array<double, kSlots> axialColour{}, lateralColour{};  // per surface
  double CL = 0, CT = 0;     // totals against the first wavelength
  double petzvalSum = 0;     // sum of c (1/n - 1/n'): SIV = H^2 times it
  double lagrange = 0;       // H
  double imageSlope = 0;     // n'u' of the marginal ray behind surface n-1
  // Why the sums are not-a-number, or null when they are defined.
  const char* reason = nullptr;
};

// The sums of wavelength w (its colour sums against wavelength 1).
void SeidelSumsOf(const LensSystem& lens, int w, SeidelSums& out);

}  // namespace quenzary::lens
