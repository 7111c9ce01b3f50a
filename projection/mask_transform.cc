// Step 2 of the run: the closed-form spectrum of the mask rectangles.
#include "projection.h"

#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
  kept_ = false;
  const int N = p_.N;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Fr_[i][j] = Fi_[i][j] = 0;
  const double ox = OffsetX();
  const double oy = OffsetY();
  double* Xr = xr_.data();
  double* Xi = xi_.data();
  double* Yr = yr_.data();
  double* Yi = yi_.data();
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

// F = Σ_k a_k·(X_k ⊗ Y_k), the rectangles' outer products summed block by
// block of rectangles. Within a block every strip of four samples along j
// keeps its sums in registers while the block's rectangles pass in their
// order, so every sample receives exactly the literal terms, formed in the
// literal order and added rectangle after rectangle: the bits of the
// literal sum. Columns from N up to the next multiple of 4 are computed
// alongside and never read.
//
// A block holds rectangles of one kind of amplitude. With a_im = 0 the
// literal a_re·Re P − a_im·Im P differs from a_re·Re P at most in the sign
// of a zero, and so does a_re·Im P + a_im·Re P from a_re·Im P (the factors
// are finite or not-a-number, so a_im·P is a zero or not-a-number). A sum
// that starts at +0 is never −0, and adding either zero to it gives the same
// bits: the real and unit kinds drop those products (and the unit kind the
// multiplication by 1) without changing a bit.
void Projection::ComputeMaskSpectrumFast() {
  kept_ = false;
  const int N = p_.N;
  if (N <= 0) return;
  const int width = (N + 3) / 4 * 4;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < width; ++j) Fr_[i][j] = Fi_[i][j] = 0;
  for (auto& used : factorUsed_) used.fill(false);
  auto kind = [&](int k) {
    const MaskRect& r = rects_[k];
    return r.a_im != 0 ? AmplitudeKind::kComplex : r.a_re == 1 ? AmplitudeKind::kUnit : AmplitudeKind::kReal;
  };
  for (int first = 0; first < p_.M;) {
    const AmplitudeKind k = kind(first);
    int count = 1;
    while (count < kRectBlock && first + count < p_.M && kind(first + count) == k) ++count;
    FillFactorBlock(first, count);
    switch (k) {
      case AmplitudeKind::kComplex: AddFactorBlock<AmplitudeKind::kComplex>(count); break;
      case AmplitudeKind::kReal: AddFactorBlock<AmplitudeKind::kReal>(count); break;
      case AmplitudeKind::kUnit: AddFactorBlock<AmplitudeKind::kUnit>(count); break;
    }
    first += count;
  }
}

// Rectangles of a mask share edge pairs (the columns and rows of an
// array, the extent of parallel lines): a pair's factor is formed once per
// spectrum and kept in a slot picked by the edges' bits.
int Projection::FactorSlot(int axis, double e1, double e2) {
  std::uint64_t b1, b2;
  std::memcpy(&b1, &e1, sizeof b1);
  std::memcpy(&b2, &e2, sizeof b2);
  std::uint64_t mix = (b1 * 0x9E3779B97F4A7C15ull) ^ (b2 + 0x632BE59BD9B4E019ull + (b1 << 6) + (b1 >> 2));
  mix = (mix ^ (mix >> 29)) * 0xBF58476D1CE4E5B9ull;
  const int home = static_cast<int>((mix >> 32) % kFactorSlots);
  // The pair's slot among the next few, else the first free one of them,
  // else the home slot anew.
  int slot = home;
  for (int probe = 0; probe < 8; ++probe) {
    const int at = (home + probe) % kFactorSlots;
    const FactorEdges& edges = factorEdges_[axis][at];
    if (!factorUsed_[axis][at]) {
      slot = at;
      break;
    }
    if (std::memcmp(&edges.e1, &e1, sizeof e1) == 0 && std::memcmp(&edges.e2, &e2, sizeof e2) == 0) return at;
  }
  EdgeFactor(e1, e2, axis == 0 ? OffsetX() : OffsetY(), factorRe_[axis][slot].data(), factorIm_[axis][slot].data());
  factorEdges_[axis][slot] = {e1, e2};
  factorUsed_[axis][slot] = true;
  return slot;
}

