// Shared pieces of the fuzzing harnesses: a private scratch directory and
// the input written into it as a sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quenzary/entry.h"
#include "quenzary/sheet.h"

namespace quenzary::fuzz {

// A directory of this process, created once.
const std::string& ScratchDir();
// Writes the bytes to `name` in the scratch directory; returns its path.
std::string WriteScratch(const std::string& name, const std::uint8_t* data, std::size_t size);

// Writes the bytes as the parameter sheet and calls `run` with its path and
// the result sheet's, in the C locale; a refusal (RunError) is an answer of
// the module, not a fault. Returns 0, as a harness does.
template <class Run>
int OnParameterSheet(const std::uint8_t* data, std::size_t size, Run&& run) {
  const std::string sheet = WriteScratch(quenzary::kParameterSheet, data, size);
  try {
    CLocaleScope c;
    run(sheet, ScratchDir() + "/" + quenzary::kResultSheet);
  } catch (const RunError&) {
  }
  return 0;
}

// Runs a stage simulation on the bytes as its parameter sheet. Sheets whose
// step count N exceeds 20000 are skipped: the work of one input is bounded,
// not the module.
template <class Stage>
int RunStageSheet(const std::uint8_t* data, std::size_t size) {
  return OnParameterSheet(data, size, [](const std::string& sheet, const std::string& result) {
    if (Stage::Table().Value(ReadSheet(sheet, Stage::Table().geometry()), "N") > 20000) return;
    Stage stage;
    stage.Run(sheet, result);
  });
}

}  // namespace quenzary::fuzz
