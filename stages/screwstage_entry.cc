// The exported entry of libscrewstage.so.
#include "screwstage.h"
#include "quenzary/entry.h"

namespace {
// The library's one simulation object; its values stay between calls.
quenzary::stages::ScrewStage screwStage;
}  // namespace

QUENZARY_ENTRY int main2_1(void) { return quenzary::RunInFixedDirectory(screwStage); }
