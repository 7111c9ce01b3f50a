// Step 2 of the run: the closed-form spectrum of the mask rectangles.
#include "projection.h"

#include <cmath>
#include "quenzary/elementary.h"

namespace quenzary::projection {

void Projection::EdgeFactor(double e1, double e2, double offset, double* re, double* im) const {
  const int N = p_.N;
  const int h = N / 2;
  for (int i = 0; i < N; ++i) {
    const double u = (i - h) + offset;
    if (u != 0) {
      const double a1 = 2 * pi_ * e1 * u / N;
      const double a2 = 2 * pi_ * e2 * u / N;
      double s1, c1, s2, c2;  // sincos: the bits of sin and cos, one reduction
      quenzary::sincos(a1, &s1, &c1);
      quenzary::sincos(a2, &s2, &c2);
      re[i] = (s2 - s1) / (2 * pi_ * u);
      im[i] = (c2 - c1) / (2 * pi_ * u);
    } else {
      re[i] = (e2 - e1) / N;
      im[i] = 0;
    }
  }
}

void Projection::ComputeMaskSpectrum() {
  const int N = p_.N;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Fr_[i][j] = Fi_[i][j] = 0;
  // Frequency offsets of the illumination tilt, in samples.
  const double ox = p_.N * p_.delta * p_.sx / p_.lambda;
  const double oy = p_.N * p_.delta * p_.sy / p_.lambda;
  double* Xr = xr_[0].data();
  double* Xi = xi_[0].data();
  double* Yr = yr_[0].data();
  double* Yi = yi_[0].data();
  for (int k = 0; k < p_.M; ++k) {
    const MaskRect& r = rects_[k];
    EdgeFactor(r.x1, r.x2, ox, Xr, Xi);
    EdgeFactor(r.y1, r.y2, oy, Yr, Yi);
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const double Pr = Xr[i] * Yr[j] - Xi[i] * Yi[j];
        const double Pi = Xi[i] * Yr[j] + Xr[i] * Yi[j];
        Fr_[i][j] += r.a_re * Pr - r.a_im * Pi;
        Fi_[i][j] += r.a_re * Pi + r.a_im * Pr;
      }
    }
  }
}

// F = Σ_k (a_k·X_k) ⊗ Y_k: a complex matrix product over the rectangles,
// taken in blocks so that the factors stay in cache.
void Projection::ComputeMaskSpectrumFast() {
  const int N = p_.N;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Fr_[i][j] = Fi_[i][j] = 0;
  const double ox = p_.N * p_.delta * p_.sx / p_.lambda;
  const double oy = p_.N * p_.delta * p_.sy / p_.lambda;
  for (int first = 0; first < p_.M; first += kRectBlock) {
    const int count = p_.M - first < kRectBlock ? p_.M - first : kRectBlock;
    for (int t = 0; t < count; ++t) {
      const MaskRect& r = rects_[first + t];
      EdgeFactor(r.x1, r.x2, ox, xr_[t].data(), xi_[t].data());
      EdgeFactor(r.y1, r.y2, oy, yr_[t].data(), yi_[t].data());
      for (int i = 0; i < N; ++i) {
        const double xr = xr_[t][i], xi = xi_[t][i];
        xr_[t][i] = r.a_re * xr - r.a_im * xi;
        xi_[t][i] = r.a_re * xi + r.a_im * xr;
      }
    }
    for (int i = 0; i < N; ++i) {
      double* fr = Fr_[i].data();
      double* fi = Fi_[i].data();
      for (int t = 0; t < count; ++t) {
        const double xr = xr_[t][i], xi = xi_[t][i];
        const double* yr = yr_[t].data();
        const double* yi = yi_[t].data();
        for (int j = 0; j < N; ++j) {
          fr[j] += xr * yr[j] - xi * yi[j];
          fi[j] += xr * yi[j] + xi * yr[j];
        }
      }
    }
  }
}

}  // namespace quenzary::projection
