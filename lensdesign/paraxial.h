// First-order (paraxial) optics of the prescription: the linear trace of
// heights and slopes through the surfaces of one wavelength, and the
// cardinal points and conjugate figures that follow from it.
//
// Conventions are those of the exact trace: z along the axis, a curvature
// whose centre lies on the +z side is positive, and behind a mirror the
// coordinates are mirrored at its vertex plane so that light keeps going
// towards +z ("unfolded"). A paraxial slope u is dx/dz (the exact trace's
// angle U has slope -tan U). The optical surfaces are 1..n-1; the image
// surface n only receives the rays. Decentring is ignored here: these are
// the figures of the centred system.
#pragma once

#include "lens.h"

namespace quenzary::lens {

// (y, w = n u) behind a stretch of the system from (y, w) in front of it:
// y' = A y + B w, w' = C y + D w. Indices are magnitudes.
struct ParaxialMatrix {
  double A = 1, B = 0, C = 0, D = 1;
};

// Index magnitude of the medium behind surface k at wavelength w, and
// whether surface k reflects.
inline double MediumIndex(const LensSystem& lens, int w, int k) {
  const double n = lens.refIndex[w][k];
  return n < 0 ? -n : n;
}
inline bool IsMirror(const LensSystem& lens, int w, int k) { return lens.refIndex[w][k] < 0; }

// The slope behind surface k of a ray meeting it at height y with slope u:
// refraction n' u' = n u - y c (n' - n); reflection u' = u + 2 c y (in the
// unfolded coordinates). Not-a-number behind an index of 0.
double ParaxialSlopeAfter(const LensSystem& lens, int w, int k, double y, double u);

// The matrix of surfaces first..last, from just in front of surface first
// to just behind surface last, with the gaps between them.
ParaxialMatrix SurfaceMatrix(const LensSystem& lens, int w, int first, int last);

// The meridional direction of the central ray's field (a unit vector in
// x, y): its start angles for an object at infinity (fan mode other than
// 2), its start point for an object on the start plane (fan mode 2), the
// other when that one is zero, and y when both are.
struct FieldDirection {
  double x = 0, y = 1;
};
FieldDirection FieldDirectionOf(const LensSystem& lens);

// First-order figures of one wavelength. Lengths are signed along z.
// Not-a-number where the system does not define them: no optical surface
// (n < 2), an afocal system (no power), an index of 0.
struct ParaxialFigures {
  double efl = 0;             // effective focal length 1 / power (power = -C of surfaces 1..n-1)
  double bfl = 0;             // vertex of surface n-1 to the rear focal point
  double ffd = 0;             // vertex of surface 1 to the front focal point
  double principalFront = 0;  // vertex of surface 1 to the front principal plane
  double principalRear = 0;   // vertex of surface n-1 to the rear principal plane
  double imageDistance = 0;   // vertex of surface n-1 to the paraxial image of the sheet's object
  double focusShift = 0;      // paraxial image minus the image surface's vertex
  double imageX = 0, imageY = 0;  // where the central ray's paraxial trace meets the paraxial image plane
  double magnification = 0;   // image over object height (fan mode 2; not-a-number otherwise)
  double objectIndex = 0, imageIndex = 0;  // |n| in front of surface 1 and behind surface n-1
};
ParaxialFigures ParaxialFiguresOf(const LensSystem& lens, int w);

}  // namespace quenzary::lens
