#include "lens_analysis.h"

#include "lensdesign.h"

#include <cmath>
#include <limits>

#include "quenzary/elementary.h"

namespace quenzary::lens {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

std::size_t GridRayCount(long long M, std::size_t limit) {
  if (M < 0) return 0;
  std::size_t count = 0;
  for (long long p = 0; p <= M && count <= limit; ++p) {
    // Points q with p^2 + q^2 <= M^2 in row p (and row -p).
    long long q = static_cast<long long>(std::sqrt(static_cast<double>(M * M - p * p)));
    while (q * q > M * M - p * p) --q;
    while ((q + 1) * (q + 1) <= M * M - p * p) ++q;
    count += static_cast<std::size_t>(2 * q + 1) * (p == 0 ? 1 : 2);
  }
  return count;
}

void LensAnalysis::TraceGrid(LensSystem& lens, RayPath& ray, WavelengthAnalysis& out) {
  // The grid exactly as the spot diagram traces it.
  const int n = lens.surfaceCount;
  ray.Z[0] = 0;
  ray.U[0] = lens.startU[0];
  ray.V[0] = lens.startV[0];
  ray.X[0] = lens.startX[0];
  ray.Y[0] = lens.startY[0];
  out.first = rays_.size();
  lens::TraceGrid(lens, ray, [&](const RayPath& traced) {
    ++out.traced;
    const ImageRay r{traced.X[n], traced.Y[n], quenzary::tan(traced.U[n - 1]), quenzary::tan(traced.V[n - 1])};
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.a) || !std::isfinite(r.b)) {
      ++out.lost;
      return;
    }
    rays_.push_back(r);  // within the capacity reserved for the grid
  });
  out.count = rays_.size() - out.first;
}

// Room for every ray of every wavelength, or the reason why there is none.
const char* PrepareRays(const LensSystem& lens, std::vector<ImageRay>& rays, std::vector<double>& scratch) {
  const int m = lens.wavelengthCount < 0 ? 0 : lens.wavelengthCount;
  const std::size_t perGrid = GridRayCount(lens.gridSteps, kMaxAnalysedRays);
  rays.clear();
  if (lens.surfaceCount < 1) return "no image surface";
  if (perGrid == 0) return "the grid has no ray (negative grid steps)";
  if (perGrid * static_cast<std::size_t>(m) > kMaxAnalysedRays)
    return "the grid has more rays than the analysis holds (2097152 over all wavelengths)";
  rays.reserve(perGrid * static_cast<std::size_t>(m));
  if (scratch.size() < perGrid) scratch.resize(perGrid);
  return nullptr;
}

void LensAnalysis::BeginRecording(const LensSystem& lens) {
  recorded_ = false;
  raysReason = PrepareRays(lens, rays_, scratch_);
  recording_ = raysReason == nullptr;
  for (WavelengthAnalysis& a : perWavelength) a.traced = a.lost = 0, a.first = a.count = 0;
}

void LensAnalysis::Run(LensSystem& lens, RayPath& ray, const AnalysisSettings& settings) {
  const int m = lens.wavelengthCount < 0 ? 0 : lens.wavelengthCount;
  const int n = lens.surfaceCount;
  wavelengths = m;
  ComputeVertexPositions(lens);
  field = FieldDirectionOf(lens);
  decentredSurface = 0;
  for (int k = n - 1; k >= 1; --k)
    if (lens.curvature[k] != 0 && (lens.decentreX[k] != 0 || lens.decentreY[k] != 0)) decentredSurface = k;

  // The spot diagram's rays, their angles turned into slopes once; or the
  // grid traced here.
  const bool recorded = recorded_;
  if (recorded) {
    if (!slopes_)
      for (ImageRay& r : rays_) r.a = quenzary::tan(r.a), r.b = quenzary::tan(r.b);
    slopes_ = true;
  } else {
    raysReason = PrepareRays(lens, rays_, scratch_);
  }

  for (int w = 1; w <= m; ++w) {
    WavelengthAnalysis& a = perWavelength[w - 1];
    const long traced = a.traced, lost = a.lost;
    const std::size_t first = a.first, count = a.count;
    a = WavelengthAnalysis{};
    a.paraxial = ParaxialFiguresOf(lens, w);
    SeidelSumsOf(lens, w, a.seidel);
    SelectWavelength(lens, w);
    if (recorded) a.traced = traced, a.lost = lost, a.first = first, a.count = count;
    else if (!raysReason) TraceGrid(lens, ray, a);
    a.focus = FocusCurveOf(Rays(w), a.count);
    a.ee80 = a.count ? EncircledRadius(Rays(w), a.count, 0.8, scratch_.data()) : kNaN;
  }
  allFocus = FocusCurveOf(rays_.data(), rays_.size());

  // The MTF's frequencies: from the sheet's settings, or from the size of
  // the spots of all wavelengths on the image surface.
  const double rms = std::sqrt(allFocus.Sxx);
  cutoff = settings.mtfCutoff > 0 ? settings.mtfCutoff : rms > 0 ? 1 / rms : rays_.empty() ? kNaN : 1.0;
  if (!std::isfinite(cutoff)) cutoff = kNaN;
  frequency = settings.mtfFrequency > 0 ? settings.mtfFrequency : cutoff / 2;
  for (int w = 1; w <= m; ++w) {
    WavelengthAnalysis& a = perWavelength[w - 1];
    MtfCurveOf(Rays(w), a.count, field.x, field.y, cutoff, a.mtf);
    a.mtfTangential = MtfAt(Rays(w), a.count, field.x, field.y, frequency);
    a.mtfSagittal = MtfAt(Rays(w), a.count, -field.y, field.x, frequency);
    if (!std::isfinite(frequency)) a.mtfTangential = a.mtfSagittal = kNaN;
  }
}

void LensDesign::SetUpOptimisedLens(Parameter parameter, const std::vector<double>& values) {
  analysis.Forget();
  if (static_cast<int>(values.size()) != lens.variableCount) return;
  BeginOptimisation(parameter);
  SurfaceArray params = StartParameters();
  std::size_t v = 0;
  for (int k = 0; k <= lens.surfaceCount - 1; ++k)
    if (lens.kind(k) == 'V') params[k] = values[v++];
  SetUpLens(params);
  ComputeVertexPositions(lens);
}

}  // namespace quenzary::lens
