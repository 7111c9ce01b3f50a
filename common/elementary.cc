#include "quenzary/elementary.h"

#include <cstdint>
#include <cstring>

#include "elementary_tables.h"

// How the results are made: every function reduces its argument to a small
// interval, evaluates a truncated Taylor series there, and carries the
// leading terms as double-double values (a value hi + lo, |lo| ≤ ulp(hi)/2)
// so that the one rounding that matters is the last one, hi + lo. Where
// speed counts (sin, cos, tan of moderate arguments, asin and acos) the
// series run in plain double beyond their first term, which stays exact:
// within 0.9 ulp instead of nearly always correctly rounded. Every
// operation below is a plain IEEE double operation in the written order
// (the project compiles with -ffp-contract=off and SSE2): no fused
// multiply-add, no long double, no x87 — the reason the bits agree on
// every platform.

namespace quenzary {
namespace {

namespace t = elementary_tables;

struct DD {
  double hi, lo;
};

std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
double FromBits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}
// In the floating-point registers (an and with a mask): through the
// integer ones it would add a few cycles to every call's chain.
double Abs(double x) { return __builtin_fabs(x); }
bool IsNan(double x) { return x != x; }
bool IsInf(double x) { return Abs(x) == __builtin_inf(); }
double Negate(double x, bool negative) { return negative ? -x : x; }
// v > 0 with the sign of x: -v for negative x, without a branch (the sign
// of a ray's slope is no pattern a branch predictor could learn).
double WithSignOf(double v, double x) { return __builtin_copysign(v, x); }
constexpr double kInf = __builtin_inf();
// The NaN an invalid operation makes on x86 (SSE2 and x87 alike): sign set,
// quiet. A NaN argument is passed on (quieted) instead.
const double kInvalid = FromBits(0xfff8000000000000u);

// 2^n for -1022 ≤ n ≤ 1023.
double Pow2(int n) { return FromBits(static_cast<std::uint64_t>(n + 1023) << 52); }
// x·2^n, exact unless the result leaves the normal range (then rounded
// once or twice at the subnormal precision).
double Scale(double x, int n) {
  while (n > 1023) x *= Pow2(1023), n -= 1023;
  while (n < -1022) {  // the normal part of the factor first: one rounding
    const int step = n + 1022 < -1022 ? -1022 : n + 1022;
    x *= Pow2(step);
    n -= step;
  }
  return x * Pow2(n);
}

// --- Exact sums and products (Knuth, Dekker) ---------------------------------
DD TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
DD FastTwoSum(double a, double b) {  // |a| ≥ |b| or a = 0
  const double s = a + b;
  return {s, b - (s - a)};
}
void Split(double a, double& high, double& low) {  // |a| < 2^995
  const double c = 134217729.0 * a;               // 2^27 + 1
  high = c - (c - a);
  low = a - high;
}
DD TwoProduct(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  Split(a, ah, al);
  Split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
DD Add(DD a, DD b) {
  const DD s = TwoSum(a.hi, b.hi);
  return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}
DD Negative(DD a) { return {-a.hi, -a.lo}; }
DD Multiply(DD a, DD b) {
  const DD p = TwoProduct(a.hi, b.hi);
  return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
DD Divide(DD a, DD b) {
  const double q = a.hi / b.hi;
  const DD p = TwoProduct(q, b.hi);
  const double rest = (((a.hi - p.hi) - p.lo) + a.lo) - q * b.lo;
  return FastTwoSum(q, rest / b.hi);
}
DD SquareRoot(DD a) {  // a > 0
  const double s = __builtin_sqrt(a.hi);
  const DD p = TwoProduct(s, s);
  return FastTwoSum(s, (((a.hi - p.hi) - p.lo) + a.lo) / (s + s));
}
double Round(DD a) { return a.hi + a.lo; }
DD D(const double (&c)[2]) { return {c[0], c[1]}; }

// Taylor coefficients 1/n!, (-1)^k/(2k+1) and (-1)^(n+1)/n as the
// compiler rounds them (identically on every target).
constexpr double Factorial(int n) { return n <= 1 ? 1.0 : n * Factorial(n - 1); }
constexpr double InverseFactorial(int n) { return 1.0 / Factorial(n); }

// --- sin and cos near 0 --------------------------------------------------------
// The tails of their series in z = r², 1/5! - z/7! + ... - z^7/19! and
// 1/4! - z/6! + ... - z^7/18!, in pairs of terms (Estrin): a chain of three
// dependent multiply-adds instead of Horner's eight, which is what a traced
// ray waits for. The next terms, z^8/21! and z^8/20!, would change no bit
// for z ≤ 0.62 (|r| ≤ π/4 and a little): the sums they would be added to
// lie in [1/128, 1/64) and [1/32, 1/16), where half an ulp is 2^-60 and
// 2^-58, and they stay below 2^-66.
template <int first>  // the tail from 1/first!, alternating, eight terms
double Tail(double z) {
  static constexpr struct Coefficients {
    double c[8];
    constexpr Coefficients() : c() {
      for (int k = 0; k < 8; ++k) c[k] = (k % 2 ? -1.0 : 1.0) * InverseFactorial(first + 2 * k);
    }
  } k;
  const double* c = k.c;
  const double z2 = z * z, z4 = z2 * z2;
  return ((c[0] + z * c[1]) + z2 * (c[2] + z * c[3])) + z4 * ((c[4] + z * c[5]) + z2 * (c[6] + z * c[7]));
}
double SinTail(double z) { return Tail<5>(z); }
double CosTail(double z) { return Tail<4>(z); }

// sin r and cos r for r = hi + lo, |r| ≤ π/4 (slightly more after a
// reduction), as double-double values with a relative error below 2^-56.
// The series end at r^21/21! and r^20/20!: below 2^-70 of the result.
DD SinKernel(DD r) {
  const double z = r.hi * r.hi;
  const double p = SinTail(z);
  // r³/6, the largest correction, as a double-double value: the cube from
  // exact products, the division by 6 with its remainder.
  const DD square = TwoProduct(r.hi, r.hi);
  const DD cube = Add(TwoProduct(r.hi, square.hi), {r.hi * square.lo, 0.0});
  const double sixth = cube.hi / 6.0;
  const DD back = TwoProduct(sixth, 6.0);
  const double sixthLow = (((cube.hi - back.hi) - back.lo) + cube.lo) / 6.0;
  // sin(hi + lo) = sin hi + lo·cos hi + O(lo²).
  const double tail = (r.hi * z) * (z * p) + r.lo * (1.0 - 0.5 * z);
  const DD s = FastTwoSum(r.hi, -sixth);
  return FastTwoSum(s.hi, s.lo + (tail - sixthLow));
}
DD CosKernel(DD r) {
  const DD z = TwoProduct(r.hi, r.hi);
  const double c = CosTail(z.hi);
  // 1 - z/2 with its rounding error recovered exactly; cos(hi + lo) =
  // cos hi - lo·sin hi + O(lo²).
  const double half = 0.5 * z.hi;
  const double w = 1.0 - half;
  const double error = (1.0 - w) - half;
  const double tail = ((z.hi * z.hi) * c + (error - 0.5 * z.lo)) - r.hi * r.lo;
  return FastTwoSum(w, tail);
}

// --- Argument reduction: x = q·π/2 + r, |r| ≤ π/4 ---------------------------
// Moderate arguments (|x| < 2^20·π/2) subtract q·π/2 in three parts, the
// first two products exact (Cody and Waite); the result carries an absolute
// error below 2^-95, so it is used when |r| > 2^-30. Otherwise, and for all
// larger arguments, the product x·2/π is formed exactly from enough bits of
// 2/π in integer arithmetic (Payne and Hanek), and r from its fraction.
int ReduceExact(double x, DD& r);

int Reduce(double x, DD& r) {
  const double ax = Abs(x);
  if (ax <= 0x1.921fb54442d18p-1) {
    r = {x, 0.0};
    return 0;
  }
  if (ax < 0x1.921fb54442d18p+20) {
    const int k = static_cast<int>(ax * t::kTwoOverPi[0] + 0.5);
    const double kd = k;
    const double y = ax - kd * t::kPiOver2Cody[0];  // exact
    const DD second = TwoSum(y, -(kd * t::kPiOver2Cody[1]));
    const DD third = TwoProduct(kd, t::kPiOver2Cody[2]);
    const DD reduced = Add(second, Negative(third));
    if (Abs(reduced.hi) > 0x1p-30) {
      r = x < 0 ? Negative(reduced) : reduced;
      return x < 0 ? (4 - (k & 3)) & 3 : k & 3;
    }
  }
  return ReduceExact(x, r);
}

// The bits [low, low + count) of the little-endian integer words[0..n),
// zero beyond; count ≤ 32, low ≥ 0.
std::uint32_t BitsOf(const std::uint32_t* words, int n, int low, int count) {
  std::uint64_t v = 0;
  const int w = low / 32, shift = low % 32;
  if (w < n) v = words[w];
  if (w + 1 < n) v |= static_cast<std::uint64_t>(words[w + 1]) << 32;
  v >>= shift;
  return static_cast<std::uint32_t>(count == 32 ? v : v & ((std::uint64_t{1} << count) - 1));
}

int ReduceExact(double x, DD& r) {
  // |x| = m·2^e with the integer m < 2^53.
  const std::uint64_t bits = Bits(x) & 0x7fffffffffffffffu;
  const int e = static_cast<int>(bits >> 52) - 1075;
  const std::uint64_t m = (bits & 0xfffffffffffffu) | (std::uint64_t{1} << 52);
  // Words of 2/π before i0 contribute multiples of 4 to x·2/π: left out.
  // Eight words after them leave 160 bits of fraction that the words
  // further on cannot reach.
  constexpr int kWords = 8;
  const int i0 = e >= 2 ? (e - 2) / 32 : 0;
  std::uint32_t product[kWords + 2] = {};
  const std::uint32_t mw[2] = {static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
  for (int a = 0; a < kWords; ++a) {
    const std::uint64_t word = t::kTwoOverPiWords[i0 + kWords - 1 - a];
    std::uint64_t carry = 0;
    for (int b = 0; b < 2; ++b) {
      const std::uint64_t sum = word * mw[b] + product[a + b] + carry;
      product[a + b] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    for (int c = a + 2; carry != 0 && c < kWords + 2; ++c) {
      const std::uint64_t sum = product[c] + carry;
      product[c] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
  }
  // x·2/π = product·2^-s (mod 4).
  const int s = 32 * (i0 + kWords) - e;
  int q = static_cast<int>(BitsOf(product, kWords + 2, s, 2));
  std::uint32_t f[4];
  for (int i = 0; i < 4; ++i) f[i] = BitsOf(product, kWords + 2, s - 32 * (i + 1), 32);
  // A fraction of one half or more belongs to the next quadrant: f - 1.
  bool negative = false;
  if (f[0] & 0x80000000u) {
    ++q;
    negative = true;
    std::uint64_t borrow = 1;  // two's complement: ~f + 1
    for (int i = 3; i >= 0; --i) {
      const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(~f[i])) + borrow;
      f[i] = static_cast<std::uint32_t>(v);
      borrow = v >> 32;
    }
  }
  // Normalise so that the leading one is the top bit, then take the 128
  // bits as a double-double value in [1/2, 1)·2^-shift.
  int shift = 0;
  while (shift < 128 && !(f[0] & 0x80000000u)) {
    for (int i = 0; i < 3; ++i) f[i] = (f[i] << 1) | (f[i + 1] >> 31);
    f[3] <<= 1;
    ++shift;
  }
  const auto chunk = [&](int k) {  // 26-bit pieces: exact int32 conversions
    const int first = 128 - 26 * (k + 1);
    std::uint32_t v = 0;
    for (int b = 0; b < 26; ++b) {
      const int bit = first + b;
      if (bit < 0) continue;
      v |= ((f[3 - bit / 32] >> (bit % 32)) & 1u) << b;
    }
    return static_cast<double>(static_cast<std::int32_t>(v));
  };
  const double a = chunk(0) * 0x1p-26 + chunk(1) * 0x1p-52;
  const double b = chunk(2) * 0x1p-78 + chunk(3) * 0x1p-104;
  DD fraction = FastTwoSum(a, b);
  fraction = {fraction.hi * Pow2(-shift), fraction.lo * Pow2(-shift)};
  DD reduced = Multiply(fraction, D(t::kPiOver2));
  if (negative) reduced = Negative(reduced);
  if (x < 0) {
    reduced = Negative(reduced);
    q = -q;
  }
  r = reduced;
  return q & 3;
}

// --- The fast path: moderate arguments in plain double --------------------
// For |x| < 2^19·π/2 (every angle the modules pass in practice) the
// reduction subtracts k·π/2 in three parts, the first two products exact,
// and keeps r = hi + lo; the kernels below then evaluate their series in
// plain double, carrying only the first term's rounding. The result is
// within 0.85 ulp (elementary_accuracy measures it), not always the
// correctly rounded one. Arguments whose reduced value is tiny (|r| ≤ 2^-30,
// near a multiple of π/2) take the careful path above.
constexpr double kFastLimit = 0x1.921fb54442d18p+19;

// Returns false when the careful path must take over. Inlined: most
// arguments need no reduction, and a call would cost as much as the test.
[[gnu::always_inline]] inline bool ReduceFast(double x, double ax, int& q, double& hi, double& lo) {
  if (ax <= 0x1.921fb54442d18p-1) {
    q = 0, hi = x, lo = 0.0;
    return true;
  }
  const int k = static_cast<int>(ax * t::kTwoOverPi[0] + 0.5);
  const double kd = k;
  const double y = ax - kd * t::kPiOver2Cody[0];  // exact
  const double second = kd * t::kPiOver2Cody[1];  // exact
  const DD d = TwoSum(y, -second);
  const DD r = FastTwoSum(d.hi, d.lo - kd * t::kPiOver2Cody[2]);
  hi = r.hi, lo = r.lo;
  if (Abs(hi) <= 0x1p-30) return false;
  if (x < 0) hi = -hi, lo = -lo, q = (4 - (k & 3)) & 3;
  else q = k & 3;
  return true;
}

// sin(hi + lo) for |hi| ≤ π/4 (plus a little): hi + the rest, the rest's
// series to r^21/21!.
void SinFast(double hi, double lo, double& lead, double& rest) {
  const double z = hi * hi;
  const double p = -InverseFactorial(3) + z * SinTail(z);
  lead = hi;
  rest = (hi * z) * p + lo * (1.0 - 0.5 * z);
}
// cos(hi + lo): 1 - z/2 with its rounding error recovered, then the rest.
void CosFast(double hi, double lo, double& lead, double& rest) {
  const double z = hi * hi;
  const double c = CosTail(z);
  const double half = 0.5 * z;
  lead = 1.0 - half;
  rest = ((1.0 - lead) - half) + ((z * z) * c - hi * lo);
}

// Both series on the reduced argument, each as lead + rest; false when the
// careful path must take over.
struct FastPair {
  int n;
  double hi, lo, sl, sr, cl, cr;
};
[[gnu::always_inline]] inline bool SinCosFast(double x, double ax, FastPair& f) {
  if (!(ax < kFastLimit && ReduceFast(x, ax, f.n, f.hi, f.lo))) return false;
  SinFast(f.hi, f.lo, f.sl, f.sr);
  CosFast(f.hi, f.lo, f.cl, f.cr);
  return true;
}

// sin(x + shift·π/2) for |x| ≥ 2^-27: sin for shift 0, cos for 1 - the
// quadrant moves by one, the kernels and signs follow it.
[[gnu::always_inline]] inline double SinOfQuadrant(double x, int shift) {
  const double ax = Abs(x);
  int n;
  double hi, lo, lead, rest;
  if (ax < kFastLimit && ReduceFast(x, ax, n, hi, lo)) {
    n += shift;
    if (n & 1) CosFast(hi, lo, lead, rest);
    else SinFast(hi, lo, lead, rest);
    const double v = lead + rest;
    return n & 2 ? -v : v;
  }
  if (IsNan(x)) return x + x;
  if (IsInf(x)) return kInvalid;
  DD r;
  const int q = Reduce(x, r) + shift;
  const double v = Round((q & 1) ? CosKernel(r) : SinKernel(r));
  return q & 2 ? -v : v;
}

void SinCosDD(double x, DD& s, DD& c) {
  DD r;
  const int q = Reduce(x, r);
  const DD sr = SinKernel(r), cr = CosKernel(r);
  switch (q) {
    case 0: s = sr, c = cr; break;
    case 1: s = cr, c = Negative(sr); break;
    case 2: s = Negative(sr), c = Negative(cr); break;
    default: s = Negative(cr), c = sr; break;
  }
}

// --- atan ----------------------------------------------------------------------
// atan(n/d) for n, d ≥ 0, n ≤ d, as a double-double value: with c = j/8 the
// eighth nearest to n/d,
//   atan(n/d) = atan c + atan t,   t = (n - c·d)/(d + c·n),   |t| ≤ 1/16,
// with one division, and atan t by its series to t^17/17 (below 2^-68 of
// the result). c has four significant bits: c·d and c·n are exact products.
DD AtanOfRatio(DD n, DD d) {
  const int j = static_cast<int>(n.hi / d.hi * 8.0 + 0.5);
  const double c = j * 0.125;
  const DD numerator = Add(n, Negative(Add(TwoProduct(c, d.hi), {c * d.lo, 0.0})));
  const DD denominator = Add(d, Add(TwoProduct(c, n.hi), {c * n.lo, 0.0}));
  const DD tt = Divide(numerator, denominator);
  const double z = tt.hi * tt.hi;
  const double p =
      -1.0 / 3 +
      z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9 + z * (-1.0 / 11 + z * (1.0 / 13 + z * (-1.0 / 15 + z / 17))))));
  const DD atanT = FastTwoSum(tt.hi, tt.hi * (z * p) + tt.lo * (1.0 - z));
  return Add(D(t::kAtanEighths[j]), atanT);
}
// atan(n/d) for n, d ≥ 0, not both 0; beyond 1 through π/2 - atan(d/n).
DD AtanDD(DD n, DD d) {
  if (n.hi <= d.hi) return AtanOfRatio(n, d);
  if (n.hi > 0x1p60 * d.hi) return Add(D(t::kPiOver2), {-(d.hi / n.hi), 0.0});
  return Add(D(t::kPiOver2), Negative(AtanOfRatio(d, n)));
}

// The same, faster: the reduced ratio's numerator n - c·d and denominator
// d + c·n from exact pieces (c has four bits, the 26-bit halves of n and d
// times c are exact, n - c·d's leading difference is exact by Sterbenz),
// the quotient t = q + tl with its remainder, and atan t's series beyond t
// in plain double: it is below t/700, so its rounding hardly counts. n, d
// ≥ 0, n ≤ d, d < 2^995.
// atan t - t for |t| ≤ 1/16, z = t², the series in pairs of terms (a
// shorter chain of dependent operations). Below z = 1.21e-4 (|t| < 0.011)
// the second half changes no bit: the first, in [-1/2, -1/4) where half an
// ulp is 2^-55, would get less than z⁴/11 < 2^-55.5 added.
double AtanRest(double t, double z) {
  const double z2 = z * z;
  const double first = (-1.0 / 3 + z * (1.0 / 5)) + z2 * (-1.0 / 7 + z * (1.0 / 9));
  if (z < 1.21e-4) return (t * z) * first;
  const double p = first + (z2 * z2) * ((-1.0 / 11 + z * (1.0 / 13)) + z2 * (-1.0 / 15 + z * (1.0 / 17)));
  return (t * z) * p;
}
// atan c + atan(numerator/denominator), c = j/8, as a pair hi + lo not yet
// normalised: hi + lo is the rounded value, FastTwoSum(hi, lo) the
// double-double one (rounding a normalised pair would redo hi + lo).
DD AtanOfReduced(int j, DD numerator, DD denominator) {
  // One division: q within an ulp of the quotient, its remainder exact.
  const double inverse = 1.0 / denominator.hi;
  const double q = numerator.hi * inverse;
  const DD back = TwoProduct(q, denominator.hi);
  const double tl = ((((numerator.hi - back.hi) - back.lo) + numerator.lo) - q * denominator.lo) * inverse;
  const double z = q * q;
  const double tail = tl * (1.0 - z) + AtanRest(q, z);
  const DD base = D(t::kAtanEighths[j]);
  const DD lead = TwoSum(base.hi, q);
  return {lead.hi, lead.lo + (base.lo + tail)};
}

DD AtanOfRatioFast(DD n, DD d, double ratio) {
  const int j = static_cast<int>(ratio * 8.0 + 0.5);
  const double c = j * 0.125;
  double nh, nl, dh, dl;
  Split(n.hi, nh, nl);
  Split(d.hi, dh, dl);
  const DD numerator = TwoSum(n.hi - c * dh, (n.lo - c * d.lo) - c * dl);
  const DD sum = TwoSum(d.hi, c * nh);
  const DD denominator = FastTwoSum(sum.hi, sum.lo + ((d.lo + c * n.lo) + c * nl));
  const DD r = AtanOfReduced(j, numerator, denominator);
  return FastTwoSum(r.hi, r.lo);
}
// atan a for 0 ≤ a ≤ 1: the same with d = 1, where 1 + c·a is the exact
// sum of 1 + c·(a's high half), itself exact, and c·(a's low half).
double AtanUpToOne(double a) {
  // Below 1/16 c = 0 and t = a: the series alone, the same bits.
  if (a < 0.0625) return a + AtanRest(a, a * a);
  const int j = static_cast<int>(a * 8.0 + 0.5);
  const double c = j * 0.125;
  double ah, al;
  Split(a, ah, al);
  const DD r = AtanOfReduced(j, {a - c, 0.0}, FastTwoSum(1.0 + c * ah, c * al));
  return r.hi + r.lo;
}
// --- asin and acos by their series -----------------------------------------
// asin x = x + x·z·P(z), z = x², |x| ≤ 1/2: P's coefficients are the
// series' (2k)!/(4^k·k!²·(2k+1)) from k = 1, 26 of them (the first left
// out is below 2^-60 of the result at x = 1/2), summed in pairs (Estrin)
// so that the chain of dependent operations stays short.
constexpr int kAsinTerms = 26;
struct AsinSeries {
  double c[kAsinTerms];
  constexpr AsinSeries() : c() {
    double central = 1.0;  // (2k)!/(4^k·k!²)
    for (int k = 1; k <= kAsinTerms; ++k) {
      central = central * (2 * k - 1) / (2 * k);
      c[k - 1] = central / (2 * k + 1);
    }
  }
};
constexpr AsinSeries kAsin;

// The part of asin x beyond x, for |x| ≤ 1/2 (plain double): the 13 pairs
// c[2i] + z·c[2i+1], then pairs of those with z², z⁴, z⁸ and z^16, written
// out (a loop over an array keeps the partial sums in memory). For small z
// the last steps are left out where they cannot change a bit: s0 and t0
// lie in [1/6, 1/5), where half an ulp is 2^-56, and the terms added to
// them there, z^16·s1 with s1 < 0.0045 for z < 0.12, z⁸·t1 with t1 < 0.01
// for z < 0.013 and z⁴·u1 with u1 < 0.0225 for z < 1.5e-4, stay below
// 2^-56 - so the sums round back to s0, t0 and u0, and the result is the
// full evaluation's.
double AsinRest(double x) {
  const double* c = kAsin.c;
  const double z = x * x;
  const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  const auto pair = [&](int i) { return c[2 * i] + z * c[2 * i + 1]; };
  const double u0 = pair(0) + z2 * pair(1);
  if (z < 1.5e-4) return (x * z) * u0;
  const double t0 = u0 + z4 * (pair(2) + z2 * pair(3));
  if (z < 0.013) return (x * z) * t0;
  const double u2 = pair(4) + z2 * pair(5), u3 = pair(6) + z2 * pair(7);
  const double s0 = t0 + z8 * (u2 + z4 * u3);
  if (z < 0.12) return (x * z) * s0;
  const double u4 = pair(8) + z2 * pair(9), u5 = pair(10) + z2 * pair(11);
  const double s1 = (u4 + z4 * u5) + z8 * pair(12);
  return (x * z) * (s0 + (z8 * z8) * s1);
}
static_assert(kAsinTerms == 26, "AsinRest pairs 26 terms");

// 2·asin(sqrt((1 - a)/2)) = acos a for 1/2 < a < 1, as lead + rest: the
// square root with its correction, the series on it.
DD AcosNearOne(double a) {
  const double h = (1.0 - a) * 0.5;  // exact
  const double s = __builtin_sqrt(h);
  const DD p = TwoProduct(s, s);
  const double sl = ((h - p.hi) - p.lo) / (s + s);
  // asin(s + sl) = asin s + sl/sqrt(1 - s²); 1/sqrt(1 - s²) ≈ 1 + s²/2 is
  // ample for sl ≤ ulp(s).
  const double rest = AsinRest(s) + sl * (1.0 + 0.5 * (s * s));
  return {2.0 * s, 2.0 * rest};
}

// --- exp and log ---------------------------------------------------------------
// exp z for a double-double z with -746 < z.hi < 710: z = k·log 2 + r,
// |r| ≤ 0.35, exp r by its series to r^16/16! (below 2^-63), then 2^k.
double ExpDD(DD z) {
  const int k = static_cast<int>(z.hi * t::kInvLn2[0] + (z.hi < 0 ? -0.5 : 0.5));
  const double kd = k;
  const double y = z.hi - kd * t::kLn2[0];  // exact
  const DD r = Add(TwoSum(y, -(kd * t::kLn2[1])), {z.lo, 0.0});
  const double x = r.hi;
  // 1/3! + x/4! + ... + x^13/16! by Horner's rule, from the innermost term.
  static constexpr struct Coefficients {
    double c[17];
    constexpr Coefficients() : c() {
      for (int n = 0; n <= 16; ++n) c[n] = InverseFactorial(n);
    }
  } inverse;
  double p = inverse.c[16];
  for (int n = 15; n >= 3; --n) p = inverse.c[n] + x * p;
  const DD square = TwoProduct(x, x);
  // exp(hi + lo) = exp hi·(1 + lo).
  DD e = Add(TwoSum(1.0, x), {0.5 * square.hi, 0.5 * square.lo});
  e = Add(e, {(x * square.hi) * p + r.lo * (1.0 + x), 0.0});
  if (k >= -1021 && k <= 1023) return Round(e) * Pow2(k);
  return Scale(Round(e), k);
}

// log x for a finite x > 0 (double-double): x = 2^e·m, 3/4 ≤ m < 3/2,
// log m = log c + log(1 + r), c = j/64 the nearest 64th, r = (m - c)/c,
// |r| < 0.011, log(1 + r) by its series to r^11/11 (below 2^-72).
DD LogDD(double x) {
  int e = 0;
  if (x < 0x1p-1022) x *= 0x1p54, e = -54;
  const std::uint64_t bits = Bits(x);
  e += static_cast<int>(bits >> 52) - 1023;
  double m = FromBits((bits & 0xfffffffffffffu) | 0x3ff0000000000000u);
  if (m >= 1.5) m *= 0.5, ++e;
  const int j = static_cast<int>(m * 64.0 + 0.5);
  const double c = j * 0.015625;
  const double numerator = m - c;  // exact
  const double rh = numerator / c;
  const DD back = TwoProduct(rh, c);
  const double rl = ((numerator - back.hi) - back.lo) / c;
  const double p =
      1.0 / 3 +
      rh * (-1.0 / 4 +
            rh * (1.0 / 5 +
                  rh * (-1.0 / 6 + rh * (1.0 / 7 + rh * (-1.0 / 8 + rh * (1.0 / 9 + rh * (-1.0 / 10 + rh / 11)))))));
  const DD square = TwoProduct(rh, rh);
  DD l = Add(FastTwoSum(rh, -0.5 * square.hi), {-0.5 * square.lo + ((rh * square.hi) * p + rl * (1.0 - rh)), 0.0});
  l = Add(D(t::kLogSixtyFourths[j - 48]), l);
  if (e != 0) l = Add({e * t::kLn2[0], e * t::kLn2[1]}, l);
  return l;
}

// Whether y is an integer, and an odd one.
bool IsInteger(double y) {
  const double a = Abs(y);
  if (a >= 0x1p52) return true;
  return (a + 0x1p52) - 0x1p52 == a;
}
bool IsOdd(double y) { return IsInteger(y) && Abs(y) < 0x1p53 && !IsInteger(y * 0.5); }

}  // namespace

double sin(double x) {
  if (Abs(x) < 0x1p-27) return x;  // ±0, subnormals: sin x = x to 2^-55
  return SinOfQuadrant(x, 0);
}

double cos(double x) {
  if (Abs(x) < 0x1p-27) return 1.0;
  return SinOfQuadrant(x, 1);
}

void sincos(double x, double* s, double* c) {
  const double ax = Abs(x);
  if (ax < 0x1p-27) {
    *s = x, *c = 1.0;
    return;
  }
  FastPair f;
  if (SinCosFast(x, ax, f)) {
    const double sv = f.sl + f.sr, cv = f.cl + f.cr;
    switch (f.n) {
      case 0: *s = sv, *c = cv; break;
      case 1: *s = cv, *c = -sv; break;
      case 2: *s = -sv, *c = -cv; break;
      default: *s = -cv, *c = sv; break;
    }
    return;
  }
  if (IsNan(x) || IsInf(x)) {
    *s = *c = IsNan(x) ? x + x : kInvalid;
    return;
  }
  DD sd, cd;
  SinCosDD(x, sd, cd);
  *s = Round(sd), *c = Round(cd);
}

double tan(double x) {
  const double ax = Abs(x);
  if (ax < 0x1p-27) return x;
  if (ax < 0.125) {
    // Small angles by tan's own series, x + x³/3 + 2x⁵/15 + ... to x^17,
    // in pairs of terms. The next one, 443861162/1856156927625·x^19 (below
    // 2^-66 of the result), would change no bit: added to the sum of the
    // others, in [1/4, 1/2) where half an ulp is 2^-55, it stays below
    // 2^-60 for |x| < 1/8. For the same reason the terms from x^11 on
    // change none below z = 2.2e-4 (|x| < 0.0148): z⁴·0.0089 < 2^-55.4.
    const double z = x * x, z2 = z * z;
    const double first = (1.0 / 3 + z * (2.0 / 15)) + z2 * (17.0 / 315 + z * (62.0 / 2835));
    if (z < 2.2e-4) return x + (x * z) * first;
    const double p = first + (z2 * z2) * ((1382.0 / 155925 + z * (21844.0 / 6081075)) +
                                          z2 * (929569.0 / 638512875 + z * (6404582.0 / 10854718875)));
    return x + (x * z) * p;
  }
  FastPair f;
  if (SinCosFast(x, ax, f)) {
    // sin/cos as two unevaluated sums, one division with its remainder.
    const double hi = f.hi;
    // The rounding error of hi² (the series take hi·hi as rounded) put
    // back into both: what the quotient needs beyond sin and cos alone.
    const DD z = TwoProduct(hi, hi);
    DD s = FastTwoSum(f.sl, f.sr + (hi * z.lo) * -InverseFactorial(3));
    DD c = FastTwoSum(f.cl, f.cr - 0.5 * z.lo);
    if (f.n & 1) {
      const DD swap = s;
      s = Negative(c), c = swap;
    }
    const double inverse = 1.0 / c.hi;
    const double quotient = s.hi * inverse;  // within an ulp; the remainder mends it
    const DD back = TwoProduct(quotient, c.hi);
    const double remainder = (((s.hi - back.hi) - back.lo) + s.lo) - quotient * c.lo;
    return quotient + remainder * inverse;
  }
  if (IsNan(x)) return x + x;
  if (IsInf(x)) return kInvalid;
  DD r;
  const int q = Reduce(x, r);
  const DD s = SinKernel(r), c = CosKernel(r);
  return (q & 1) ? -Round(Divide(c, s)) : Round(Divide(s, c));
}

double atan(double x) {
  if (IsNan(x)) return x + x;
  if (Abs(x) < 0x1p-27) return x;
  const double a = Abs(x);
  // The series is odd and so is every rounding in it: on x itself it
  // gives -atan|x| for negative x, with no sign to put back.
  if (a < 0.0625) return x + AtanRest(x, x * x);
  if (a <= 1) return WithSignOf(AtanUpToOne(a), x);
  if (a < 0x1p60) return WithSignOf(Round(Add(D(t::kPiOver2), Negative(AtanOfRatioFast({1.0, 0.0}, {a, 0.0}, 1.0 / a)))), x);
  return WithSignOf(Round(AtanDD({a, 0.0}, {1.0, 0.0})), x);
}

double asin(double x) {
  const double a = Abs(x);
  if (IsNan(x)) return x + x;
  if (a < 0x1p-27) return x;
  if (a > 1) return kInvalid;
  if (a == 1) return Negate(t::kPiOver2[0], x < 0);
  if (a <= 0.5) return x + AsinRest(x);  // odd, as atan's series
  // π/2 - acos a.
  const DD angle = AcosNearOne(a);
  const DD lead = TwoSum(t::kPiOver2[0], -angle.hi);
  return WithSignOf(lead.hi + (lead.lo + (t::kPiOver2[1] - angle.lo)), x);
}

double acos(double x) {
  const double a = Abs(x);
  if (IsNan(x)) return x + x;
  if (a > 1) return kInvalid;
  if (x == 1) return 0.0;
  if (x == -1) return t::kPi[0];
  if (a < 0x1p-60) return Round(Add(D(t::kPiOver2), {-x, 0.0}));
  if (a <= 0.5) {  // π/2 - asin x
    const DD lead = TwoSum(t::kPiOver2[0], -x);
    return lead.hi + (lead.lo + (t::kPiOver2[1] - AsinRest(x)));
  }
  const DD angle = AcosNearOne(a);
  if (x > 0) return angle.hi + angle.lo;
  const DD lead = TwoSum(t::kPi[0], -angle.hi);  // π - acos a
  return lead.hi + (lead.lo + (t::kPi[1] - angle.lo));
}

double exp(double x) {
  if (IsNan(x)) return x + x;
  if (x > 710) return kInf;  // beyond log(DBL_MAX)
  if (x < -746) return 0.0;  // below log(2^-1075)
  if (Abs(x) < 0x1p-54) return 1.0 + x;
  return ExpDD({x, 0.0});
}

double log(double x) {
  if (IsNan(x)) return x + x;
  if (x < 0) return kInvalid;
  if (x == 0) return -kInf;
  if (IsInf(x)) return x;
  return Round(LogDD(x));
}

double log10(double x) {
  if (IsNan(x)) return x + x;
  if (x < 0) return kInvalid;
  if (x == 0) return -kInf;
  if (IsInf(x)) return x;
  return Round(Multiply(LogDD(x), D(t::kInvLn10)));
}

double pow(double x, double y) {
  if (y == 0 || x == 1) return 1.0;
  if (IsNan(x) || IsNan(y)) return x + y;
  const bool oddY = IsOdd(y);
  const double ax = Abs(x);
  if (IsInf(y)) {
    if (ax == 1) return 1.0;
    return (ax > 1) == (y > 0) ? kInf : 0.0;
  }
  if (x == 0 || IsInf(x)) {
    // 0^y and inf^y: 0 or inf by the sign of y (and of x, for 0 at
    // negative y), signed by x for odd integer y.
    const bool large = (x == 0) == (y < 0);
    return Negate(large ? kInf : 0.0, oddY && (Bits(x) >> 63));
  }
  bool negative = false;
  if (x < 0) {
    if (!IsInteger(y)) return kInvalid;
    negative = oddY;
  }
  if (ax == 1) return Negate(1.0, negative);
  const DD l = LogDD(ax);
  const double rough = y * l.hi;
  if (rough > 710) return Negate(kInf, negative);
  if (rough < -746) return Negate(0.0, negative);
  const DD z = Add(TwoProduct(y, l.hi), {y * l.lo, 0.0});
  return Negate(ExpDD(z), negative);
}

double hypot(double x, double y) {
  if (IsInf(x) || IsInf(y)) return kInf;
  if (IsNan(x) || IsNan(y)) return x + y;
  double a = Abs(x), b = Abs(y);
  if (a < b) {
    const double swap = a;
    a = b, b = swap;
  }
  if (b == 0 || b < a * 0x1p-60) return a;
  // Both scaled so that a is in [1, 2): no overflow, no underflow of a²+b².
  const int e = a < 0x1p-1022 ? -1022 : static_cast<int>(Bits(a) >> 52) - 1023;
  const double as = Scale(a, -e), bs = Scale(b, -e);
  const DD sum = Add(TwoProduct(as, as), TwoProduct(bs, bs));
  return Scale(Round(SquareRoot(sum)), e);
}

}  // namespace quenzary
