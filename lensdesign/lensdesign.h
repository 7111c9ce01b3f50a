// The lens design runs: spot diagrams (mode 1).
#pragma once

#include <string>
#include <vector>

#include "lens.h"
#include "quenzary/result_sheet.h"

namespace quenzary::lens {

// 波長%d（中心光束の軌跡）
extern const HeaderText kPathTitle;
// \n波長%d（スポットダイアグラム）
extern const HeaderText kSpotTitle;

// Everything the module keeps between calls of its entry.
struct LensDesign {
  LensSystem lens;
  RayPath ray;
  // One call of the entry: reads the parameter sheet, then runs the mode
  // (1; any other mode only reads). Returns the result of closing the
  // result sheet. Throws RunError when it refuses, before any result sheet
  // is created.
  int Run(int mode, const std::string& sheetPath, const std::string& raySheetPath, const std::string& resultPath);

  int RunSpotDiagram(const std::string& resultPath);
  void WriteTraceTable(ResultSheet& sheet) const;
};

}  // namespace quenzary::lens