void Projection::FillFactorBlock(int first, int count) {
  const int N = p_.N;
  for (int t = 0; t < count; ++t) {
    const MaskRect& r = rects_[first + t];
    const int sx = FactorSlot(0, r.x1, r.x2);
    const double* xr = factorRe_[0][sx].data();
    const double* xi = factorIm_[0][sx].data();
    for (int i = 0; i < N; ++i) xf_[i * count + t] = {xr[i], xr[i], xi[i], xi[i]};
    const int sy = FactorSlot(1, r.y1, r.y2);
    const double* yr = factorRe_[1][sy].data();
    const double* yi = factorIm_[1][sy].data();
    for (int s = 0; s < (N + 3) / 4; ++s)
      for (int l = 0; l < 4; ++l) {
        const int j = 4 * s + l;
        yf_[s * count + t][l] = j < N ? yr[j] : 0;
        yf_[s * count + t][4 + l] = j < N ? yi[j] : 0;
      }
    ampl_[t] = {r.a_re, r.a_re, r.a_im, r.a_im};
  }
}

#ifdef __SSE2__

template <Projection::AmplitudeKind kKind>
void Projection::AddFactorBlock(int count) {
  const int N = p_.N;
  const int strips = (N + 3) / 4;
  for (int i = 0; i < N; ++i) {
    double* fr = Fr_[i].data();
    double* fi = Fi_[i].data();
    for (int s = 0; s < strips; ++s) {
      __m128d r0 = _mm_loadu_pd(fr + 4 * s), r1 = _mm_loadu_pd(fr + 4 * s + 2);
      __m128d i0 = _mm_loadu_pd(fi + 4 * s), i1 = _mm_loadu_pd(fi + 4 * s + 2);
      const double* x = xf_[i * count].data();
      const double* y = yf_[s * count].data();
      const double* a = ampl_[0].data();
      for (int t = 0; t < count; ++t, x += 4, y += 8, a += 4) {
        const __m128d xr = _mm_load_pd(x), xi = _mm_load_pd(x + 2);
        const __m128d yr0 = _mm_load_pd(y), yr1 = _mm_load_pd(y + 2);
        const __m128d yi0 = _mm_load_pd(y + 4), yi1 = _mm_load_pd(y + 6);
        // P = X(i)·Y(j); F += a·P, as the literal routine writes it.
        const __m128d pr0 = _mm_sub_pd(_mm_mul_pd(xr, yr0), _mm_mul_pd(xi, yi0));
        const __m128d pi0 = _mm_add_pd(_mm_mul_pd(xi, yr0), _mm_mul_pd(xr, yi0));
        const __m128d pr1 = _mm_sub_pd(_mm_mul_pd(xr, yr1), _mm_mul_pd(xi, yi1));
        const __m128d pi1 = _mm_add_pd(_mm_mul_pd(xi, yr1), _mm_mul_pd(xr, yi1));
        if constexpr (kKind == AmplitudeKind::kComplex) {
          const __m128d ar = _mm_load_pd(a), ai = _mm_load_pd(a + 2);
          r0 = _mm_add_pd(r0, _mm_sub_pd(_mm_mul_pd(ar, pr0), _mm_mul_pd(ai, pi0)));
          i0 = _mm_add_pd(i0, _mm_add_pd(_mm_mul_pd(ar, pi0), _mm_mul_pd(ai, pr0)));
          r1 = _mm_add_pd(r1, _mm_sub_pd(_mm_mul_pd(ar, pr1), _mm_mul_pd(ai, pi1)));
          i1 = _mm_add_pd(i1, _mm_add_pd(_mm_mul_pd(ar, pi1), _mm_mul_pd(ai, pr1)));
        } else if constexpr (kKind == AmplitudeKind::kReal) {
          const __m128d ar = _mm_load_pd(a);
          r0 = _mm_add_pd(r0, _mm_mul_pd(ar, pr0));
          i0 = _mm_add_pd(i0, _mm_mul_pd(ar, pi0));
          r1 = _mm_add_pd(r1, _mm_mul_pd(ar, pr1));
          i1 = _mm_add_pd(i1, _mm_mul_pd(ar, pi1));
        } else {
          r0 = _mm_add_pd(r0, pr0);
          i0 = _mm_add_pd(i0, pi0);
          r1 = _mm_add_pd(r1, pr1);
          i1 = _mm_add_pd(i1, pi1);
        }
      }
      _mm_storeu_pd(fr + 4 * s, r0), _mm_storeu_pd(fr + 4 * s + 2, r1);
      _mm_storeu_pd(fi + 4 * s, i0), _mm_storeu_pd(fi + 4 * s + 2, i1);
    }
  }
}

