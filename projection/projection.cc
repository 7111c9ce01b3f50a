// The projection run: sheet in, spectrum sheets, image sheet out.
#include "projection.h"

#include <string>

#include "quenzary/entry.h"

namespace quenzary::projection {

namespace {

std::string Join(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

int Projection::Run(const std::string& sheetPath, const std::string& outDir, Method method) {
  const SheetGrid grid = ReadSheet(sheetPath, kProjectionSheet);
  RefuseOnProblems(sheetPath, ProjectionTable().Check(grid));
  ReadParameters(grid);
  pi_ = kPi;
  reused_ = false;
  if (method == Method::kLiteral)
    ComputeMaskSpectrum();
  else
    reused_ = MaskSpectrumReusing();
  WriteMatrixSheet(Join(outDir, kSpectrumRealSheet), Fr_, kSpectrumRealTitle, true, method);
  WriteMatrixSheet(Join(outDir, kSpectrumImagSheet), Fi_, kSpectrumImagTitle, true, method);
  if (method == Method::kLiteral)
    ComputeImageIntensity();
  else
    ComputeImageIntensityFast();
  return WriteMatrixSheet(Join(outDir, kIntensitySheet), II_, kIntensityTitle, false, method);
}

}  // namespace quenzary::projection
