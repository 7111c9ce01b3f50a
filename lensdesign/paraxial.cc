#include "paraxial.h"

#include <cmath>
#include <limits>

#include "quenzary/elementary.h"

namespace quenzary::lens {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ParaxialMatrix Times(const ParaxialMatrix& a, const ParaxialMatrix& b) {  // a after b
  return {a.A * b.A + a.B * b.C, a.A * b.B + a.B * b.D, a.C * b.A + a.D * b.C, a.C * b.B + a.D * b.D};
}

double Finite(double v) { return std::isfinite(v) ? v : kNaN; }
}  // namespace

double ParaxialSlopeAfter(const LensSystem& lens, int w, int k, double y, double u) {
  const double c = lens.curvature[k];
  const double n = MediumIndex(lens, w, k - 1);
  const double n2 = lens.refIndex[w][k];
  if (n2 < 0) return u + 2 * c * y;
  if (n2 == 0) return kNaN;
  return (n * u - y * c * (n2 - n)) / n2;
}

ParaxialMatrix SurfaceMatrix(const LensSystem& lens, int w, int first, int last) {
  ParaxialMatrix m;
  for (int k = first; k <= last; ++k) {
    if (k > first) {  // the gap behind surface k-1
      const double t = lens.spacing[k - 1] / MediumIndex(lens, w, k - 1);
      m = Times({1, t, 0, 1}, m);
    }
    const double c = lens.curvature[k];
    const double n = MediumIndex(lens, w, k - 1);
    const double n2 = MediumIndex(lens, w, k);
    if (IsMirror(lens, w, k))
      m = Times({1, 0, 2 * n2 * c, n2 / n}, m);  // w' = n' (w / n + 2 c y)
    else
      m = Times({1, 0, -c * (n2 - n), n2 == 0 ? kNaN : 1.0}, m);
  }
  return m;
}

FieldDirection FieldDirectionOf(const LensSystem& lens) {
  const double ax = quenzary::tan(lens.startU[0]), ay = quenzary::tan(lens.startV[0]);
  const double px = lens.startX[0], py = lens.startY[0];
  const double angle = quenzary::hypot(ax, ay), point = quenzary::hypot(px, py);
  const bool pointFirst = lens.fanMode == 2;
  if (pointFirst && point > 0 && std::isfinite(point)) return {px / point, py / point};
  if (angle > 0 && std::isfinite(angle)) return {ax / angle, ay / angle};
  if (point > 0 && std::isfinite(point)) return {px / point, py / point};
  return {};
}

ParaxialFigures ParaxialFiguresOf(const LensSystem& lens, int w) {
  ParaxialFigures f;
  const int n = lens.surfaceCount;
  if (n < 2) {
    f.efl = f.bfl = f.ffd = f.principalFront = f.principalRear = f.imageDistance = f.focusShift = f.imageX =
        f.imageY = f.magnification = kNaN;
    f.objectIndex = f.imageIndex = kNaN;
    return f;
  }
  const double n0 = MediumIndex(lens, w, 0);
  const double nImage = MediumIndex(lens, w, n - 1);
  f.objectIndex = n0;
  f.imageIndex = nImage;
  const ParaxialMatrix m = SurfaceMatrix(lens, w, 1, n - 1);
  // A parallel ray in front of surface 1 (w = 0) leaves with w' = C y.
  f.efl = Finite(-1 / m.C);
  f.bfl = Finite(-m.A * nImage / m.C);
  f.ffd = Finite(m.D * n0 / m.C);
  f.principalFront = Finite(f.ffd + n0 * f.efl);
  f.principalRear = Finite(f.bfl - nImage * f.efl);

  // The whole system from the start plane: its gap to surface 1 in front.
  const ParaxialMatrix s = Times(m, {1, lens.spacing[0] / n0, 0, 1});
  if (lens.fanMode == 2) {
    // The object is the start point: the axial point's image is where a
    // ray leaving it (y = 0) crosses the axis again.
    f.imageDistance = Finite(-s.B * nImage / s.D);
  } else {
    f.imageDistance = f.bfl;  // object at infinity: the rear focal point
  }
  f.focusShift = Finite(f.imageDistance - lens.spacing[n - 1]);
  // Heights on the paraxial image plane: y = (A + d C / n') h + (B + d D / n') n0 u.
  const double d = f.imageDistance;
  const double heightGain = s.A + d * s.C / nImage;
  const double slopeGain = (s.B + d * s.D / nImage) * n0;
  f.imageX = Finite(heightGain * lens.startX[0] - slopeGain * quenzary::tan(lens.startU[0]));
  f.imageY = Finite(heightGain * lens.startY[0] - slopeGain * quenzary::tan(lens.startV[0]));
  if (lens.fanMode != 2) {
    // At the focal plane the start height has no effect: heightGain is 0
    // up to rounding.
    f.imageX = Finite(-slopeGain * quenzary::tan(lens.startU[0])) + 0.0;
    f.imageY = Finite(-slopeGain * quenzary::tan(lens.startV[0])) + 0.0;
  }
  f.magnification = lens.fanMode == 2 ? Finite(heightGain) : kNaN;
  return f;
}

}  // namespace quenzary::lens
