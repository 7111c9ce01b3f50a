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
  return fuzz::OnParameterSheet(data, size, [](const std::string& sheet, const std::string& result) {
    const SheetGrid grid = ReadSheet(sheet, proximity::kProximitySheet);
    const SheetTable& t = proximity::ProximityTable();
    if (t.Value(grid, "n_x") * t.Value(grid, "n_y") * t.Value(grid, "M") > 200000) return;  // bound the work
    image->Run(sheet, result);
  });
}
