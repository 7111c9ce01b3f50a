// The time loop every stage shares, driven by a fake stage that records the
// order of its calls: a line at every P-th step before the step, then one
// for the final state.
#include <gtest/gtest.h>

#include <string>

#include "quenzary/test_support.h"
#include "stage_common.h"

namespace quenzary::stages {
namespace {

// Writes the step it is at as a line, and notes every call in `calls`:
// "w0 a w1 ..." (w: a line at that step, a: a step).
struct FakeStage {
  int step = 0;
  std::string calls;
  void WriteLine(ResultSheet& sheet) {
    sheet.Printf("%d\n", step);
    calls += 'w';  // appended piece by piece: "w" + std::string draws a false -Wrestrict from GCC 12
    calls += std::to_string(step);
    calls += ' ';
  }
  void Advance() {
    ++step;
    calls += "a ";
  }
};

TEST(RunTimeSteps, WritesEveryPthStepBeforeItsStepThenTheFinalState) {
  const struct {
    int N, P;
    const char* calls;
  } cases[] = {
      {3, 1, "w0 a w1 a w2 a w3 "},  {10, 10, "w0 a a a a a a a a a a w10 "},
      {5, 2, "w0 a a w2 a a w4 a w5 "}, {5, -2, "w0 a a w2 a a w4 a w5 "},  // a negative interval acts as its magnitude
      {4, 25, "w0 a a a a w4 "},        {0, 1, "w0 "},
      {-4, 2, "w0 "},                   // no step: the initial state alone
  };
  const std::filesystem::path dir = test::FreshDir("time-steps");
  for (const auto& c : cases) {
    FakeStage stage;
    ResultSheet sheet((dir / "OUT_M.xls").string());
    RunTimeSteps(stage, sheet, c.N, c.P);
    ASSERT_EQ(sheet.Close(), 0);
    EXPECT_EQ(stage.calls, c.calls) << c.N << " steps, interval " << c.P;
  }
}

}  // namespace
}  // namespace quenzary::stages
