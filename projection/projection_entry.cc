// The exported entry of libprojection.so. Its files are the plain names in
// the current directory.
#include "projection.h"
#include "quenzary/entry.h"

namespace {
// The library's one imaging object: parameters, rectangle table and
// matrices live here for as long as the library is loaded.
quenzary::projection::Projection projection;
}  // namespace

QUENZARY_ENTRY int main4(void) {
  using namespace quenzary::projection;
  return quenzary::RunEntry({kSpectrumRealSheet, kSpectrumImagSheet, kIntensitySheet},
                            [] { return projection.Run(quenzary::kParameterSheet, ""); });
}
