// Any parameter sheet through the plate solver, into a scratch directory.
// Sheets whose runs would take more than a moment are skipped.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "platebend.h"
#include "quenzary/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenzary;
  return fuzz::OnParameterSheet(data, size, [](const std::string& sheet, const std::string& result) {
    const SheetGrid grid = ReadSheet(sheet, platebend::kPlateSheet);
    if (platebend::PlateTable().Value(grid, "N") > 2000) return;  // bound the work, not the module
    platebend::PlateBend plate;
    plate.Run(sheet, result);
  });
}
