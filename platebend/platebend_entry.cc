// The exported entry of libplatebend.so.
#include "platebend.h"
#include "quenzary/entry.h"

namespace {
// The library's one plate; its parameters and integration state stay
// between calls.
quenzary::platebend::PlateBend plate;
}  // namespace

QUENZARY_ENTRY int main1(void) { return quenzary::RunInFixedDirectory(plate); }
