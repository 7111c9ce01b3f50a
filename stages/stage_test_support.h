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

// Runs `Stage` in a fresh directory `name` on the sheet its table writes
// for `p`; its result sheet.
template <class Stage>
std::string RunStageSheet(const typename Stage::Params& p, const std::string& name) {
  const fs::path dir = FreshDir(name);
  test::WriteSheet(dir / "IN_FM.txt", Stage::Table(), p);
  Stage stage;
  EXPECT_EQ(stage.Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()), 0);
  return Slurp(dir / "OUT_M.xls");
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