#else  // the same sums one sample at a time

template <Projection::AmplitudeKind kKind>
void Projection::AddFactorBlock(int count) {
  const int N = p_.N;
  const int strips = (N + 3) / 4;
  for (int i = 0; i < N; ++i)
    for (int s = 0; s < strips; ++s)
      for (int l = 0; l < 4; ++l) {
        double fr = Fr_[i][4 * s + l], fi = Fi_[i][4 * s + l];
        for (int t = 0; t < count; ++t) {
          const double xr = xf_[i * count + t][0], xi = xf_[i * count + t][2], ar = ampl_[t][0], ai = ampl_[t][2];
          const double yr = yf_[s * count + t][l], yi = yf_[s * count + t][4 + l];
          const double Pr = xr * yr - xi * yi;
          const double Pi = xi * yr + xr * yi;
          if constexpr (kKind == AmplitudeKind::kComplex) {
            fr += ar * Pr - ai * Pi;
            fi += ar * Pi + ai * Pr;
          } else if constexpr (kKind == AmplitudeKind::kReal) {
            fr += ar * Pr;
            fi += ar * Pi;
          } else {
            fr += Pr;
            fi += Pi;
          }
        }
        Fr_[i][4 * s + l] = fr, Fi_[i][4 * s + l] = fi;
      }
}

#endif

// FNV-1a over the bit patterns of every value the spectrum depends on, a
// 64-bit word at a time.
std::uint64_t Projection::KeyHash() const {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&](std::uint64_t word) { hash = (hash ^ word) * 1099511628211ull; };
  auto bits = [](double v) {
    std::uint64_t word;
    std::memcpy(&word, &v, sizeof word);
    return word;
  };
  add(static_cast<std::uint32_t>(p_.N));
  add(static_cast<std::uint32_t>(p_.M));
  for (double v : {OffsetX(), OffsetY(), pi_}) add(bits(v));
  for (int k = 0; k < p_.M; ++k) {
    const MaskRect& r = rects_[k];
    for (double v : {r.a_re, r.a_im, r.x1, r.x2, r.y1, r.y2}) add(bits(v));
  }
  return hash;
}

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

bool Projection::MaskSpectrumReusing() {
  const int N = p_.N;
  const SpectrumKey key{N, p_.M, OffsetX(), OffsetY(), pi_};
  const std::uint64_t hash = KeyHash();
  bool same = kept_ && hash == keptHash_ && key.N == keptKey_.N && key.M == keptKey_.M &&
              SameBits(key.ox, keptKey_.ox) && SameBits(key.oy, keptKey_.oy) && SameBits(key.pi, keptKey_.pi);
  for (int k = 0; same && k < p_.M; ++k) same = std::memcmp(&rects_[k], &keptRects_[k], sizeof(MaskRect)) == 0;
  if (same) return true;  // Fr, Fi hold it
  ComputeMaskSpectrumFast();
  for (int k = 0; k < p_.M; ++k) keptRects_[k] = rects_[k];
  keptKey_ = key;
  keptHash_ = hash;
  kept_ = true;
  return false;
}

}  // namespace quenzary::projection
