// Step 3 of the run: the image as the incoherent sum of the coherent images
// of 13 source points.
#include "projection.h"

#include <cmath>

#include "quenzary/progress.h"

namespace quenzary::projection {

int Projection::SourceShift(int p) const {
  const double s = std::floor(p * p_.sigma * p_.NA * 0.5 * p_.N * p_.delta / p_.lambda + 0.5);
  // From N on every shifted sample lies outside the grid; not-a-number too.
  if (!(std::fabs(s) < p_.N)) return p_.N;
  return static_cast<int>(s);
}

void Projection::ComputeImageIntensity() {
  kept_ = false;  // Fr, Fi become the field
  const int N = p_.N;
  const int h = N / 2;
  const double R = N * p_.delta * p_.NA / p_.lambda;  // pupil radius in frequency samples
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      II_[i][j] = 0;
      Sr_[i][j] = Fr_[i][j];
      Si_[i][j] = Fi_[i][j];
    }
  int points = 0;
  for (int p = -2; p <= 2; ++p) {
    for (int q = -2; q <= 2; ++q) {
      if (p * p + q * q > 4) continue;
      const int P = SourceShift(p);
      const int Q = SourceShift(q);
      for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
          const bool inPupil = (i - h) * (i - h) + (j - h) * (j - h) <= R * R;
          if (inPupil && 0 <= i + P && i + P < N && 0 <= j + Q && j + Q < N) {
            Fr_[i][j] = Sr_[i + P][j + Q];
            Fi_[i][j] = Si_[i + P][j + Q];
          } else {
            Fr_[i][j] = Fi_[i][j] = 0;
          }
        }
      }
      PupilTransform2D();
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) II_[i][j] += Fr_[i][j] * Fr_[i][j] + Fi_[i][j] * Fi_[i][j];
      ReportProgress(++points, 13);
    }
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) II_[i][j] = II_[i][j] / 13;
}

// The same image through fast transforms. Per run: the lens factors of both
// axes and their product over the pupil. Per distinct source shift (σ = 0
// makes all 13 coincide): the shifted spectrum times that product, a fast
// transform along j of the rows that hold light, then along i of every
// column, adding |E|² times the number of points with this shift. The
// constant factors (-1)^m·√-1^n after each transform have modulus 1 and
// drop out of the intensity. Fr and Fi keep the spectrum.
void Projection::ComputeImageIntensityFast() {
  const int N = p_.N;
  const int h = N / 2;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) II_[i][j] = 0;
  if (N < 2) return;  // no interval to sum over: the image stays 0
  const double R = N * p_.delta * p_.NA / p_.lambda;
  fft_.Prepare(N);
  for (int k = 0; k < N; ++k) {
    lensX_[k] = LensFactor(2, N, k);
    lensY_[k] = LensFactor(1, N, k);
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const Complex a = lensX_[i], b = lensY_[j];
      pupil_[i][j] = {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    }

  struct Shift {
    int P, Q, count;
  };
  std::array<Shift, 13> shifts{};
  int distinct = 0;
  for (int p = -2; p <= 2; ++p)
    for (int q = -2; q <= 2; ++q) {
      if (p * p + q * q > 4) continue;
      const Shift s{SourceShift(p), SourceShift(q), 1};
      int k = 0;
      while (k < distinct && (shifts[k].P != s.P || shifts[k].Q != s.Q)) ++k;
      if (k < distinct)
        ++shifts[k].count;
      else
        shifts[distinct++] = s;
    }

  for (int s = 0; s < distinct; ++s) {
    const int P = shifts[s].P, Q = shifts[s].Q;
    const double weight = shifts[s].count;
    int first = N, last = -1;  // rows that hold light
    for (int i = 0; i < N; ++i) {
      if (i + P < 0 || i + P >= N || !((i - h) * (i - h) <= R * R)) continue;
      if (first == N) first = i;
      last = i;
      Complex* row = field_[i].data();
      for (int j = 0; j < N; ++j) {
        const bool inPupil = (i - h) * (i - h) + (j - h) * (j - h) <= R * R;
        if (!inPupil || j + Q < 0 || j + Q >= N) {
          row[j] = {};
          continue;
        }
        const Complex a = pupil_[i][j];
        const double gr = Fr_[i + P][j + Q], gi = Fi_[i + P][j + Q];
        row[j] = {a.re * gr - a.im * gi, a.re * gi + a.im * gr};
      }
      fft_.Inverse(row);
    }
    if (last < 0) continue;  // no light through the pupil
    for (int m = 0; m < N; ++m) {
      for (int i = 0; i < N; ++i) line_[i] = (i >= first && i <= last) ? field_[i][m] : Complex{};
      fft_.Inverse(line_.data());
      for (int i = 0; i < N; ++i) {
        const double intensity = line_[i].re * line_[i].re + line_[i].im * line_[i].im;
        II_[i][m] += weight == 1 ? intensity : weight * intensity;
      }
    }
    ReportProgress(s + 1, distinct);
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) II_[i][j] = II_[i][j] / 13;
}

}  // namespace quenzary::projection
