// The exported entry of libmotorstage.so.
#include "motorstage.h"
#include "quenzary/entry.h"

namespace {
// The library's one simulation object; its values stay between calls.
quenzary::stages::MotorStage motorStage;
}  // namespace

QUENZARY_ENTRY int main2_2(void) { return quenzary::RunInFixedDirectory(motorStage); }
