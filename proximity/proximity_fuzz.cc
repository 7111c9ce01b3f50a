// Any parameter sheet through the proximity image, in a scratch directory.
// Sheets whose runs would take more than a moment are skipped.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "proximity.h"
#include "quenzary/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenzary;
  static proximity::ProximityImage* image = new proximity::ProximityImage;  // kept between runs, as in the library
  const std::string sheet = fuzz::WriteScratch(quenzary::kParameterSheet, data, size);
  try {
    CLocaleScope c;
    const SheetGrid grid = ReadSheet(sheet, proximity::kProximitySheet);
    const long work = static_cast<long>(CellInt(grid, 6, 2)) * CellInt(grid, 9, 2) * CellInt(grid, 10, 2);
    if (work > 200000) return 0;  // bound the work, not the module
    image->Run(sheet, fuzz::ScratchDir() + "/" + quenzary::kResultSheet);
  } catch (const RunError&) {
  }
  return 0;
}
