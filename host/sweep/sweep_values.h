// The values a sweep gives one parameter, and the distributions of its
// random draws: the grammar of --set NAME=VALUES and --vary NAME=DIST.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenzary::sweep {

// A number as the command line and a cases file give it: the whole text
// (blanks around it allowed), finite, read in the C locale.
bool ParseNumber(std::string_view text, double& value);

// The values of one parameter, value k computed from k alone:
//   1,2,4          a list (one value is a list of one)
//   0:1:0.1        from, to, step: from + k·step while it does not pass
//                  `to`, which is reached within rounding (both ends included)
//   lin(a,b,n)     n values evenly from a to b
//   log(a,b,n)     n values in geometric progression from a to b
// Computed values are rounded to 15 significant digits (of the largest of
// the ends and the step), so that 0:1:0.1 gives 0.3 and not
// 0.30000000000000004, and -0.6:0.6:0.2 gives 0; both ends are exact.
class ValueList {
 public:
  // Throws SweepError naming what is wrong: a number that is none, a step
  // of 0 or of the wrong sign, a count below 1, log through or at 0.
  static ValueList Parse(std::string_view text);

  std::int64_t size() const { return size_; }
  double at(std::int64_t k) const;
  // The text that parses to the same values, numbers written exactly.
  std::string text() const;
  bool logarithmic() const { return kind_ == Kind::kLog; }

 private:
  enum class Kind { kList, kRange, kLin, kLog };
  Kind kind_ = Kind::kList;
  std::vector<double> list_;
  double from_ = 0, to_ = 0, step_ = 0;
  std::int64_t size_ = 0;
};

// The distribution of a parameter's random draws:
//   uniform(a,b)   evenly between a and b
//   normal(m,sd)   Gaussian of mean m and standard deviation sd
//   ±d, +-d        evenly within d of the base sheet's value
class Distribution {
 public:
  static Distribution Parse(std::string_view text);

  // The draw from two independent uniform numbers, u1 in (0, 1] and u2 in
  // [0, 1); `base` is the base sheet's value of the parameter.
  double Draw(double base, double u1, double u2) const;
  std::string text() const;

 private:
  enum class Kind { kUniform, kNormal, kAround };
  Kind kind_ = Kind::kUniform;
  double a_ = 0, b_ = 0;
};

}  // namespace quenzary::sweep
