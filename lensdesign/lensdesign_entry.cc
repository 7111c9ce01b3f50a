// The exported entry of liblensdesign.so.
#include "lensdesign.h"
#include "quenzary/entry.h"

namespace {
// The library's lens state, ray record and run settings; they stay between
// calls as long as the library is loaded.
quenzary::lens::LensDesign design;

bool WritesResultSheet(int mode) { return mode >= 1 && mode <= 3; }
}  // namespace

QUENZARY_ENTRY int QUENZARY_CALLEE_POPS main5(int mode) {
  using quenzary::FixedPath;
  std::string result;
  if (const int refused = quenzary::FixedResultSheet(result)) return refused;
  // A mode that writes nothing must not remove an earlier result sheet,
  // even when it cannot read the parameter sheet; its refusal still goes
  // to quenzary-error.txt in the fixed directory.
  std::vector<std::string> outputs;
  if (WritesResultSheet(mode)) outputs.push_back(result);
  return quenzary::RunEntry(
      outputs,
      [&] { return design.Run(mode, FixedPath(quenzary::kParameterSheet), FixedPath(quenzary::kSecondSheet), result); },
      result);
}
