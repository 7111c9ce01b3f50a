#include "quenzary/dose_interval.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quenzary/report.h"

namespace quenzary::window {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

FeatureWidth WidthAt(const Profile& p, double threshold) {
  FeatureWidth w(p.centre, threshold);
  for (std::size_t i = 0; i < p.x.size() && i < p.v.size(); ++i) w.Add(p.x[i], p.v[i]);
  return w;
}

// The crossing of the segment ending at sample k at threshold t, as
// FeatureWidth places it.
double EdgeAt(const Profile& p, long k, double t) {
  return p.x[k - 1] + (t - p.v[k - 1]) / (p.v[k] - p.v[k - 1]) * (p.x[k] - p.x[k - 1]);
}

double SlopeOf(const Profile& p, long k) { return std::fabs((p.v[k] - p.v[k - 1]) / (p.x[k] - p.x[k - 1])); }

bool FiniteSegment(const Profile& p, long k) {
  return k >= 1 && std::isfinite(p.v[k - 1]) && std::isfinite(p.v[k]) && p.v[k] != p.v[k - 1];
}

}  // namespace

Crossings CrossingsAt(const Profile& p, double threshold) {
  const FeatureWidth w = WidthAt(p, threshold);
  Crossings c{w.value(), kNan, kNan, kNan, kNan};
  if (std::isnan(c.cd)) return c;
  c.left = w.leftAt();
  c.right = w.rightAt();
  c.leftSlope = SlopeOf(p, w.leftSegment());
  c.rightSlope = SlopeOf(p, w.rightSegment());
  return c;
}

std::vector<WidthPiece> WidthPieces(const Profile& p) {
  std::vector<double> levels;
  for (double v : p.v)
    if (std::isfinite(v) && v > 0) levels.push_back(v);
  // Thresholds from 0 up to the smallest positive sample form one more
  // piece when some sample is at or below 0.
  if (std::any_of(p.v.begin(), p.v.end(), [](double v) { return v <= 0; })) levels.push_back(0);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::vector<WidthPiece> pieces;
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    const double t0 = levels[i], t1 = levels[i + 1];
    // Within (t0, t1) every sample stays on its side, so the bounding
    // segments found at the middle hold throughout.
    const FeatureWidth w = WidthAt(p, t0 + (t1 - t0) / 2);
    if (std::isnan(w.value())) continue;
    const long l = w.leftSegment(), r = w.rightSegment();
    if (!FiniteSegment(p, l) || !FiniteSegment(p, r)) continue;
    pieces.push_back({t0, t1, std::fabs(EdgeAt(p, r, t0) - EdgeAt(p, l, t0)),
                      std::fabs(EdgeAt(p, r, t1) - EdgeAt(p, l, t1))});
  }
  return pieces;
}

DoseInterval SolveDoseInterval(const Profile& p, double target, double tolerance, double nominalDose) {
  DoseInterval out{kNan, kNan, kNan};
  const std::vector<WidthPiece> pieces = WidthPieces(p);
  // Per piece, the thresholds within tolerance, [in0, in1] (empty when in0 > in1).
  std::vector<double> in0(pieces.size()), in1(pieces.size());
  double best = kInf;
  std::size_t bestPiece = 0;
  double bestT = kNan;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const WidthPiece& w = pieces[i];
    const double span = w.t1 - w.t0, rise = w.cd1 - w.cd0;
    // The threshold where the piece's width is `c`, clamped to the piece.
    auto at = [&](double c) { return w.t0 + (c - w.cd0) / rise * span; };
    if (rise == 0) {
      const bool inside = std::fabs(w.cd0 - target) <= tolerance;
      in0[i] = inside ? w.t0 : kInf;
      in1[i] = inside ? w.t1 : -kInf;
    } else {
      double a = at(target - tolerance), b = at(target + tolerance);
      if (a > b) std::swap(a, b);
      in0[i] = std::max(a, w.t0);
      in1[i] = std::min(b, w.t1);
    }
    // The doses printing the target in this piece.
    double t = kNan;
    if (rise == 0) {
      if (w.cd0 == target) t = std::clamp(1 / nominalDose, w.t0, w.t1);
    } else if ((w.cd0 - target) * (w.cd1 - target) <= 0) {
      t = std::clamp(at(target), w.t0, w.t1);
    }
    if (std::isnan(t) || t <= 0) continue;
    const double miss = std::fabs(1 / t - nominalDose);
    if (miss < best) best = miss, bestPiece = i, bestT = t;
  }
  if (std::isnan(bestT)) return out;
  // The connected run of in-tolerance thresholds around bestT: pieces join
  // where both reach their shared end.
  double lo = in0[bestPiece], hi = in1[bestPiece];
  for (std::size_t i = bestPiece; i > 0 && lo == pieces[i].t0 && in1[i - 1] == pieces[i - 1].t1 &&
                                  pieces[i - 1].t1 == pieces[i].t0 && in0[i - 1] <= in1[i - 1];
       --i)
    lo = in0[i - 1];
  for (std::size_t i = bestPiece; i + 1 < pieces.size() && hi == pieces[i].t1 && in0[i + 1] == pieces[i + 1].t0 &&
                                  pieces[i + 1].t0 == pieces[i].t1 && in0[i + 1] <= in1[i + 1];
       ++i)
    hi = in1[i + 1];
  out.toSize = 1 / bestT;
  out.low = 1 / hi;
  out.high = lo > 0 ? 1 / lo : kInf;
  return out;
}

double Nils(const Profile& p, double threshold) {
  const Crossings c = CrossingsAt(p, threshold);
  return c.cd * (c.leftSlope + c.rightSlope) / 2 / threshold;
}

}  // namespace quenzary::window
