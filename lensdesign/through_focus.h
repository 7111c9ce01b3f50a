// Through-focus: the RMS radius of a bundle's spots on planes shifted by s
// along z from the image surface, from each ray's point on the image
// surface and its slope in front of it, without tracing again:
//   x(s) = X - a s,  y(s) = Y - b s   (a = tan U, b = tan V in front of the image surface).
// About the centroid of each plane the mean square radius is the quadratic
//   r^2(s) = Sxx - 2 s Sxa + s^2 Saa,
//   Sxx = var X + var Y, Sxa = cov(X, a) + cov(Y, b), Saa = var a + var b,
// so the least RMS radius lies at s* = Sxa / Saa.
#pragma once

#include <cstddef>

namespace quenzary::lens {

// A ray that reached the image surface.
struct ImageRay {
  double x, y;  // point on the image surface
  double a, b;  // tan U, tan V of the ray in front of the image surface
};

struct FocusCurve {
  long rays = 0;
  double cx = 0, cy = 0, ca = 0, cb = 0;  // means
  double Sxx = 0, Sxa = 0, Saa = 0;       // the quadratic above
  double bestShift = 0;                    // s*: not-a-number without rays or when all rays are parallel
  double bestRms = 0;                      // RMS radius at s*

  double RmsAt(double shift) const;  // RMS radius on the plane shifted by `shift`
};

// The curve of rays[0..count).
FocusCurve FocusCurveOf(const ImageRay* rays, std::size_t count);

}  // namespace quenzary::lens
