// Small helpers of the stage tests: sheets in, sheets out.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quenzary/param_table.h"
#include "quenzary/sheet.h"
#include "quenzary/test_support.h"

namespace quenzary::stages::testing_support {

namespace fs = std::filesystem;
using quenzary::test::Fields;
using quenzary::test::FreshDir;
using quenzary::test::Lines;
using quenzary::test::Slurp;

// A parameter sheet as a spreadsheet saves it: a title row, then one row
// per cell with its name in column A and its value in column C.
inline void WriteStageSheet(const fs::path& path, const std::vector<ParamInfo>& cells,
                            const std::vector<double>& values) {
  std::ofstream out(path, std::ios::binary);
  out << "stage\r\n";
  char line[160];
  for (std::size_t i = 0; i < cells.size() && i < values.size(); ++i) {
    std::snprintf(line, sizeof line, "%s\t-\t%.17g\r\n", cells[i].name, values[i]);
    out << line;
  }
}

// A check that finds nothing when `cell` is empty, otherwise exactly one
// problem at `cell` that refuses the run or not.
inline void ExpectOneProblem(const std::vector<SheetProblem>& problems, const char* what, const char* cell,
                             bool refuses) {
  if (std::string(cell).empty()) {
    EXPECT_TRUE(problems.empty()) << what << ": " << problems.front().message;
    return;
  }
  ASSERT_EQ(problems.size(), 1u) << what;
  EXPECT_EQ(CellAddress(problems[0].row, problems[0].column), cell) << what;
  EXPECT_EQ(problems[0].refuses, refuses) << what;
}

}  // namespace quenzary::stages::testing_support
