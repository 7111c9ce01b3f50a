// Any parameter sheet through the screw-driven stage, into a scratch directory.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "screwstage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quenzary::fuzz::RunStageSheet<quenzary::stages::ScrewStage>(data, size);
}
