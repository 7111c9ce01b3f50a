// Any parameter sheet through the plate solver, into a scratch directory.
// Sheets whose runs would take more than a moment are skipped.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "platebend.h"
#include "quenzary/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenzary;
  const std::string sheet = fuzz::WriteScratch(quenzary::kParameterSheet, data, size);
  try {
    CLocaleScope c;
    const SheetGrid grid = ReadSheet(sheet, platebend::kPlateSheet);
    if (CellInt(grid, 9, 2) > 2000) return 0;  // bound the work, not the module
    platebend::PlateBend plate;
    plate.Run(sheet, fuzz::ScratchDir() + "/" + quenzary::kResultSheet);
  } catch (const RunError&) {
  }
  return 0;
}
