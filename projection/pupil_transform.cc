// The lens transform: the trapezoidal inverse Fourier sum whose kernel holds
// defocus and wavefront error, literal and through the fast transform.
#include "projection.h"

#include <cmath>
#include "quenzary/elementary.h"

namespace quenzary::projection {

void Projection::PupilTransform1D(double* re, double* im, int n, int axis) {
  if (n > static_cast<int>(outRe_.size())) return;  // longer than the output vectors: left as it is
  const int N = p_.N;
  const double kappa = n * 0.5;                      // centre of the index range
  const double q = p_.lambda / (N * p_.NA * p_.delta);  // pupil coordinate per frequency sample
  const double D = 2 * N * p_.delta * p_.delta;       // defocus denominator
  const double Zl = p_.z * p_.lambda;
  const double K = N / p_.lambda;
  const double A3 = axis == 1 ? p_.A3y : p_.A3x;
  const double A4 = axis == 1 ? p_.A4y : p_.A4x;
  for (int m = 0; m < n; ++m) {
    const double x = m - kappa;
    double outRe = 0, outIm = 0;
    for (int k = 0; k < n - 1; ++k) {
      const double t0 = k - kappa;
      const double t1 = t0 + 1;
      const double r0 = t0 * q;
      const double r1 = t1 * q;
      const double phi0 = (t0 * x - (Zl * t0 * t0) / D) + ((A4 * r0 + A3) * r0 * r0 * r0) * K;
      const double phi1 = (t1 * x - (Zl * t1 * t1) / D) + ((A4 * r1 + A3) * r1 * r1 * r1) * K;
      const double theta0 = (phi0 * pi_ * 2) / n;
      const double theta1 = (phi1 * pi_ * 2) / n;
      double c0, s0, c1, s1;
      quenzary::sincos(theta0, &s0, &c0);
      quenzary::sincos(theta1, &s1, &c1);
      outRe += 0.5 * ((c0 * re[k] - s0 * im[k]) + (c1 * re[k + 1] - s1 * im[k + 1]));
      outIm += 0.5 * ((c1 * im[k + 1] + s1 * re[k + 1]) + (s0 * re[k] + c0 * im[k]));
    }
    outRe_[m] = outRe;
    outIm_[m] = outIm;
  }
  for (int m = 0; m < n; ++m) {
    re[m] = outRe_[m];
    im[m] = outIm_[m];
  }
}

void Projection::PupilTransform2D() {
  kept_ = false;  // transforms Fr, Fi in place
  const int N = p_.N;
  for (int i = 0; i < N; ++i) PupilTransform1D(Fr_[i].data(), Fi_[i].data(), N, 1);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      Tr_[j][i] = Fr_[i][j];
      Ti_[j][i] = Fi_[i][j];
    }
  for (int j = 0; j < N; ++j) PupilTransform1D(Tr_[j].data(), Ti_[j].data(), N, 2);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      Fr_[i][j] = Tr_[j][i];
      Fi_[i][j] = Ti_[j][i];
    }
}

// With t = k - n/2 and x = m - n/2 the kernel phase 2π·t·x/n splits into
// 2π·k·m/n - π·k - π·m + π·n/2: the lens sum is a plain inverse DFT of the
// samples times w_k·(-1)^k·exp(√-1·lens phase), followed by (-1)^m·√-1^n.
Complex Projection::LensFactor(int axis, int n, int k) const {
  const int N = p_.N;
  const double kappa = n * 0.5;
  const double q = p_.lambda / (N * p_.NA * p_.delta);
  const double D = 2 * N * p_.delta * p_.delta;
  const double Zl = p_.z * p_.lambda;
  const double K = N / p_.lambda;
  const double A3 = axis == 1 ? p_.A3y : p_.A3x;
  const double A4 = axis == 1 ? p_.A4y : p_.A4x;
  const double t = k - kappa;
  const double r = t * q;
  const double phi = -(Zl * t * t) / D + ((A4 * r + A3) * r * r * r) * K;
  const double theta = (phi * pi_ * 2) / n;
  double w = (k == 0 || k == n - 1) ? 0.5 : 1.0;  // trapezoid weights
  if (k % 2 != 0) w = -w;
  double s, c;
  quenzary::sincos(theta, &s, &c);
  return {w * c, w * s};
}

void Projection::PupilTransform1DFast(double* re, double* im, int n, int axis) {
  if (n > kMaxSamples) return;  // longer than the transform supports: left as it is
  if (n < 2) {  // no interval to sum over
    for (int m = 0; m < n; ++m) re[m] = im[m] = 0;
    return;
  }
  for (int k = 0; k < n; ++k) {
    const Complex f = LensFactor(axis, n, k);
    line_[k] = {f.re * re[k] - f.im * im[k], f.re * im[k] + f.im * re[k]};
  }
  fft_.Prepare(n);
  fft_.Inverse(line_.data());
  const int quarter = n % 4;  // √-1^n
  for (int m = 0; m < n; ++m) {
    Complex v = line_[m];
    if (m % 2 != 0) v = {-v.re, -v.im};
    if (quarter == 1) v = {-v.im, v.re};
    if (quarter == 2) v = {-v.re, -v.im};
    if (quarter == 3) v = {v.im, -v.re};
    re[m] = v.re;
    im[m] = v.im;
  }
}

}  // namespace quenzary::projection
