// Any parameter sheet through the stage on its movable base, into a scratch directory.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "twomassstage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quenzary::fuzz::RunStageSheet<quenzary::stages::TwoMassStage>(data, size);
}
