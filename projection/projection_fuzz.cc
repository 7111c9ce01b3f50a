// Any parameter sheet through the projection image, in a scratch directory.
// Sheets whose runs would take more than a moment are skipped.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "projection.h"
#include "quenzary/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenzary;
  static projection::Projection* image = new projection::Projection;  // kept between runs, as in the library
  return fuzz::OnParameterSheet(data, size, [](const std::string& sheet, const std::string&) {
    const SheetGrid grid = ReadSheet(sheet, projection::kProjectionSheet);
    if (projection::ProjectionTable().Value(grid, "N") > 40) return;  // bound the work, not the module
    image->Run(sheet, fuzz::ScratchDir());
  });
}
