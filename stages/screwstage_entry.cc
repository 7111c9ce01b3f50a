// The exported entry of libscrewstage.so.
#include "screwstage.h"
#include "quenzary/entry.h"

namespace {
// The library's one simulation object; its values stay between calls.
quenzary::stages::ScrewStage screwStage;
}  // namespace

QUENZARY_ENTRY int main2_1(void) {
  using quenzary::FixedPath;
  const std::string result = FixedPath(quenzary::kResultSheet);
  return quenzary::RunEntry({result}, [&] { return screwStage.Run(FixedPath(quenzary::kParameterSheet), result); });
}
