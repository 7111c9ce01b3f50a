// Projection imaging: the partially coherent image that a projection lens
// with defocus and wavefront error forms of a mask made of rectangles.
//
// The mask spectrum is the closed-form Fourier transform of the rectangles;
// the image is the incoherent sum of the coherent images of 13 source
// points, each one the spectrum shifted by the point, cut by the circular
// pupil and carried into the image plane by a trapezoidal inverse Fourier
// sum whose kernel holds the lens phase.
//
// Two ways to compute every step are kept side by side: the literal
// routines, which sum in exactly the written order and serve as the
// reference, and the fast routines. The fast spectrum sums the rectangles'
// outer products in cache-sized blocks, two spectrum samples per SSE2
// instruction, in the literal operation order: its bits are the literal
// ones. The fast lens transform (fast Fourier transforms of the
// phase-weighted samples) agrees with the literal one to rounding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fft.h"
#include "quenzary/entry.h"
#include "quenzary/param_table.h"
#include "quenzary/result_sheet.h"
#include "quenzary/sheet.h"

namespace quenzary::projection {

inline constexpr int kMaxSamples = 128;   // N is capped here
inline constexpr int kMaxRects = 1000;    // M is capped here
inline constexpr int kFirstRectRow = 15;  // rectangle k stands in row 15 + k

// The parameter sheet: cells of 100 bytes, 10 columns, and the rows that
// the most rectangles M may name: rows 0 ... 1014, the last rectangle in
// row 15 + 999.
inline constexpr SheetGeometry kProjectionSheet{100, kFirstRectRow + kMaxRects, 10};
inline constexpr double kPi = 3.14159265358979;  // the module's value of π

// 投影像光強度分布II[i][j]\n\t and the titles of the two spectrum sheets.
extern const HeaderText kIntensityTitle;
extern const HeaderText kSpectrumRealTitle;
extern const HeaderText kSpectrumImagTitle;

// The result sheets, in the order they are written.
inline constexpr const char* kSpectrumRealSheet = "OUT_MR.xls";
inline constexpr const char* kSpectrumImagSheet = "OUT_MI.xls";
inline constexpr const char* kIntensitySheet = kResultSheet;

struct ProjectionParams {
  int N = 0;           // samples per axis
  double delta = 0;    // Δ, sample pitch in the mask and image plane (length L)
  double lambda = 0;   // λ, wavelength (L)
  double NA = 0;       // numerical aperture
  double sigma = 0;    // σ, source radius relative to the pupil radius
  double sx = 0;       // tilt of the illumination along x, direction sine
  double sy = 0;       // ... along y
  double z = 0;        // defocus (L)
  double A3x = 0, A4x = 0;  // wavefront coefficients of ρ³ and ρ⁴ along x (L)
  double A3y = 0, A4y = 0;  // ... along y
  int M = 0;           // number of mask rectangles
};

// One mask rectangle, edges in samples from the centre.
struct MaskRect {
  double a_re = 0, a_im = 0;  // complex amplitude transmission
  double x1 = 0, x2 = 0;      // start and end along x
  double y1 = 0, y2 = 0;      // start and end along y
};

using Matrix = std::array<std::array<double, kMaxSamples>, kMaxSamples>;  // [i][j], j contiguous

enum class Method { kLiteral, kFast };

// The sheet: rows 1 to 13 of column C, and the rectangles from row 15 on.
// Its checks: cells that hold no number, caps that apply, rectangles cut by
// the window; NA, λ or Δ not above 0 with N >= 2 refuse the run (every image
// value would be not-a-number).
const ParamTable<ProjectionParams>& ProjectionTable();

// The imaging run and its storage. One object lives in the library for as
// long as it is loaded; it is large (about 2.2 MB), so give it static or
// heap storage. A fast run whose mask spectrum depends on the same values
// as the previous run's (a focus or dose sweep of one mask) reuses that
// spectrum instead of forming it again.
class Projection {
 public:
  // One complete run: reads the parameter sheet, writes "OUT_MR.xls",
  // "OUT_MI.xls" and "OUT_M.xls" into `outDir` (the current directory when
  // empty) and returns the result of closing the last. Throws RunError when
  // it refuses the sheet or cannot write a sheet.
  int Run(const std::string& sheetPath, const std::string& outDir, Method method = Method::kFast);

  // Step 1: the parameters and rectangles from the grid, with the caps on N
  // and M and the clamp of the rectangle edges to [-h, h]. Rectangle rows
  // that the sheet does not reach read as empty cells.
  void ReadParameters(const SheetGrid& grid);
  // Sets the parameters directly (tests, benchmarks): caps and clamps as
  // ReadParameters applies them.
  void SetParameters(const ProjectionParams& params, const std::vector<MaskRect>& rects);

  // Step 2: Fr, Fi from the rectangles. The fast routine gives the literal
  // routine's bits.
  void ComputeMaskSpectrum();
  void ComputeMaskSpectrumFast();
  // The fast spectrum, or the one kept from an earlier call when every value
  // it depends on (N, M, the rectangles as clamped, the tilt offsets, π) is
  // the same. Returns true when it reused the kept spectrum.
  bool MaskSpectrumReusing();
  // Step 3: II from Fr, Fi (which it overwrites).
  void ComputeImageIntensity();
  void ComputeImageIntensityFast();
  // The literal lens transform: in place on re/im of length n, axis 1 the y
  // coefficients, any other the x coefficients. A vector longer than the
  // 1024-value output storage is left unchanged.
  void PupilTransform1D(double* re, double* im, int n, int axis);
  void PupilTransform2D();
  // The same one-dimensional transform through the fast Fourier transform,
  // for n up to kMaxSamples (a longer vector is left unchanged).
  void PupilTransform1DFast(double* re, double* im, int n, int axis);
  // Step 4: one result sheet of the first N × N values of `V`; `spectrum`
  // picks the label rule. Both methods write through ResultSheet::Printf.
  int WriteMatrixSheet(const std::string& path, const Matrix& V, const HeaderText& title, bool spectrum,
                       Method method);

