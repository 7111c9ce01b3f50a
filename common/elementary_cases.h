#pragma once
// Arguments of the elementary functions with the exact bits every platform
// must return: each within 1 ulp of the correctly rounded value and most
// of them that value (checked against MPFR when the table was made; sin of
// -2.5, tan of -π/4 and asin of 1/2 give its neighbour), among them the hard cases of each function (a
// multiple of π/2 in double, the double nearest a multiple of π/2 of all,
// the largest double, subnormal results, exact powers). Checked on Linux by
// elementary_test and under Windows by elementary_bits.exe.
#include <cstring>

#include "quenzary/elementary.h"

namespace quenzary::testing {

struct ElementaryCase {
  const char* function;
  double x, y;  // y for pow and hypot only
  double expected;
};

inline double EvaluateElementary(const char* f, double x, double y) {
  if (!std::strcmp(f, "sin")) return quenzary::sin(x);
  if (!std::strcmp(f, "cos")) return quenzary::cos(x);
  if (!std::strcmp(f, "tan")) return quenzary::tan(x);
  if (!std::strcmp(f, "atan")) return quenzary::atan(x);
  if (!std::strcmp(f, "asin")) return quenzary::asin(x);
  if (!std::strcmp(f, "acos")) return quenzary::acos(x);
  if (!std::strcmp(f, "exp")) return quenzary::exp(x);
  if (!std::strcmp(f, "log")) return quenzary::log(x);
  if (!std::strcmp(f, "log10")) return quenzary::log10(x);
  if (!std::strcmp(f, "pow")) return quenzary::pow(x, y);
  return quenzary::hypot(x, y);
}

inline constexpr ElementaryCase kElementaryCases[] = {
    {"sin", 0x1p+0, 0x0p+0, 0x1.aed548f090ceep-1},
    {"sin", 0x1.921fb54442d18p+0, 0x0p+0, 0x1p+0},
    {"sin", 0x1.921fb54442d18p+1, 0x0p+0, 0x1.1a62633145c07p-53},
    {"sin", -0x1.4p+1, 0x0p+0, -0x1.326af0dcfcabp-1},
    {"sin", 0x1.0f0cf064dd592p+73, 0x0p+0, -0x1.b453ab76bf397p-1},
    {"sin", 0x1.6ac5b262ca1ffp+849, 0x0p+0, 0x1p+0},
    {"sin", 0x1.fffffffffffffp+1023, 0x0p+0, 0x1.452fc98b34e97p-8},
    {"sin", 0x1.56e1fc2f8f359p-997, 0x0p+0, 0x1.56e1fc2f8f359p-997},
    {"sin", -0x0p+0, 0x0p+0, -0x0p+0},
    {"sin", 0x1.e8481p+19, 0x0p+0, 0x1.22b9252dc614dp-3},
    {"cos", 0x1p+0, 0x0p+0, 0x1.14a280fb5068cp-1},
    {"cos", 0x1.921fb54442d18p+0, 0x0p+0, 0x1.1a62633145c07p-54},
    {"cos", 0x1.921fb54442d18p+1, 0x0p+0, -0x1p+0},
    {"cos", -0x1.4p+1, 0x0p+0, -0x1.9a2f7ef858b7dp-1},
    {"cos", 0x1.0f0cf064dd592p+73, 0x0p+0, 0x1.0be2cef01c8f4p-1},
    {"cos", 0x1.6ac5b262ca1ffp+849, 0x0p+0, -0x1.14ae72e6ba22fp-61},
    {"cos", 0x1.921fb54442d18p-1, 0x0p+0, 0x1.6a09e667f3bcdp-1},
    {"cos", 0x1.12e0be826d695p-30, 0x0p+0, 0x1p+0},
    {"tan", 0x1p+0, 0x0p+0, 0x1.8eb245cbee3a6p+0},
    {"tan", 0x1.921fb54442d18p+0, 0x0p+0, 0x1.d02967c31cdb5p+53},
    {"tan", -0x1.921fb54442d18p-1, 0x0p+0, -0x1p+0},
    {"tan", 0x1.0f0cf064dd592p+73, 0x0p+0, -0x1.a0f79c1b6b257p+0},
    {"tan", 0x1.6ac5b262ca1ffp+849, 0x0p+0, -0x1.d9ba9a7975636p+60},
    {"tan", 0x1.8p+1, 0x0p+0, -0x1.23ef71254b86fp-3},
    {"atan", 0x1p-1, 0x0p+0, 0x1.dac670561bb4fp-2},
    {"atan", 0x1p+0, 0x0p+0, 0x1.921fb54442d18p-1},
    {"atan", -0x1.8p+1, 0x0p+0, -0x1.3fc176b7a856p+0},
    {"atan", 0x1.7e43c8800759cp+996, 0x0p+0, 0x1.921fb54442d18p+0},
    {"atan", 0x1.79ca10c924223p-67, 0x0p+0, 0x1.79ca10c924223p-67},
    {"atan", 0x1p-4, 0x0p+0, 0x1.ff55bb72cfdeap-5},
    {"atan", 0x1.ep+2, 0x0p+0, 0x1.7030cf9403197p+0},
    {"asin", 0x1p-1, 0x0p+0, 0x1.0c152382d7365p-1},
    {"asin", -0x1.ffffde7210be9p-1, 0x0p+0, -0x1.91c306b2c13adp+0},
    {"asin", 0x1.b7cdfd9d7bdbbp-34, 0x0p+0, 0x1.b7cdfd9d7bdbbp-34},
    {"asin", 0x1.6a09e667f3bcdp-1, 0x0p+0, 0x1.921fb54442d19p-1},
    {"asin", 0x1p+0, 0x0p+0, 0x1.921fb54442d18p+0},
    {"acos", 0x1p-1, 0x0p+0, 0x1.0c152382d7366p+0},
    {"acos", -0x1.ffffde7210be9p-1, 0x0p+0, 0x1.91f15dfb82062p+1},
    {"acos", 0x1.b7cdfd9d7bdbbp-34, 0x0p+0, 0x1.921fb543d4dep+0},
    {"acos", -0x1.3333333333333p-2, 0x0p+0, 0x1.e0200bbc96ad8p+0},
    {"acos", 0x1.ffffffff2419p-1, 0x0p+0, 0x1.da88066815a95p-17},
    {"exp", 0x1p+0, 0x0p+0, 0x1.5bf0a8b145769p+1},
    {"exp", -0x1p+0, 0x0p+0, 0x1.78b56362cef38p-2},
    {"exp", 0x1.5ep+9, 0x0p+0, 0x1.d945df4f8ec8ep+1009},
    {"exp", -0x1.72p+9, 0x0p+0, 0x0.0000000000055p-1022},
    {"exp", 0x1.b7cdfd9d7bdbbp-34, 0x0p+0, 0x1.000000006df38p+0},
    {"exp", 0x1p-1, 0x0p+0, 0x1.a61298e1e069cp+0},
    {"log", 0x1p+1, 0x0p+0, 0x1.62e42fefa39efp-1},
    {"log", 0x1p-1, 0x0p+0, -0x1.62e42fefa39efp-1},
    {"log", 0x0.012688b70e62bp-1022, 0x0p+0, -0x1.64e69394d9508p+9},
    {"log", 0x1.7e43c8800759cp+996, 0x0p+0, 0x1.5963447f87fb5p+9},
    {"log", 0x1.0000000000001p+0, 0x0p+0, 0x1.fffffffffffffp-53},
    {"log", 0x1.4p+3, 0x0p+0, 0x1.26bb1bbb55516p+1},
    {"log10", 0x1.f4p+9, 0x0p+0, 0x1.8p+1},
    {"log10", 0x1p+1, 0x0p+0, 0x1.34413509f79ffp-2},
    {"log10", 0x1.56e1fc2f8f359p-997, 0x0p+0, -0x1.2cp+8},
    {"log10", 0x1.3333333333333p-2, 0x0p+0, -0x1.0bb6c34d81502p-1},
    {"pow", 0x1.4p+3, -0x1.8p+1, 0x1.0624dd2f1a9fcp-10},
    {"pow", 0x1p+1, 0x1p-1, 0x1.6a09e667f3bcdp+0},
    {"pow", 0x1.000001ad7f29bp+0, 0x1.dcd65p+29, 0x1.349445c228792p+144},
    {"pow", -0x1.4p+1, 0x1.8p+1, -0x1.f4p+3},
    {"pow", 0x1p-1, 0x1.0c8p+10, 0x0.0000000000001p-1022},
    {"pow", 0x1.4p+3, 0x1.6p+4, 0x1.0f0cf064dd592p+73},
    {"pow", 0x1.c666666666666p+2, -0x1.b666666666666p+3, 0x1.3251076c5c277p-39},
    {"hypot", 0x1.8p+1, 0x1p+2, 0x1.4p+2},
    {"hypot", 0x1.7e43c8800759cp+996, 0x1.7e43c8800759cp+996, 0x1.0e4d50f99b211p+997},
    {"hypot", 0x0.012688b70e62bp-1022, 0x0.03739a252b281p-1022, 0x0.03a365ff2ea11p-1022},
    {"hypot", 0x1p+0, 0x1.79ca10c924223p-67, 0x1p+0},
    {"hypot", 0x1.999999999999ap-4, 0x1.999999999999ap-3, 0x1.c9f25c5bfeddap-3},
};

}  // namespace quenzary::testing
