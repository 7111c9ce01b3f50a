#include "quenzary/focus_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenzary::window {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

bool Sampled(const FocusBoundaries& b, std::size_t i) { return std::isfinite(b.low[i]) && std::isfinite(b.high[i]); }

// The ratio low/high that EL `el` allows at most.
double RatioOf(double el) { return (1 - el / 2) / (1 + el / 2); }

// The part s ∈ [s0, s1] of [0, 1] where a + s·(c − a) ≤ d (below) or ≥ d;
// its ends at the vertices are decided on the vertices' own values.
void Clip(double a, double c, double d, bool below, double& s0, double& s1) {
  const bool atA = below ? a <= d : a >= d, atC = below ? c <= d : c >= d;
  if (atA && atC) return;
  if (!atA && !atC) {
    s0 = 1, s1 = 0;
    return;
  }
  const double s = (d - a) / (c - a);
  if (atA)
    s1 = std::min(s1, s);
  else
    s0 = std::max(s0, s);
}

// The longest connected set of focus where low(z) ≤ d ≤ k·high(z).
FocusRange LongestAt(const FocusBoundaries& b, double k, double d) {
  FocusRange best{kNan, kNan, kNan, kNan};
  double from = kNan, to = kNan;
  auto close = [&] {
    if (!std::isnan(from) && (std::isnan(best.from) || to - from > best.dof())) best.from = from, best.to = to;
    from = to = kNan;
  };
  auto extend = [&](double a, double c) {
    if (!std::isnan(from) && a <= to) {
      to = std::max(to, c);
      return;
    }
    close();
    from = a, to = c;
  };
  const std::size_t n = b.z.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!Sampled(b, i)) {
      close();
      continue;
    }
    if (b.low[i] <= d && k * b.high[i] >= d) extend(b.z[i], b.z[i]);
    if (i + 1 >= n || !Sampled(b, i + 1)) continue;
    double s0 = 0, s1 = 1;
    Clip(b.low[i], b.low[i + 1], d, true, s0, s1);
    Clip(k * b.high[i], k * b.high[i + 1], d, false, s0, s1);
    if (s0 > s1) continue;
    const double span = b.z[i + 1] - b.z[i];
    extend(s0 <= 0 ? b.z[i] : b.z[i] + s0 * span, s1 >= 1 ? b.z[i + 1] : b.z[i] + s1 * span);
  }
  close();
  return best;
}

// max low and min high over [from, to].
void Extremes(const FocusBoundaries& b, FocusRange& r) {
  r.low = -std::numeric_limits<double>::infinity();
  r.high = std::numeric_limits<double>::infinity();
  auto take = [&](double low, double high) {
    r.low = std::max(r.low, low);
    r.high = std::min(r.high, high);
  };
  for (std::size_t i = 0; i < b.z.size(); ++i) {
    if (!Sampled(b, i)) continue;
    if (b.z[i] >= r.from && b.z[i] <= r.to) take(b.low[i], b.high[i]);
    if (i + 1 >= b.z.size() || !Sampled(b, i + 1)) continue;
    for (double at : {r.from, r.to})
      if (at > b.z[i] && at < b.z[i + 1]) {
        const double s = (at - b.z[i]) / (b.z[i + 1] - b.z[i]);
        take(b.low[i] + s * (b.low[i + 1] - b.low[i]), b.high[i] + s * (b.high[i + 1] - b.high[i]));
      }
  }
}

}  // namespace

double MaxEl(const FocusBoundaries& b) {
  // On each segment low/high is a ratio of linear functions, monotone, so
  // the largest EL is at a sampled focus value.
  double best = kNan;
  for (std::size_t i = 0; i < b.z.size(); ++i)
    if (Sampled(b, i)) {
      const double el = (b.high[i] - b.low[i]) / ((b.high[i] + b.low[i]) / 2);
      if (std::isnan(best) || el > best) best = el;
    }
  return best;
}

FocusRange LongestRange(const FocusBoundaries& b, double el) {
  const double k = RatioOf(el);
  std::vector<double> doses;
  const std::size_t n = b.z.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!Sampled(b, i)) continue;
    doses.push_back(b.low[i]);
    doses.push_back(k * b.high[i]);
    if (i + 1 >= n || !Sampled(b, i + 1)) continue;
    // Where low crosses k·high inside the segment.
    const double gap0 = k * b.high[i] - b.low[i], gap1 = k * b.high[i + 1] - b.low[i + 1];
    if ((gap0 < 0) != (gap1 < 0)) {
      const double s = gap0 / (gap0 - gap1);
      doses.push_back(b.low[i] + s * (b.low[i + 1] - b.low[i]));
    }
  }
  FocusRange best{kNan, kNan, kNan, kNan};
  for (double d : doses) {
    const FocusRange r = LongestAt(b, k, d);
    if (!std::isnan(r.from) && (std::isnan(best.from) || r.dof() > best.dof())) best = r;
  }
  if (!std::isnan(best.from)) Extremes(b, best);
  return best;
}

