// The printed width of the centre feature of an intensity profile as a
// function of dose, solved exactly on the profile as FeatureWidth measures
// it (crossings by linear interpolation between samples), and the dose
// interval over which it stays within a tolerance of a target.
//
// Threshold model: at relative dose d a point prints where d·I ≥ 1, so the
// printed edge lies where I = t = 1/d. Between two consecutive distinct
// sample values of t the same two segments hold the crossings, so the width
// is linear in t there: the profile's width is a chain of linear pieces in
// t, with jumps where a feature opens, closes or changes sides.
#pragma once

#include <vector>

namespace quenzary::window {

// One line of an image: positions in increasing order, intensities, and the
// index of the sample whose feature is measured.
struct Profile {
  std::vector<double> x, v;
  long centre = -1;
};

// The width as FeatureWidth gives it at threshold t (not-a-number where it
// does not), and the two crossings' interpolation segments.
struct Crossings {
  double cd;
  double left, right;             // positions of the two edges
  double leftSlope, rightSlope;   // |dI/dx| of their segments
};
Crossings CrossingsAt(const Profile& p, double threshold);

// A piece of the width over thresholds [t0, t1]: cd(t) = cd0 + (t − t0)·(cd1 − cd0)/(t1 − t0).
struct WidthPiece {
  double t0, t1;
  double cd0, cd1;
};
// The pieces where the feature is closed on both sides, in increasing t,
// over positive thresholds.
std::vector<WidthPiece> WidthPieces(const Profile& p);

struct DoseInterval {
  double low, high;  // the ends of the interval of doses within tolerance
  double toSize;     // the dose printing exactly the target
};
// The interval of doses in which |CD(d) − target| ≤ tolerance that contains
// the dose printing the target; of several such doses, the one nearest
// `nominalDose`. Not-a-number (all three) when no dose prints the target.
// A high end of +infinity: the width stays within tolerance down to a
// threshold of 0.
DoseInterval SolveDoseInterval(const Profile& p, double target, double tolerance, double nominalDose);

// Normalised image log slope at threshold t: CD · mean of |dI/dx| / I over
// the two edges (I = t there). Not-a-number where the width is.
double Nils(const Profile& p, double threshold);

}  // namespace quenzary::window
