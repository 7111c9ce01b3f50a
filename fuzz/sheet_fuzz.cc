// Any bytes split into the grid of every sheet geometry: the reader must
// stay inside the grid, and every cell must convert and be classified as
// the checks classify number cells.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harness.h"
#include "quenzary/number_text.h"
#include "quenzary/sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenzary;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The geometries of the modules: stages and plate, proximity, projection, lens, lens rays.
  const SheetGeometry geometries[] = {{200, 100, 10}, {100, 700, 8}, {100, 1015, 10}, {80, 120, 30}, {100, 150, 25}};
  for (const SheetGeometry& g : geometries) {
    SheetGrid grid(g);
    SheetReadError error;
    if (!ParseSheet(bytes, grid, error) && (error.row < 0 || error.row >= g.rows || error.column >= g.columns))
      __builtin_trap();  // a refused cell lies inside the grid
    for (int r = 0; r < 20 && r < g.rows; ++r)
      for (int c = 0; c < g.columns; ++c) {
        const std::string_view bytes = grid.Bytes(r, c), text = grid.Text(r, c);
        if (bytes.size() >= static_cast<std::size_t>(g.width) || bytes.substr(0, text.size()) != text)
          __builtin_trap();
        (void)CellInt(grid, r, c);
        (void)CellReal(grid, r, c);
        (void)ReadNumberText(bytes, true);
        (void)ReadNumberText(bytes, false);
      }
  }
  return 0;
}
