// The exported entry of libtwomassstage.so.
#include "twomassstage.h"
#include "quenzary/entry.h"

namespace {
// The library's one simulation object; its values stay between calls.
quenzary::stages::TwoMassStage twoMassStage;
}  // namespace

QUENZARY_ENTRY int main2_3(void) { return quenzary::RunInFixedDirectory(twoMassStage); }
