// The parameter sheet of the projection run: its table, its checks and the
// parameters and rectangles read from it.
#include "projection.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "quenzary/entry.h"

namespace quenzary::projection {

namespace {

double ClampEdge(double v, int h) {
  if (v > h) return h;
  if (v < -h) return -h;
  return v;
}

const Fields<MaskRect>& RectFields() {
  using R = MaskRect;
  static const Fields<R> fields({
      {"a_re", "amplitude transmission, real part", "-", &R::a_re, 0, 1, "1"},
      {"a_im", "amplitude transmission, imaginary part", "-", &R::a_im, 0, 2, "0"},
      {"x1", "start along x, in samples from the centre", "samples", &R::x1, 0, 3, ""},
      {"x2", "end along x", "samples", &R::x2, 0, 4, ""},
      {"y1", "start along y", "samples", &R::y1, 0, 5, ""},
      {"y2", "end along y", "samples", &R::y2, 0, 6, ""},
  });
  return fields;
}

bool AboveSampleCap(double N) { return N > kMaxSamples; }
bool NotAboveZero(double v) { return v <= 0; }
bool IsOne(double v) { return v == 1; }
bool AboveRectCap(double M) { return M > kMaxRects; }

void CheckProjectionValues(const ParamTable<ProjectionParams>& t, const SheetGrid& grid, const ProjectionParams& given,
                           std::vector<SheetProblem>& problems) {
  using P = ProjectionParams;
  const int N = given.N > kMaxSamples ? kMaxSamples : given.N;
  const int M = given.M > kMaxRects ? kMaxRects : given.M;
  const int h = N / 2;
  const RowGroup& rects = t.groups()[0];
  t.CheckGroupCells(grid, rects, M, problems);

  if (N >= 2) {
    const struct {
      double P::*member;
      const char* what;
    } positive[] = {{&P::delta, "sample pitch"}, {&P::lambda, "wavelength"}, {&P::NA, "numerical aperture"}};
    for (const auto& c : positive)
      if (!(given.*c.member > 0))
        problems.push_back(t.Problem(
            c.member, std::string(c.what) + " is not above 0: every image value would be not-a-number", true));
  }

  // Edges beyond the window are cut there; one warning at the first.
  int cut = 0, firstRow = -1, firstColumn = -1;
  for (int k = 0; k < M && N > 0; ++k) {
    bool any = false;
    for (int c = 3; c <= 6; ++c) {
      const double v = CellReal(grid, kFirstRectRow + k, c);
      if (v > h || v < -h) {
        if (firstRow < 0) firstRow = kFirstRectRow + k, firstColumn = c;
        any = true;
      }
    }
    cut += any;
  }
  if (cut > 0)
    problems.push_back({firstRow, firstColumn, rects.columns[firstColumn - 1].name,
                        "edge beyond the window of ±" + std::to_string(h) + " samples: cut there (" +
                            std::to_string(cut) + (cut == 1 ? " rectangle)" : " rectangles)"),
                        false});
}

}  // namespace

// The messages of the rules below state these caps; the grid holds every
// rectangle that M may name.
static_assert(kMaxSamples == 128 && kMaxRects == 1000);
static_assert(kProjectionSheet.rows >= kFirstRectRow + kMaxRects);

const ParamTable<ProjectionParams>& ProjectionTable() {
  using P = ProjectionParams;
  static const ParamTable<P> table(
      kParameterSheet, "projection\ti-line stepper: five 0.3 um spaces at 0.6 um pitch (k1 = 0.47), lengths in um",
      kProjectionSheet,
      {{
          {"N", "samples per axis (at most 128)", "-", &P::N, 1, 2, "128",
           {Warn(AboveSampleCap, "above 128: the run uses 128 samples per axis"),
            Warn(NotAboveZero, "not above 0: nothing is computed; the sheets hold only their titles"),
            Warn(IsOne, "1: the transform has no interval to sum over; the image is 0")}},
          {"Δ", "sample pitch in mask and image", "L", &P::delta, 2, 2, "0.03"},
          {"λ", "wavelength", "L", &P::lambda, 3, 2, "0.365"},
          {"NA", "numerical aperture of the projection lens", "-", &P::NA, 4, 2, "0.57"},
          {"σ", "coherence factor (source radius / pupil radius)", "-", &P::sigma, 5, 2, "0.6"},
          {"sx", "illumination tilt along x (direction sine)", "-", &P::sx, 6, 2, "0"},
          {"sy", "illumination tilt along y (direction sine)", "-", &P::sy, 7, 2, "0"},
          {"z", "defocus", "L", &P::z, 8, 2, "0.3"},
          {"A3x", "wavefront coefficient of ρ³ along x", "L", &P::A3x, 9, 2, "0.005"},
          {"A4x", "wavefront coefficient of ρ⁴ along x", "L", &P::A4x, 10, 2, "0.01"},
          {"A3y", "wavefront coefficient of ρ³ along y", "L", &P::A3y, 11, 2, "0"},
          {"A4y", "wavefront coefficient of ρ⁴ along y", "L", &P::A4y, 12, 2, "0.01"},
          {"M", "number of mask rectangles (at most 1000)", "-", &P::M, 13, 2, "5",
           {Warn(AboveRectCap, "above 1000: the run uses the first 1000 rectangles"),
            Warn(NotAboveZero, "no rectangles: the mask is opaque, spectrum and image are 0")}},
      }},
      {{"rectangles", kFirstRectRow, RectFields().infos(),
        {{"space 1", "1", "0", "-45", "-35", "-40", "40"},
         {"space 2", "1", "0", "-25", "-15", "-40", "40"},
         {"space 3", "1", "0", "-5", "5", "-40", "40"},
         {"space 4", "1", "0", "15", "25", "-40", "40"},
         {"space 5", "1", "0", "35", "45", "-40", "40"}},
        PlainLabel, "M"}},
      CheckProjectionValues);
  return table;
}

void Projection::ReadParameters(const SheetGrid& grid) {
  p_ = ProjectionTable().Read(grid);
  if (p_.N > kMaxSamples) p_.N = kMaxSamples;
  if (p_.M > kMaxRects) p_.M = kMaxRects;
  const int h = p_.N / 2;
  for (int k = 0; k < p_.M; ++k) {
    const MaskRect r = RectFields().Read(grid, kFirstRectRow + k);
    rects_[k] = {r.a_re, r.a_im, ClampEdge(r.x1, h), ClampEdge(r.x2, h), ClampEdge(r.y1, h), ClampEdge(r.y2, h)};
  }
}

void Projection::SetParameters(const ProjectionParams& params, const std::vector<MaskRect>& rects) {
  pi_ = kPi;
  p_ = params;
  if (p_.N > kMaxSamples) p_.N = kMaxSamples;
  if (p_.M > kMaxRects) p_.M = kMaxRects;
  const int h = p_.N / 2;
  for (int k = 0; k < p_.M; ++k) {
    const MaskRect r = k < static_cast<int>(rects.size()) ? rects[k] : MaskRect{};
    rects_[k] = {r.a_re, r.a_im, ClampEdge(r.x1, h), ClampEdge(r.x2, h), ClampEdge(r.y1, h), ClampEdge(r.y2, h)};
  }
}

}  // namespace quenzary::projection
