#include "through_focus.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenzary::lens {

double FocusCurve::RmsAt(double s) const {
  const double r2 = Sxx - 2 * s * Sxa + s * s * Saa;
  return rays == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(r2 > 0 ? r2 : 0.0);
}

namespace {
// Rays whose slopes lie this close together are parallel (below).
constexpr double kParallelSlopes = 1e-10;
}  // namespace

FocusCurve FocusCurveOf(const ImageRay* rays, std::size_t count) {
  FocusCurve f;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  f.rays = static_cast<long>(count);
  if (count == 0) {
    f.cx = f.cy = f.ca = f.cb = f.Sxx = f.Sxa = f.Saa = f.bestShift = f.bestRms = kNaN;
    return f;
  }
  for (std::size_t i = 0; i < count; ++i) f.cx += rays[i].x, f.cy += rays[i].y, f.ca += rays[i].a, f.cb += rays[i].b;
  const double N = static_cast<double>(count);
  f.cx /= N, f.cy /= N, f.ca /= N, f.cb /= N;
  // Sums of the centred values (two passes, for spots far smaller than
  // their distance from the axis).
  for (std::size_t i = 0; i < count; ++i) {
    const double dx = rays[i].x - f.cx, dy = rays[i].y - f.cy, da = rays[i].a - f.ca, db = rays[i].b - f.cb;
    f.Sxx += dx * dx + dy * dy;
    f.Sxa += dx * da + dy * db;
    f.Saa += da * da + db * db;
  }
  f.Sxx /= N, f.Sxa /= N, f.Saa /= N;
  // Rays that leave with the same slopes (a parallel bundle through flat
  // surfaces) keep their radius on every plane. The trace leaves them
  // parallel only to its rounding — exactly within a wavelength, to a few
  // 1e-15 between wavelengths, whose angles it refracts apart and back —
  // and Sxa / Saa of such rays is a "focus" 10^10 or more spot radii away,
  // made of that rounding alone. Parallel is every slope within 1e-10 of
  // the first (relative to the largest slope where that is above 1).
  double spread = 0, largest = 1;
  for (std::size_t i = 0; i < count; ++i) {
    spread = std::max({spread, std::fabs(rays[i].a - rays[0].a), std::fabs(rays[i].b - rays[0].b)});
    largest = std::max({largest, std::fabs(rays[i].a), std::fabs(rays[i].b)});
  }
  if (!(f.Saa > 0) || spread <= kParallelSlopes * largest) {  // parallel rays
    f.bestShift = f.bestRms = kNaN;
    return f;
  }
  f.bestShift = f.Sxa / f.Saa;
  // The radius at s* from the rays themselves rather than Sxx - Sxa s*,
  // which cancels when the best spot is small.
  double r2 = 0;
  const double s = f.bestShift;
  for (std::size_t i = 0; i < count; ++i) {
    const double dx = (rays[i].x - f.cx) - (rays[i].a - f.ca) * s;
    const double dy = (rays[i].y - f.cy) - (rays[i].b - f.cb) * s;
    r2 += dx * dx + dy * dy;
  }
  f.bestRms = std::sqrt(r2 / N);
  return f;
}

}  // namespace quenzary::lens
