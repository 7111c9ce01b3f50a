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

// Runs a stage simulation on the bytes as its parameter sheet. Sheets whose
// step count (column C of `stepRow`) exceeds 20000 are skipped: the work of
// one input is bounded, not the module.
template <class Stage>
void RunStageSheet(const std::uint8_t* data, std::size_t size, int stepRow) {
  const std::string sheet = WriteScratch(quenzary::kParameterSheet, data, size);
  try {
    CLocaleScope c;
    const SheetGrid grid = ReadSheet(sheet, Stage::Table().geometry());
    if (CellInt(grid, stepRow, 2) > 20000) return;
    Stage stage;
    stage.Run(sheet, ScratchDir() + "/" + quenzary::kResultSheet);
  } catch (const RunError&) {
  }
}

}  // namespace quenzary::fuzz
