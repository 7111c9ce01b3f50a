#include "geometric_mtf.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quenzary/elementary.h"

namespace quenzary::lens {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Centroid of the spots.
void Centroid(const ImageRay* rays, std::size_t count, double& cx, double& cy) {
  cx = cy = 0;
  for (std::size_t i = 0; i < count; ++i) cx += rays[i].x, cy += rays[i].y;
  cx /= static_cast<double>(count), cy /= static_cast<double>(count);
}
}  // namespace

double MtfAt(const ImageRay* rays, std::size_t count, double ex, double ey, double frequency) {
  if (count == 0) return kNaN;
  double cx, cy;
  Centroid(rays, count, cx, cy);  // the modulus does not depend on the origin; near it the phases are small
  double re = 0, im = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double phase = -kTwoPi * frequency * ((rays[i].x - cx) * ex + (rays[i].y - cy) * ey);
    re += quenzary::cos(phase);
    im += quenzary::sin(phase);
  }
  return quenzary::hypot(re, im) / static_cast<double>(count);
}

void MtfCurveOf(const ImageRay* rays, std::size_t count, double ex, double ey, double cutoff, MtfCurve& out) {
  out.cutoff = cutoff;
  if (count == 0 || !std::isfinite(cutoff)) {
    out.tangential.fill(kNaN);
    out.sagittal.fill(kNaN);
    return;
  }
  double cx, cy;
  Centroid(rays, count, cx, cy);
  std::array<double, kMtfPoints> tr{}, ti{}, sr{}, si{};
  const double step = cutoff / (kMtfPoints - 1);
  for (std::size_t i = 0; i < count; ++i) {
    const double dx = rays[i].x - cx, dy = rays[i].y - cy;
    const double pt = dx * ex + dy * ey, ps = -dx * ey + dy * ex;
    const double qt = -kTwoPi * step * pt, qs = -kTwoPi * step * ps;
    const double rtc = quenzary::cos(qt), rts = quenzary::sin(qt), rsc = quenzary::cos(qs), rss = quenzary::sin(qs);
    double zt_re = 1, zt_im = 0, zs_re = 1, zs_im = 0;
    for (int k = 0; k < kMtfPoints; ++k) {
      tr[k] += zt_re, ti[k] += zt_im, sr[k] += zs_re, si[k] += zs_im;
      const double t_re = zt_re * rtc - zt_im * rts, t_im = zt_re * rts + zt_im * rtc;
      const double s_re = zs_re * rsc - zs_im * rss, s_im = zs_re * rss + zs_im * rsc;
      zt_re = t_re, zt_im = t_im, zs_re = s_re, zs_im = s_im;
    }
  }
  const double N = static_cast<double>(count);
  for (int k = 0; k < kMtfPoints; ++k) {
    out.tangential[k] = quenzary::hypot(tr[k], ti[k]) / N;
    out.sagittal[k] = quenzary::hypot(sr[k], si[k]) / N;
  }
}

double EncircledRadius(const ImageRay* rays, std::size_t count, double q, double* scratch) {
  if (count == 0 || !(q > 0 && q <= 1)) return kNaN;
  double cx, cy;
  Centroid(rays, count, cx, cy);
  if (!std::isfinite(cx) || !std::isfinite(cy)) return kNaN;  // spots too far out to sum; no radius may be NaN
  for (std::size_t i = 0; i < count; ++i) scratch[i] = quenzary::hypot(rays[i].x - cx, rays[i].y - cy);
  // The smallest radius with at least ceil(q N) spots inside or on it.
  std::size_t k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(count)));
  k = std::min(std::max<std::size_t>(k, 1), count) - 1;
  std::nth_element(scratch, scratch + k, scratch + count);
  return scratch[k];
}

}  // namespace quenzary::lens