  const ProjectionParams& params() const { return p_; }
  // Whether the last fast run reused the spectrum of an earlier one.
  bool spectrumReused() const { return reused_; }
  const MaskRect& rect(int k) const { return rects_[k]; }
  int h() const { return p_.N / 2; }
  // Fr and Fi as the caller may change them: a spectrum they held is no
  // longer kept.
  Matrix& Fr() { kept_ = false; return Fr_; }
  Matrix& Fi() { kept_ = false; return Fi_; }
  const Matrix& II() const { return II_; }

 private:
  // The complex factor of one rectangle edge pair along one axis:
  // (1/N)·∫ from e1 to e2 of exp(-2π√-1·u·x/N) dx at u = (i - h) + offset.
  void EdgeFactor(double e1, double e2, double offset, double* re, double* im) const;
  // Frequency offsets of the illumination tilt, in samples.
  double OffsetX() const { return p_.N * p_.delta * p_.sx / p_.lambda; }
  double OffsetY() const { return p_.N * p_.delta * p_.sy / p_.lambda; }
  // Fills the factor tables of rectangles first ... first + count - 1, and
  // adds their outer products to Fr, Fi; the rectangles of a block share
  // one kind of amplitude.
  enum class AmplitudeKind { kComplex, kReal, kUnit };  // a_im ≠ 0; a_im = 0; a = 1
  void FillFactorBlock(int first, int count);
  template <AmplitudeKind kKind>
  void AddFactorBlock(int count);
  // The slot of axis 0 (x) or 1 (y) that holds the factor of edges e1, e2,
  // formed there if it does not yet.
  int FactorSlot(int axis, double e1, double e2);
  // Shift of source lattice point p in samples, or N when it lies so far
  // (or is not a number) that every shifted sample falls outside the grid.
  int SourceShift(int p) const;
  // The factor w_k·(-1)^k·exp(√-1·lens phase) of frequency sample k of a
  // fast transform of length n along one axis (1: y, other: x).
  Complex LensFactor(int axis, int n, int k) const;

  ProjectionParams p_;
  double pi_ = 0;  // set to kPi at the start of every run (an all-zero object lands in .bss)
  std::array<MaskRect, kMaxRects> rects_{};
  Matrix Fr_{}, Fi_{}, II_{};
  Matrix Sr_{}, Si_{};  // the unaltered spectrum during the imaging step
  Matrix Tr_{}, Ti_{};  // transposed field of the two-dimensional transform
  std::array<double, 1024> outRe_{}, outIm_{};  // output of the one-dimensional transform

  // The factor vectors of one rectangle in the literal routine.
  std::array<double, kMaxSamples> xr_{}, xi_{}, yr_{}, yi_{};

  // The edge-pair factors of the fast spectrum, per axis (128 KB each).
  static constexpr int kFactorSlots = 64;
  struct FactorEdges {
    double e1 = 0, e2 = 0;
  };
  std::array<std::array<bool, kFactorSlots>, 2> factorUsed_{};
  std::array<std::array<FactorEdges, kFactorSlots>, 2> factorEdges_{};
  std::array<std::array<std::array<double, kMaxSamples>, kFactorSlots>, 2> factorRe_{}, factorIm_{};

  // Factor tables of the fast spectrum for a block of rectangles, laid out
  // in the order the product reads them, each value where an SSE2 lane
  // takes it. Rectangle t of a block of `count`: ampl_[t] = {a_re, a_re,
  // a_im, a_im}; xf_[i·count + t] = {Re X(i), Re X(i), Im X(i), Im X(i)};
  // yf_[s·count + t] = {Re Y(4s) ... Re Y(4s + 3), Im Y(4s) ... Im Y(4s + 3)},
  // one cache line per strip of four samples along j. 32 rectangles: 192 KB,
  // the y table alone 64 KB; a small block uses the start of them only.
  static constexpr int kRectBlock = 32;
  static constexpr int kStrips = kMaxSamples / 4;
  alignas(64) std::array<std::array<double, 4>, kRectBlock> ampl_{};
  alignas(64) std::array<std::array<double, 4>, kRectBlock * kMaxSamples> xf_{};
  alignas(64) std::array<std::array<double, 8>, kRectBlock * kStrips> yf_{};

  // The spectrum kept for reuse: Fr, Fi as the fast spectrum left them (the
  // fast image step only reads them; whatever writes them clears kept_),
  // and the values it was formed from: a hash of them to tell quickly, the
  // values themselves to be sure.
  struct SpectrumKey {
    int N = 0, M = 0;
    double ox = 0, oy = 0, pi = 0;
  };
  std::uint64_t KeyHash() const;
  bool kept_ = false, reused_ = false;
  std::uint64_t keptHash_ = 0;
  SpectrumKey keptKey_;
  std::array<MaskRect, kMaxRects> keptRects_{};
  std::array<std::array<Complex, kMaxSamples>, kMaxSamples> field_{}, pupil_{};
  std::array<Complex, kMaxSamples> line_{}, lensX_{}, lensY_{};
  Fft fft_;
};

}  // namespace quenzary::projection
