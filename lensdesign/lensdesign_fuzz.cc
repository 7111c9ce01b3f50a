// Any parameter sheet (and, for the optimisation, any ray sheet) through the
// lens module in every mode, into a scratch directory. The first byte picks
// the mode; a NUL byte separates the parameter sheet from the ray sheet.
// Sheets whose runs would take more than a moment are skipped.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "harness.h"
#include "lensdesign.h"
#include "quenzary/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenzary;
  if (size == 0) return 0;
  static lens::LensDesign* design = new lens::LensDesign;  // kept between runs, as in the library
  const int mode = data[0] % 5;  // 0 and 4 only read
  ++data;
  --size;
  const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t first = split ? static_cast<std::size_t>(split - data) : size;
  const std::string sheet = fuzz::WriteScratch(quenzary::kParameterSheet, data, first);
  const std::string rays =
      fuzz::WriteScratch(quenzary::kSecondSheet, split ? split + 1 : data, split ? size - first - 1 : 0);
  try {
    CLocaleScope c;
    const SheetGrid grid = ReadSheet(sheet, lens::kLensSheet);
    const SheetGrid raysGrid = ReadSheet(rays, lens::kLensTargetSheet);
    // Bound the work, not the module.
    const SheetTable& t = lens::LensSheetTable(1);
    if (t.Value(grid, "n") > 30 || t.Value(grid, "m") > 5 || t.Value(grid, "gridSteps") > 20) return 0;
    if (mode >= 2 && (lens::RayTable().Value(raysGrid, "iterationCount") > 5 ||
                      lens::RayTable().Value(raysGrid, "rayCount") > 20))
      return 0;
    design->Run(mode, sheet, rays, fuzz::ScratchDir() + "/" + quenzary::kResultSheet);
  } catch (const RunError&) {
  }
  try {
    // The analyses of the lens as the run left it (the optimised one in
    // modes 2 and 3), with MTF settings from the sheet's unused cell A1.
    CLocaleScope c;
    const SheetGrid grid = ReadSheet(sheet, lens::kLensSheet);
    if (CellInt(grid, 12, 1) > 30 || CellInt(grid, 13, 1) > 5 || CellInt(grid, 3, 2) > 20) return 0;
    if (mode == 0 || mode == 4) lens::ReadLensSheet(grid, design->lens);
    const double setting = CellReal(grid, 0, 0);
    design->Analyse({setting, setting / 3});
  } catch (const RunError&) {
  }
  return 0;
}
