#pragma once
// The elementary functions of the modules, computed by this project in plain
// double arithmetic with a fixed order of operations, so that a result is
// the same bits on every platform and with every C library, whatever the
// caller's floating-point control word: what the system's maths library
// returns differs in the last bit between glibc, msvcrt and x87 code, and
// an optimisation turns one bit into visible digits.
//
// Each result is within 1 ulp of the correctly rounded value over the whole
// argument range (sin, cos and tan miss the correctly rounded value on
// about 1.5 % of arguments, asin and acos on about 1 %, the others rarely); special values follow
// C99 Annex F (±0, ±inf, NaN, NaN outside the domain). Use these instead of
// <cmath>'s in every module computation: quenzary::sin(x) for std::sin(x).
// sqrt, fabs, floor and ceil are exact everywhere and stay std::.

namespace quenzary {

double sin(double x);
double cos(double x);
// sin and cos of one argument with one reduction; the same bits as sin(x)
// and cos(x).
void sincos(double x, double* s, double* c);
double tan(double x);
double atan(double x);
double asin(double x);
double acos(double x);
double exp(double x);
double log(double x);
double log10(double x);
double pow(double x, double y);
double hypot(double x, double y);

}  // namespace quenzary