double ElAtDof(const FocusBoundaries& b, double dof) {
  // For ranges [a, a + dof], between the values of a where an end passes a
  // sample, max low is the largest of three lines in a (low at a, low at
  // a + dof, the samples inside) and min high the smallest of three; where
  // neither changes line, low/high is a ratio of linear functions and
  // monotone. So the best range starts at one of those values of a or where
  // two of the lines cross.
  const double slack = b.z.empty() ? 0 : 1e-12 * (b.z.back() - b.z.front());
  double best = kNan;
  const std::size_t n = b.z.size();
  for (std::size_t s = 0; s < n;) {
    if (!Sampled(b, s)) {
      ++s;
      continue;
    }
    std::size_t e = s;
    while (e + 1 < n && Sampled(b, e + 1)) ++e;
    const double z0 = b.z[s], z1 = b.z[e];
    if (z1 - z0 >= dof - slack) {
      const double last = std::max(z0, z1 - dof);
      std::vector<double> starts{z0, last};
      for (std::size_t i = s; i <= e; ++i)
        for (double a : {b.z[i], b.z[i] - dof})
          if (a > z0 && a < last) starts.push_back(a);
      std::sort(starts.begin(), starts.end());
      // The segment of the run that holds z (its first sample's index).
      auto segment = [&](double z) {
        std::size_t i = s;
        while (i + 1 < e && b.z[i + 1] <= z) ++i;
        return i;
      };
      std::vector<double> candidates = starts;
      for (std::size_t j = 0; j + 1 < starts.size(); ++j) {
        const double p = starts[j], q = starts[j + 1];
        if (!(q > p)) continue;
        const double mid = p + (q - p) / 2;
        for (const std::vector<double>* f : {&b.low, &b.high}) {
          // The three lines in a: m·a + c.
          double m[3] = {0, 0, 0}, c[3];
          for (int k = 0; k < 2; ++k) {
            const double shift = k ? dof : 0;
            const std::size_t i = e > s ? segment(mid + shift) : s;
            const double slope = e > s ? ((*f)[i + 1] - (*f)[i]) / (b.z[i + 1] - b.z[i]) : 0;
            m[k] = slope;
            c[k] = (*f)[i] + (shift - b.z[i]) * slope;
          }
          const bool lowSide = f == &b.low;
          c[2] = lowSide ? -INFINITY : INFINITY;
          for (std::size_t i = s; i <= e; ++i)
            if (b.z[i] > mid && b.z[i] < mid + dof) c[2] = lowSide ? std::max(c[2], (*f)[i]) : std::min(c[2], (*f)[i]);
          for (int u = 0; u < 3; ++u)
            for (int v = u + 1; v < 3; ++v)
              if (m[u] != m[v] && std::isfinite(c[u]) && std::isfinite(c[v])) {
                const double a = (c[v] - c[u]) / (m[u] - m[v]);
                if (a > p && a < q) candidates.push_back(a);
              }
        }
      }
      for (double a : candidates) {
        FocusRange r{a, std::min(a + dof, z1), kNan, kNan};
        Extremes(b, r);
        const double el = r.el();
        if (std::isnan(best) || el > best) best = el;
      }
    }
    s = e + 1;
  }
  return best >= 0 ? best : kNan;
}

bool ReachesSweepEnd(const FocusBoundaries& b, const FocusRange& r) {
  return !b.z.empty() && !std::isnan(r.from) && (r.from <= b.z.front() || r.to >= b.z.back());
}

std::vector<ElDofPoint> ElDofPoints(const FocusBoundaries& b, int points) {
  std::vector<ElDofPoint> curve;
  const double top = MaxEl(b);
  if (std::isnan(top) || top < 0 || points < 2) return curve;
  for (int j = 0; j < points; ++j) {
    const double el = j == points - 1 ? 0 : top * (1 - static_cast<double>(j) / (points - 1));
    const FocusRange r = LongestRange(b, el);
    if (!std::isnan(r.from)) curve.push_back({r.dof(), el, ReachesSweepEnd(b, r)});
  }
  return curve;
}

std::vector<std::pair<double, double>> ElDofCurve(const FocusBoundaries& b, int points) {
  std::vector<std::pair<double, double>> curve;
  for (const ElDofPoint& p : ElDofPoints(b, points)) curve.push_back({p.dof, p.el});
  return curve;
}

}  // namespace quenzary::window
