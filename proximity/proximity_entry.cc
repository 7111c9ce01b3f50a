// The exported entry of libproximity.so.
#include "proximity.h"
#include "quenzary/entry.h"

namespace {
// The library's one image object: parameters, tables, field and intensity.
quenzary::proximity::ProximityImage proximityImage;
}  // namespace

// The sheets are plain names in the process's current directory.
QUENZARY_ENTRY int main3(void) {
  using namespace quenzary;
  return RunEntry({kResultSheet}, [] { return proximityImage.Run(kParameterSheet, kResultSheet); });
}
