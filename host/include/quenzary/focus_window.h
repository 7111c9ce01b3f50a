// The process window over focus: the in-tolerance dose interval
// [low(z), high(z)] of each sampled focus value, joined linearly between
// them, and the ranges of focus that one dose interval fits.
//
// For a focus range R, EL(R) = (min_R high − max_R low) / ((min_R high +
// max_R low)/2) and DOF(R) is its length. EL ≥ E is max_R low ≤ k·min_R
// high with k = (1 − E/2)/(1 + E/2), so the longest range with EL ≥ E is
// the longest connected set where low(z) ≤ D ≤ k·high(z) for some dose D.
// Its length is, between the values of D at which a vertex or a crossing of
// low and k·high enters, the difference of two piecewise-linear ends, so
// the longest is found at one of those values: computed exactly on the
// boundaries, not on a grid of ranges.
#pragma once

#include <vector>

namespace quenzary::window {

// Focus values in increasing order; an interval that is not finite (none,
// or one unbounded in dose) leaves its focus value out of every range (the
// ranges never cross it).
struct FocusBoundaries {
  std::vector<double> z, low, high;
};

struct FocusRange {
  double from, to;      // not-a-number when there is none
  double low, high;     // max low and min high over it
  double dof() const { return to - from; }
  double el() const { return (high - low) / ((high + low) / 2); }
  double centre() const { return (from + to) / 2; }
  double dose() const { return (high + low) / 2; }
};

// The largest EL of any range (as a fraction); not-a-number without a
// sampled interval.
double MaxEl(const FocusBoundaries& b);
// The longest range with EL ≥ el (a fraction); the first of equally long
// ones. `from` is not-a-number when no range reaches el.
FocusRange LongestRange(const FocusBoundaries& b, double el);
// The largest EL of a range of length dof, computed exactly; not-a-number
// when no range of that length has EL ≥ 0.
double ElAtDof(const FocusBoundaries& b, double dof);
// The EL–DOF curve from max EL down to EL 0, as (DOF, EL) pairs in
// increasing DOF: the exact DOF at `points` evenly spaced values of EL.
std::vector<std::pair<double, double>> ElDofCurve(const FocusBoundaries& b, int points);
// Whether range `r` reaches the first or the last focus value of `b`: the
// window may go on beyond the sweep, and the range's length is a lower
// bound of the depth of focus there.
bool ReachesSweepEnd(const FocusBoundaries& b, const FocusRange& r);
// The same curve, each point with whether its range reaches an end of the
// sweep (ReachesSweepEnd).
struct ElDofPoint {
  double dof, el;
  bool atSweepEnd;
};
std::vector<ElDofPoint> ElDofPoints(const FocusBoundaries& b, int points);

}  // namespace quenzary::window
