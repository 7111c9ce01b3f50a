// The analyses of a prescription beside its spot diagram: first-order
// figures, third-order sums, through-focus and geometric MTF of every
// wavelength. The ray grid is the spot diagram's (fan mode, grid steps,
// radii and central ray of the sheet), traced once per wavelength into a
// buffer the analysis keeps between runs.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "geometric_mtf.h"
#include "lens.h"
#include "paraxial.h"
#include "seidel.h"
#include "through_focus.h"

namespace quenzary::lens {

// At most this many rays of all wavelengths together are analysed (32
// bytes each); a larger grid leaves the spot figures not-a-number.
inline constexpr std::size_t kMaxAnalysedRays = std::size_t{1} << 21;

struct AnalysisSettings {
  double mtfCutoff = 0;     // highest frequency of the MTF curves; 0: 1 / (RMS radius of all spots)
  double mtfFrequency = 0;  // frequency of the single MTF figures; 0: half the cut-off
};

struct WavelengthAnalysis {
  ParaxialFigures paraxial;
  SeidelSums seidel;
  long traced = 0, lost = 0;
  FocusCurve focus;
  double ee80 = 0;  // radius holding 80 % of the spots
  MtfCurve mtf;
  double mtfTangential = 0, mtfSagittal = 0;  // at the frequency in use
  std::size_t first = 0, count = 0;          // its rays in the buffer
};

class LensAnalysis {
 public:
  // Analyses `lens` as it stands; selects each wavelength and recomputes
  // the vertex positions (as the spot diagram does), traces with `ray`.
  // When the spot diagram of this very lens recorded its rays (below), they
  // are used and nothing is traced again.
  void Run(LensSystem& lens, RayPath& ray, const AnalysisSettings& settings);

  // The spot diagram hands its rays over as it traces them: Begin before
  // the first wavelength (room for the whole grid, or no recording when it
  // is larger than the analysis holds), Record after each trace of a grid
  // ray of wavelength w (in order), End after the last. Forget drops them
  // when the lens changes.
  void BeginRecording(const LensSystem& lens);
  void Record(int w, const RayPath& ray, int n) {
    if (!recording_) return;
    WavelengthAnalysis& a = perWavelength[w - 1];
    if (a.traced++ == 0) a.first = rays_.size();
    const ImageRay r{ray.X[n], ray.Y[n], ray.U[n - 1], ray.V[n - 1]};  // angles: slopes at the analysis
    if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.a) && std::isfinite(r.b)) rays_.push_back(r);
    else ++a.lost;
    a.count = rays_.size() - a.first;
  }
  void EndRecording() { recorded_ = recording_, recording_ = false, slopes_ = false; }
  void Forget() { recorded_ = recording_ = false; }

  int wavelengths = 0;
  std::array<WavelengthAnalysis, kMaxWavelengths> perWavelength;
  FocusCurve allFocus;           // every wavelength's rays together
  double cutoff = 0, frequency = 0;
  FieldDirection field;          // tangential direction of the MTF
  int decentredSurface = 0;      // first decentred curved surface among 1..n-1, 0 when none
  const char* raysReason = nullptr;  // why no ray was analysed, or null

  // The rays of wavelength w (1..wavelengths) that reached the image surface.
  const ImageRay* Rays(int w) const { return rays_.data() + perWavelength[w - 1].first; }

 private:
  void TraceGrid(LensSystem& lens, RayPath& ray, WavelengthAnalysis& out);

  std::vector<ImageRay> rays_;
  std::vector<double> scratch_;
  bool recording_ = false, recorded_ = false, slopes_ = false;
};

// The number of rays of the spot diagram's grid of one wavelength, counted
// up to `limit` (a larger grid gives a number above it).
std::size_t GridRayCount(long long steps, std::size_t limit);

}  // namespace quenzary::lens
