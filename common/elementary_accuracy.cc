// elementary_accuracy [COUNT [ARGUMENT_FILE]]: the error of quenzary's
// elementary functions against MPFR's correctly rounded values, on COUNT
// random arguments per function (default 20000) drawn from the ranges the
// modules use and from the hard cases (near multiples of π/2, tiny, huge,
// subnormal, near 1 for log and pow), plus a fixed list of edge arguments.
// With ARGUMENT_FILE (lines "function argument [argument]", as the example
// runs log them) those arguments are checked as well.
//
// Prints per function the largest error in ulps, the share not correctly
// rounded and the share that differs from the system's <cmath>; fails
// (status 1) when an error exceeds 1 ulp.
#include <mpfr.h>

#include <math.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quenzary/elementary.h"

namespace {

using Mpfr = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

struct Function {
  const char* name;
  double (*ours)(double, double);
  double (*system)(double, double);
  Mpfr mpfr1;      // one argument
  bool twoArguments;
};

struct Tally {
  long count = 0, notRounded = 0, differsFromSystem = 0;
  double maxUlp = 0;
  double worst = 0, worst2 = 0;
};

mpfr_t gx, gy, gv;

// The error of `got` against f(x[, y]) in ulps of the correctly rounded
// value (of the subnormal spacing where that is subnormal).
double ErrorUlps(const Function& f, double x, double y, double got, double& rounded) {
  mpfr_set_d(gx, x, MPFR_RNDN);
  if (f.twoArguments) {
    mpfr_set_d(gy, y, MPFR_RNDN);
    if (std::strcmp(f.name, "pow") == 0)
      mpfr_pow(gv, gx, gy, MPFR_RNDN);
    else
      mpfr_hypot(gv, gx, gy, MPFR_RNDN);
  } else {
    f.mpfr1(gv, gx, MPFR_RNDN);
  }
  // Correct rounding to double, subnormals included.
  rounded = mpfr_get_d(gv, MPFR_RNDN);
  {
    mpfr_t r;
    mpfr_init2(r, 53);
    mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    int inex = mpfr_set(r, gv, MPFR_RNDN);
    inex = mpfr_check_range(r, inex, MPFR_RNDN);
    mpfr_subnormalize(r, inex, MPFR_RNDN);
    rounded = mpfr_get_d(r, MPFR_RNDN);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    mpfr_clear(r);
  }
  if (std::isnan(rounded) || std::isnan(got)) return std::isnan(rounded) == std::isnan(got) ? 0 : 1e300;
  if (std::isinf(rounded) || std::isinf(got)) return rounded == got ? 0 : 1e300;
  if (got == rounded) return (std::signbit(got) == std::signbit(rounded) || got != 0) ? 0 : 1e300;
  const double ulp = std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
  mpfr_t d;
  mpfr_init2(d, 200);
  mpfr_sub_d(d, gv, got, MPFR_RNDN);
  mpfr_div_d(d, d, ulp, MPFR_RNDN);  // in MPFR: the difference may be below the subnormals
  const double e = std::fabs(mpfr_get_d(d, MPFR_RNDN));
  mpfr_clear(d);
  return e;
}

// Each function as f(x, y): one-argument ones ignore y.
template <double (*F)(double)>
double One(double x, double) {
  return F(x);
}
template <bool cosine>
double SinCosPart(double x, double) {
  double s, c;
  quenzary::sincos(x, &s, &c);
  return cosine ? c : s;
}

const Function kFunctions[] = {
    {"sin", One<quenzary::sin>, One<::sin>, mpfr_sin, false},
    {"cos", One<quenzary::cos>, One<::cos>, mpfr_cos, false},
    {"sincos.s", SinCosPart<false>, One<::sin>, mpfr_sin, false},
    {"sincos.c", SinCosPart<true>, One<::cos>, mpfr_cos, false},
    {"tan", One<quenzary::tan>, One<::tan>, mpfr_tan, false},
    {"atan", One<quenzary::atan>, One<::atan>, mpfr_atan, false},
    {"asin", One<quenzary::asin>, One<::asin>, mpfr_asin, false},
    {"acos", One<quenzary::acos>, One<::acos>, mpfr_acos, false},
    {"exp", One<quenzary::exp>, One<::exp>, mpfr_exp, false},
    {"log", One<quenzary::log>, One<::log>, mpfr_log, false},
    {"log10", One<quenzary::log10>, One<::log10>, mpfr_log10, false},
    {"pow", quenzary::pow, ::pow, nullptr, true},
    {"hypot", quenzary::hypot, ::hypot, nullptr, true},
};

std::mt19937_64 rng(20261212);
double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
// Log-uniform magnitude between 2^lo and 2^hi, random sign when signed.
double Magnitude(int lo, int hi, bool sign) {
  const double v = std::ldexp(Uniform(1, 2), static_cast<int>(Uniform(lo, hi)));
  return sign && (rng() & 1) ? -v : v;
}
double RandomBits() {  // any finite double
  for (;;) {
    std::uint64_t b = rng();
    double v;
    std::memcpy(&v, &b, sizeof v);
    if (std::isfinite(v)) return v;
  }
}
// Near k·π/2: the double nearest, moved by a few ulps.
double NearHalfPi(double kmax) {
  const double k = std::floor(Uniform(1, kmax));
  double v = k * 1.5707963267948966;
  for (int s = static_cast<int>(rng() % 7) - 3; s != 0; s += s > 0 ? -1 : 1) v = std::nextafter(v, s > 0 ? INFINITY : 0);
  return rng() & 1 ? -v : v;
}

// Arguments of one function: i-th of n.
void Argument(const std::string& name, long i, double& x, double& y) {
  y = 0;
  const int kind = static_cast<int>(i % 8);
  if (name == "sin" || name == "cos" || name.rfind("sincos", 0) == 0 || name == "tan") {
    switch (kind) {
      case 0: case 1: case 2: x = Uniform(-7, 7); break;             // angles, the FFT, optics
      case 3: x = Uniform(-1e4, 1e4); break;                          // phases
      case 4: x = NearHalfPi(kind % 2 ? 1e3 : 1e6); break;
      case 5: x = Magnitude(-1074, -1, true); break;                  // tiny, subnormal
      case 6: x = Magnitude(20, 1024, true); break;                   // huge
      default: x = i % 16 == 7 ? NearHalfPi(50) : RandomBits(); break;
    }
  } else if (name == "atan") {
    x = kind < 3 ? Uniform(-3, 3) : kind < 5 ? Magnitude(-40, 60, true) : kind == 5 ? Magnitude(-1074, -20, true) : RandomBits();
  } else if (name == "asin" || name == "acos") {
    switch (kind) {
      case 0: case 1: case 2: case 3: x = Uniform(-1, 1); break;
      case 4: x = (rng() & 1 ? 1 : -1) * (1 - Magnitude(-53, -1, false)); break;  // near ±1
      case 5: x = Magnitude(-1074, -1, true); break;
      default: x = Uniform(-0.1, 0.1); break;
    }
  } else if (name == "exp") {
    x = kind < 4 ? Uniform(-20, 20) : kind < 6 ? Uniform(-746, 710) : kind == 6 ? Magnitude(-1074, -1, true) : Uniform(-1, 1);
  } else if (name == "log" || name == "log10") {
    x = kind < 3 ? std::fabs(Magnitude(-1074, 1024, false)) : kind < 5 ? Uniform(0.5, 2) : kind == 5 ? 1 + Magnitude(-52, -5, true) : Uniform(1, 1e6);
    if (name == "log10" && kind == 7) x = std::pow(10.0, static_cast<int>(Uniform(-300, 300)));
  } else if (name == "pow") {
    switch (kind) {
      case 0: x = 10, y = std::floor(Uniform(-320, 310)); break;
      case 1: case 2: x = Uniform(0, 10), y = Uniform(-10, 10); break;
      case 3: x = Magnitude(-100, 100, false), y = Uniform(-5, 5); break;
      case 4: x = 1 + Magnitude(-52, -10, true), y = Magnitude(0, 50, true); break;
      case 5: x = -Uniform(0, 10), y = std::floor(Uniform(-30, 30)); break;
      default: x = Uniform(0, 3), y = std::floor(Uniform(-8, 8)); break;
    }
  } else {  // hypot
    x = kind < 4 ? Uniform(-1e3, 1e3) : Magnitude(-1074, 1024, true);
    y = kind < 4 ? Uniform(-1e3, 1e3) : kind == 5 ? x * Uniform(-1e-10, 1e-10) : Magnitude(-1074, 1024, true);
  }
}

void Check(const Function& f, double x, double y, Tally& tally) {
  const double got = f.ours(x, y);
  double rounded;
  const double e = ErrorUlps(f, x, y, got, rounded);
  ++tally.count;
  if (e > 0) ++tally.notRounded;
  const double sys = f.system(x, y);
  if (!(sys == got || (std::isnan(sys) && std::isnan(got))) || std::signbit(sys) != std::signbit(got))
    ++tally.differsFromSystem;
  if (e > tally.maxUlp) tally.maxUlp = e, tally.worst = x, tally.worst2 = y;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 20000;
  mpfr_inits2(160, gx, gy, gv, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_prec(gx, 53);
  mpfr_set_prec(gy, 53);
  const double edges[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 10.0, 1e-310, -1e-310, 4.9e-324, 0x1p-1022,
                          1.7976931348623157e308, -1.7976931348623157e308, INFINITY, -INFINITY, NAN,
                          0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.921fb54442d18p-1, 1e22, 1e300,
                          0x1.6a09e667f3bcdp-1, 709.782712893384, 709.7827128933841, -745.1332191019411,
                          -745.1332191019412, -708.4,
                          6381956970095103.0 * 0x1p797, 0x1.0000000000001p0, 0x1.fffffffffffffp-1, 1e16, 1e19};
  bool ok = true;
  std::printf("%-9s %10s %10s %14s %14s\n", "function", "arguments", "max ulp", "not rounded", "differs from libm");
  for (const Function& f : kFunctions) {
    Tally tally;
    for (const double x : edges) {
      if (f.twoArguments) {
        for (const double y : edges) Check(f, x, y, tally);
      } else {
        Check(f, x, 0, tally);
      }
    }
    for (long i = 0; i < count; ++i) {
      double x, y;
      Argument(f.name, i, x, y);
      Check(f, x, y, tally);
    }
    if (argc > 2) {
      std::ifstream in(argv[2]);
      std::string line;
      const std::string base = std::string(f.name).substr(0, std::strcspn(f.name, "."));
      while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string name, a, b;
        s >> name >> a >> b;
        if (name != base && !(base == "sincos" && (name == "sin" || name == "cos"))) continue;
        Check(f, std::strtod(a.c_str(), nullptr), b.empty() ? 0 : std::strtod(b.c_str(), nullptr), tally);
      }
    }
    std::printf("%-9s %10ld %10.3f %13.4f%% %13.4f%%", f.name, tally.count, tally.maxUlp,
                100.0 * tally.notRounded / tally.count, 100.0 * tally.differsFromSystem / tally.count);
    std::printf("  worst at %a %a", tally.worst, tally.worst2);
    if (tally.maxUlp > 1) {
      std::printf("  FAIL");
      ok = false;
    }
    std::printf("\n");
  }
  return ok ? 0 : 1;
}
