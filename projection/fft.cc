#include "fft.h"

#include <cmath>

#include "quenzary/elementary.h"

namespace quenzary::projection {

namespace {

inline Complex Mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex Add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex Sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex TimesI(Complex a) { return {-a.im, a.re}; }

}  // namespace

void Fft::Prepare(int n) {
  n_ = 0;
  factorCount_ = 0;
  if (n < 1 || n > kMaxLength) return;
  int rest = n;
  while (rest % 4 == 0) factors_[factorCount_++] = 4, rest /= 4;
  while (rest % 2 == 0) factors_[factorCount_++] = 2, rest /= 2;
  for (int p = 3; rest > 1; p += 2)
    while (rest % p == 0) factors_[factorCount_++] = p, rest /= p;
  // exp(2π√-1·j/n) = √-1^q·exp(√-1·a): q the nearest quarter turn to j/n,
  // exact in integers, and |a| ≤ π/4 the rest, so that the angle carries
  // one or two roundings of its own size only and the quarter turns come
  // out exact. sin and cos are the project's: the same bits everywhere.
  constexpr double kHalfPi = 1.5707963267948966;
  for (int j = 0; j < n; ++j) {
    const long long four = 4LL * j;
    const long long q = (2 * four + n) / (2LL * n);  // nearest to 4j/n
    const double a = kHalfPi * (static_cast<double>(four - q * n) / n);
    double s, c;
    quenzary::sincos(a, &s, &c);
    switch (q & 3) {
      case 0: twiddle_[j] = {c, s}; break;
      case 1: twiddle_[j] = {-s, c}; break;
      case 2: twiddle_[j] = {-c, -s}; break;
      default: twiddle_[j] = {s, -c}; break;
    }
  }
  n_ = n;
}

void Fft::Inverse(Complex* x) {
  if (n_ == 0) return;
  for (int k = 0; k < n_; ++k) scratch_[k] = x[k];
  Pass(scratch_.data(), x, n_, 1, 0);
}

// out[0 .. n-1] = the transform of length n of in[0], in[stride], ...
// The p sub-transforms of length m = n/p over the residues of the index
// modulo p land in out[r·m ...]; one butterfly per s then combines them.
void Fft::Pass(const Complex* in, Complex* out, int n, int stride, int level) {
  if (n == 1) {
    out[0] = in[0];
    return;
  }
  const int p = factors_[level];
  const int m = n / p;
  for (int r = 0; r < p; ++r) Pass(in + r * stride, out + r * m, m, stride * p, level + 1);
  const int step = n_ / n;  // twiddle_[j·step] = exp(2π√-1·j/n)
  for (int s = 0; s < m; ++s) {
    if (p == 2) {
      const Complex a = out[s];
      const Complex b = Mul(out[m + s], twiddle_[s * step]);
      out[s] = Add(a, b);
      out[m + s] = Sub(a, b);
    } else if (p == 4) {
      const Complex t0 = out[s];
      const Complex t1 = Mul(out[m + s], twiddle_[s * step]);
      const Complex t2 = Mul(out[2 * m + s], twiddle_[2 * s * step]);
      const Complex t3 = Mul(out[3 * m + s], twiddle_[3 * s * step]);
      const Complex a = Add(t0, t2), b = Sub(t0, t2), c = Add(t1, t3), d = TimesI(Sub(t1, t3));
      out[s] = Add(a, c);
      out[m + s] = Add(b, d);
      out[2 * m + s] = Sub(a, c);
      out[3 * m + s] = Sub(b, d);
    } else {
      for (int r = 0; r < p; ++r) radix_[r] = r == 0 ? out[s] : Mul(out[r * m + s], twiddle_[r * s * step]);
      const int rootStep = n_ / p;  // twiddle_[j·rootStep] = exp(2π√-1·j/p)
      for (int q = 0; q < p; ++q) {
        Complex sum = radix_[0];
        for (int r = 1; r < p; ++r) sum = Add(sum, Mul(radix_[r], twiddle_[(r * q) % p * rootStep]));
        out[q * m + s] = sum;
      }
    }
  }
}

}  // namespace quenzary::projection
