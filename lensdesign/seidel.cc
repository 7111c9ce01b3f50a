#include "seidel.h"

#include <cmath>
#include <limits>

#include "paraxial.h"
#include "quenzary/elementary.h"

namespace quenzary::lens {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void SetAll(SeidelSums& s, double v) {
  for (int k = 0; k <= s.surfaces; ++k) {
    s.surface[k].fill(v);
    s.axialColour[k] = s.lateralColour[k] = v;
  }
  s.total.fill(v);
  s.CL = s.CT = s.petzvalSum = s.lagrange = s.imageSlope = v;
}

// The reason why the system has no third-order sums, or null.
const char* Undefined(const LensSystem& lens) {
  if (lens.surfaceCount < 2) return "no optical surface before the image surface";
  if (lens.fanMode != 1 && lens.fanMode != 2) return "fan mode neither 1 nor 2: the ray grid has no pupil";
  for (int k = 1; k < lens.surfaceCount; ++k)
    if (lens.curvature[k] != 0 && (lens.decentreX[k] != 0 || lens.decentreY[k] != 0))
      return "a decentred surface breaks the rotational symmetry";
  return nullptr;
}
}  // namespace

void SeidelSumsOf(const LensSystem& lens, int w, SeidelSums& s) {
  const int n = lens.surfaceCount;
  s.surfaces = n - 1 < 0 ? 0 : n - 1;
  s.reason = Undefined(lens);
  if (s.reason) {
    SetAll(s, kNaN);
    return;
  }
  SetAll(s, 0);
  // Start values on the start plane.
  const FieldDirection e = FieldDirectionOf(lens);
  double y = 0, u = 0;
  if (lens.fanMode == 1) y = lens.heightRadius;
  else u = quenzary::tan(lens.angleRadius);
  double yb = lens.startX[0] * e.x + lens.startY[0] * e.y;
  double ub = -(quenzary::tan(lens.startU[0]) * e.x + quenzary::tan(lens.startV[0]) * e.y);
  // The same rays at the first wavelength, for the colour sums.
  double y1 = y, u1 = u, yb1 = yb, ub1 = ub;
  const double n0 = MediumIndex(lens, w, 0);
  s.lagrange = n0 * (ub * y - u * yb);
  const double H2 = s.lagrange * s.lagrange;
  for (int k = 1; k < n; ++k) {
    const double t = lens.spacing[k - 1];
    y += t * u, yb += t * ub, y1 += t * u1, yb1 += t * ub1;
    const double c = lens.curvature[k];
    const double nIn = MediumIndex(lens, w, k - 1), nOut = MediumIndex(lens, w, k);
    const double u2 = ParaxialSlopeAfter(lens, w, k, y, u);
    const double ub2 = ParaxialSlopeAfter(lens, w, k, yb, ub);
    const double A = nIn * (u + c * y), Ab = nIn * (ub + c * yb);
    const double dUn = u2 / nOut - u / nIn;
    const double dInv = IsMirror(lens, w, k) ? -1 / nOut - 1 / nIn : 1 / nOut - 1 / nIn;
    const double dInv2 = 1 / (nOut * nOut) - 1 / (nIn * nIn);
    std::array<double, kSeidelTerms>& S = s.surface[k];
    S[kSI] = -A * A * y * dUn;
    S[kSII] = -A * Ab * y * dUn;
    S[kSIII] = -Ab * Ab * y * dUn;
    S[kSIV] = -H2 * c * dInv;
    S[kSV] = -Ab * Ab * Ab * y * dInv2 + Ab * yb * c * (2 * Ab * y - A * yb) * dInv;
    for (int i = 0; i < kSeidelTerms; ++i) s.total[i] += S[i];
    s.petzvalSum += -c * dInv;

    // Colour: the rays of wavelength 1, the index differences of w.
    const double m1In = MediumIndex(lens, 1, k - 1), m1Out = MediumIndex(lens, 1, k);
    const double A1 = m1In * (u1 + c * y1), Ab1 = m1In * (ub1 + c * yb1);
    const double dispersion = (nOut - m1Out) / m1Out - (nIn - m1In) / m1In;
    s.axialColour[k] = A1 * y1 * dispersion;
    s.lateralColour[k] = Ab1 * y1 * dispersion;
    s.CL += s.axialColour[k];
    s.CT += s.lateralColour[k];
    u1 = ParaxialSlopeAfter(lens, 1, k, y1, u1);
    ub1 = ParaxialSlopeAfter(lens, 1, k, yb1, ub1);
    u = u2, ub = ub2;
  }
  s.imageSlope = MediumIndex(lens, w, n - 1) * u;
}

}  // namespace quenzary::lens
