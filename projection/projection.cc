#include "projection.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "quenzary/entry.h"

namespace quenzary::projection {

const HeaderText kIntensityTitle = {
    "\x93\x8a\x89" "e\x91\x9c\x8c\xf5\x8b\xad\x93x\x95\xaa\x95zII[i][j]\n\t",
    "投影像光強度分布II[i][j]\n\t"};
const HeaderText kSpectrumRealTitle = {
    "\x83t\x81[\x83\x8a\x83G\x95\xcf\x8a\xb7\x8c\xe3\x83" "f\x81[\x83^\x8e\xc0\x90\x94\x95\x94" "Fr[i][j]\n\t",
    "フーリエ変換後データ実数部Fr[i][j]\n\t"};
const HeaderText kSpectrumImagTitle = {
    "\x83t\x81[\x83\x8a\x83G\x95\xcf\x8a\xb7\x8c\xe3\x83" "f\x81[\x83^\x8b\x95\x90\x94\x95\x94" "Fi[i][j]\n\t",
    "フーリエ変換後データ虚数部Fi[i][j]\n\t"};

// ---------------------------------------------------------------------------
// Parameter sheet

namespace {

double ClampEdge(double v, int h) {
  if (v > h) return h;
  if (v < -h) return -h;
  return v;
}

std::string Join(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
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
  const int rowsInGrid = M < kRectRowsInGrid ? M : kRectRowsInGrid;
  const RowGroup& rects = t.groups()[0];
  t.CheckGroupCells(grid, rects, rowsInGrid, problems);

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
  if (M > kRectRowsInGrid)
    problems.push_back(t.Problem(&P::M,
                                 "names rows beyond row " + std::to_string(kProjectionSheet.rows) +
                                     ", the last the sheet holds: rectangles " + std::to_string(kRectRowsInGrid) +
                                     " and on read as empty and contribute nothing",
                                 false));

  // Edges beyond the window are cut there; one warning at the first.
  int cut = 0, firstRow = -1, firstColumn = -1;
  for (int k = 0; k < rowsInGrid && N > 0; ++k) {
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

// The messages of the rules below state these caps.
static_assert(kMaxSamples == 128 && kMaxRects == 1000);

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
    // Rows past the end of the grid read as empty cells, value 0.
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

// ---------------------------------------------------------------------------
// Mask spectrum

void Projection::EdgeFactor(double e1, double e2, double offset, double* re, double* im) const {
  const int N = p_.N;
  const int h = N / 2;
  for (int i = 0; i < N; ++i) {
    const double u = (i - h) + offset;
    if (u != 0) {
      const double a1 = 2 * pi_ * e1 * u / N;
      const double a2 = 2 * pi_ * e2 * u / N;
      re[i] = (std::sin(a2) - std::sin(a1)) / (2 * pi_ * u);
      im[i] = (std::cos(a2) - std::cos(a1)) / (2 * pi_ * u);
    } else {
      re[i] = (e2 - e1) / N;
      im[i] = 0;
    }
  }
}

void Projection::ComputeMaskSpectrum() {
  const int N = p_.N;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Fr_[i][j] = Fi_[i][j] = 0;
  // Frequency offsets of the illumination tilt, in samples.
  const double ox = p_.N * p_.delta * p_.sx / p_.lambda;
  const double oy = p_.N * p_.delta * p_.sy / p_.lambda;
  double* Xr = xr_[0].data();
  double* Xi = xi_[0].data();
  double* Yr = yr_[0].data();
  double* Yi = yi_[0].data();
  for (int k = 0; k < p_.M; ++k) {
    const MaskRect& r = rects_[k];
    EdgeFactor(r.x1, r.x2, ox, Xr, Xi);
    EdgeFactor(r.y1, r.y2, oy, Yr, Yi);
    for (int i = 0; i < N; ++i) {
      for (int j = 0; j < N; ++j) {
        const double Pr = Xr[i] * Yr[j] - Xi[i] * Yi[j];
        const double Pi = Xi[i] * Yr[j] + Xr[i] * Yi[j];
        Fr_[i][j] += r.a_re * Pr - r.a_im * Pi;
        Fi_[i][j] += r.a_re * Pi + r.a_im * Pr;
      }
    }
  }
}

// F = Σ_k (a_k·X_k) ⊗ Y_k: a complex matrix product over the rectangles,
// taken in blocks so that the factors stay in cache.
void Projection::ComputeMaskSpectrumFast() {
  const int N = p_.N;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Fr_[i][j] = Fi_[i][j] = 0;
  const double ox = p_.N * p_.delta * p_.sx / p_.lambda;
  const double oy = p_.N * p_.delta * p_.sy / p_.lambda;
  for (int first = 0; first < p_.M; first += kRectBlock) {
    const int count = p_.M - first < kRectBlock ? p_.M - first : kRectBlock;
    for (int t = 0; t < count; ++t) {
      const MaskRect& r = rects_[first + t];
      EdgeFactor(r.x1, r.x2, ox, xr_[t].data(), xi_[t].data());
      EdgeFactor(r.y1, r.y2, oy, yr_[t].data(), yi_[t].data());
      for (int i = 0; i < N; ++i) {
        const double xr = xr_[t][i], xi = xi_[t][i];
        xr_[t][i] = r.a_re * xr - r.a_im * xi;
        xi_[t][i] = r.a_re * xi + r.a_im * xr;
      }
    }
    for (int i = 0; i < N; ++i) {
      double* fr = Fr_[i].data();
      double* fi = Fi_[i].data();
      for (int t = 0; t < count; ++t) {
        const double xr = xr_[t][i], xi = xi_[t][i];
        const double* yr = yr_[t].data();
        const double* yi = yi_[t].data();
        for (int j = 0; j < N; ++j) {
          fr[j] += xr * yr[j] - xi * yi[j];
          fi[j] += xr * yi[j] + xi * yr[j];
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Lens transform

void Projection::PupilTransform1D(double* re, double* im, int n, int axis) {
  if (n > static_cast<int>(outRe_.size())) return;  // longer than the output vectors: left as it is
  const int N = p_.N;
  const double kappa = n * 0.5;                      // centre of the index range
  const double q = p_.lambda / (N * p_.NA * p_.delta);  // pupil coordinate per frequency sample
  const double D = 2 * N * p_.delta * p_.delta;       // defocus denominator
  const double Zl = p_.z * p_.lambda;
  const double K = N / p_.lambda;
  const double A3 = axis == 1 ? p_.A3y : p_.A3x;
  const double A4 = axis == 1 ? p_.A4y : p_.A4x;
  for (int m = 0; m < n; ++m) {
    const double x = m - kappa;
    double outRe = 0, outIm = 0;
    for (int k = 0; k < n - 1; ++k) {
      const double t0 = k - kappa;
      const double t1 = t0 + 1;
      const double r0 = t0 * q;
      const double r1 = t1 * q;
      const double phi0 = (t0 * x - (Zl * t0 * t0) / D) + ((A4 * r0 + A3) * r0 * r0 * r0) * K;
      const double phi1 = (t1 * x - (Zl * t1 * t1) / D) + ((A4 * r1 + A3) * r1 * r1 * r1) * K;
      const double theta0 = (phi0 * pi_ * 2) / n;
      const double theta1 = (phi1 * pi_ * 2) / n;
      const double c0 = std::cos(theta0), s0 = std::sin(theta0);
      const double c1 = std::cos(theta1), s1 = std::sin(theta1);
      outRe += 0.5 * ((c0 * re[k] - s0 * im[k]) + (c1 * re[k + 1] - s1 * im[k + 1]));
      outIm += 0.5 * ((c1 * im[k + 1] + s1 * re[k + 1]) + (s0 * re[k] + c0 * im[k]));
    }
    outRe_[m] = outRe;
    outIm_[m] = outIm;
  }
  for (int m = 0; m < n; ++m) {
    re[m] = outRe_[m];
    im[m] = outIm_[m];
  }
}

void Projection::PupilTransform2D() {
  const int N = p_.N;
  for (int i = 0; i < N; ++i) PupilTransform1D(Fr_[i].data(), Fi_[i].data(), N, 1);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      Tr_[j][i] = Fr_[i][j];
      Ti_[j][i] = Fi_[i][j];
    }
  for (int j = 0; j < N; ++j) PupilTransform1D(Tr_[j].data(), Ti_[j].data(), N, 2);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      Fr_[i][j] = Tr_[j][i];
      Fi_[i][j] = Ti_[j][i];
    }
}

// With t = k - n/2 and x = m - n/2 the kernel phase 2π·t·x/n splits into
// 2π·k·m/n - π·k - π·m + π·n/2: the lens sum is a plain inverse DFT of the
// samples times w_k·(-1)^k·exp(√-1·lens phase), followed by (-1)^m·√-1^n.
Complex Projection::LensFactor(int axis, int n, int k) const {
  const int N = p_.N;
  const double kappa = n * 0.5;
  const double q = p_.lambda / (N * p_.NA * p_.delta);
  const double D = 2 * N * p_.delta * p_.delta;
  const double Zl = p_.z * p_.lambda;
  const double K = N / p_.lambda;
  const double A3 = axis == 1 ? p_.A3y : p_.A3x;
  const double A4 = axis == 1 ? p_.A4y : p_.A4x;
  const double t = k - kappa;
  const double r = t * q;
  const double phi = -(Zl * t * t) / D + ((A4 * r + A3) * r * r * r) * K;
  const double theta = (phi * pi_ * 2) / n;
  double w = (k == 0 || k == n - 1) ? 0.5 : 1.0;  // trapezoid weights
  if (k % 2 != 0) w = -w;
  return {w * std::cos(theta), w * std::sin(theta)};
}

void Projection::PupilTransform1DFast(double* re, double* im, int n, int axis) {
  if (n > kMaxSamples) return;  // longer than the transform supports: left as it is
  if (n < 2) {  // no interval to sum over
    for (int m = 0; m < n; ++m) re[m] = im[m] = 0;
    return;
  }
  for (int k = 0; k < n; ++k) {
    const Complex f = LensFactor(axis, n, k);
    line_[k] = {f.re * re[k] - f.im * im[k], f.re * im[k] + f.im * re[k]};
  }
  fft_.Prepare(n);
  fft_.Inverse(line_.data());
  const int quarter = n % 4;  // √-1^n
  for (int m = 0; m < n; ++m) {
    Complex v = line_[m];
    if (m % 2 != 0) v = {-v.re, -v.im};
    if (quarter == 1) v = {-v.im, v.re};
    if (quarter == 2) v = {-v.re, -v.im};
    if (quarter == 3) v = {v.im, -v.re};
    re[m] = v.re;
    im[m] = v.im;
  }
}

// ---------------------------------------------------------------------------
// Image intensity

int Projection::SourceShift(int p) const {
  const double s = std::floor(p * p_.sigma * p_.NA * 0.5 * p_.N * p_.delta / p_.lambda + 0.5);
  // From N on every shifted sample lies outside the grid; not-a-number too.
  if (!(std::fabs(s) < p_.N)) return p_.N;
  return static_cast<int>(s);
}

void Projection::ComputeImageIntensity() {
  const int N = p_.N;
  const int h = N / 2;
  const double R = N * p_.delta * p_.NA / p_.lambda;  // pupil radius in frequency samples
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      II_[i][j] = 0;
      Sr_[i][j] = Fr_[i][j];
      Si_[i][j] = Fi_[i][j];
    }
  for (int p = -2; p <= 2; ++p) {
    for (int q = -2; q <= 2; ++q) {
      if (p * p + q * q > 4) continue;
      const int P = SourceShift(p);
      const int Q = SourceShift(q);
      for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
          const bool inPupil = (i - h) * (i - h) + (j - h) * (j - h) <= R * R;
          if (inPupil && 0 <= i + P && i + P < N && 0 <= j + Q && j + Q < N) {
            Fr_[i][j] = Sr_[i + P][j + Q];
            Fi_[i][j] = Si_[i + P][j + Q];
          } else {
            Fr_[i][j] = Fi_[i][j] = 0;
          }
        }
      }
      PupilTransform2D();
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) II_[i][j] += Fr_[i][j] * Fr_[i][j] + Fi_[i][j] * Fi_[i][j];
    }
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) II_[i][j] = II_[i][j] / 13;
}

// The same image through fast transforms. Per run: the lens factors of both
// axes and their product over the pupil. Per distinct source shift (σ = 0
// makes all 13 coincide): the shifted spectrum times that product, a fast
// transform along j of the rows that hold light, then along i of every
// column, adding |E|² times the number of points with this shift. The
// constant factors (-1)^m·√-1^n after each transform have modulus 1 and
// drop out of the intensity. Fr and Fi keep the spectrum.
void Projection::ComputeImageIntensityFast() {
  const int N = p_.N;
  const int h = N / 2;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) II_[i][j] = 0;
  if (N < 2) return;  // no interval to sum over: the image stays 0
  const double R = N * p_.delta * p_.NA / p_.lambda;
  fft_.Prepare(N);
  for (int k = 0; k < N; ++k) {
    lensX_[k] = LensFactor(2, N, k);
    lensY_[k] = LensFactor(1, N, k);
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const Complex a = lensX_[i], b = lensY_[j];
      pupil_[i][j] = {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    }

  struct Shift {
    int P, Q, count;
  };
  std::array<Shift, 13> shifts{};
  int distinct = 0;
  for (int p = -2; p <= 2; ++p)
    for (int q = -2; q <= 2; ++q) {
      if (p * p + q * q > 4) continue;
      const Shift s{SourceShift(p), SourceShift(q), 1};
      int k = 0;
      while (k < distinct && (shifts[k].P != s.P || shifts[k].Q != s.Q)) ++k;
      if (k < distinct)
        ++shifts[k].count;
      else
        shifts[distinct++] = s;
    }

  for (int s = 0; s < distinct; ++s) {
    const int P = shifts[s].P, Q = shifts[s].Q;
    const double weight = shifts[s].count;
    int first = N, last = -1;  // rows that hold light
    for (int i = 0; i < N; ++i) {
      if (i + P < 0 || i + P >= N || !((i - h) * (i - h) <= R * R)) continue;
      if (first == N) first = i;
      last = i;
      Complex* row = field_[i].data();
      for (int j = 0; j < N; ++j) {
        const bool inPupil = (i - h) * (i - h) + (j - h) * (j - h) <= R * R;
        if (!inPupil || j + Q < 0 || j + Q >= N) {
          row[j] = {};
          continue;
        }
        const Complex a = pupil_[i][j];
        const double gr = Fr_[i + P][j + Q], gi = Fi_[i + P][j + Q];
        row[j] = {a.re * gr - a.im * gi, a.re * gi + a.im * gr};
      }
      fft_.Inverse(row);
    }
    if (last < 0) continue;  // no light through the pupil
    for (int m = 0; m < N; ++m) {
      for (int i = 0; i < N; ++i) line_[i] = (i >= first && i <= last) ? field_[i][m] : Complex{};
      fft_.Inverse(line_.data());
      for (int i = 0; i < N; ++i) {
        const double intensity = line_[i].re * line_[i].re + line_[i].im * line_[i].im;
        II_[i][m] += weight == 1 ? intensity : weight * intensity;
      }
    }
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) II_[i][j] = II_[i][j] / 13;
}

// ---------------------------------------------------------------------------
// Result sheets

std::size_t FormatFixed(double value, char* out) {
  if (std::isfinite(value)) {
    const std::to_chars_result r = std::to_chars(out, out + kMaxField, value, std::chars_format::fixed, 6);
    return static_cast<std::size_t>(r.ptr - out);
  }
  const int n = std::snprintf(out, kMaxField, "%f", value);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

int Projection::WriteMatrixSheet(const std::string& path, const Matrix& V, const HeaderText& title,
                                 bool spectrum, Method method) {
  const int N = p_.N;
  const int h = N / 2;
  auto label = [&](int k) {
    return spectrum ? (k - h) * p_.lambda / (p_.N * p_.delta)  // direction sine
                    : (k - h) * p_.delta;                      // position
  };
  ResultSheet sheet(path);
  sheet.Write(title);
  if (method == Method::kLiteral) {
    for (int k = 0; k < N; ++k) sheet.Printf("%f\t", label(k));
    sheet.Write("\n");
    for (int j = 0; j < N; ++j) {
      sheet.Printf("%f\t", label(j));
      for (int i = 0; i < N; ++i) sheet.Printf("%f\t", V[i][j]);
      sheet.Write("\n");
    }
    sheet.Write("\n");
    return sheet.Close();
  }
  // Whole lines formatted into one buffer, written when it fills.
  char* const buffer = lineBuffer_.data();
  std::size_t used = 0;
  auto put = [&](double v) {
    if (used + kMaxField + 2 > lineBuffer_.size()) {
      sheet.Write(std::string_view(buffer, used));
      used = 0;
    }
    used += FormatFixed(v, buffer + used);
    buffer[used++] = '\t';
  };
  auto newline = [&] {
    if (used + 1 > lineBuffer_.size()) {
      sheet.Write(std::string_view(buffer, used));
      used = 0;
    }
    buffer[used++] = '\n';
  };
  for (int k = 0; k < N; ++k) put(label(k));
  newline();
  for (int j = 0; j < N; ++j) {
    put(label(j));
    for (int i = 0; i < N; ++i) put(V[i][j]);
    newline();
  }
  newline();
  sheet.Write(std::string_view(buffer, used));
  return sheet.Close();
}

// ---------------------------------------------------------------------------
// The run

int Projection::Run(const std::string& sheetPath, const std::string& outDir, Method method) {
  const SheetGrid grid = ReadSheet(sheetPath, kProjectionSheet);
  RefuseOnProblems(sheetPath, ProjectionTable().Check(grid));
  ReadParameters(grid);
  pi_ = kPi;
  if (method == Method::kLiteral)
    ComputeMaskSpectrum();
  else
    ComputeMaskSpectrumFast();
  WriteMatrixSheet(Join(outDir, kSpectrumRealSheet), Fr_, kSpectrumRealTitle, true, method);
  WriteMatrixSheet(Join(outDir, kSpectrumImagSheet), Fi_, kSpectrumImagTitle, true, method);
  if (method == Method::kLiteral)
    ComputeImageIntensity();
  else
    ComputeImageIntensityFast();
  return WriteMatrixSheet(Join(outDir, kIntensitySheet), II_, kIntensityTitle, false, method);
}

}  // namespace quenzary::projection
