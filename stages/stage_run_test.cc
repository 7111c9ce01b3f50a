// What every stage does alike, for each of the three on its example sheet:
// its header, its clock through the time loop (the loop itself is tested
// with a fake stage in stage_common_test.cc), and a second run of the same
// object that writes the same sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motorstage.h"
#include "quenzary/sjis.h"
#include "screwstage.h"
#include "stage_test_support.h"
#include "twomassstage.h"

namespace quenzary::stages {
namespace {

using namespace testing_support;

// The name of a stage and the first line its example sheet prints: the
// initial state at time 0 with no current yet.
template <class Stage>
struct Example;
template <>
struct Example<MotorStage> {
  static constexpr const char* name = "motorstage";
  static constexpr const char* first = "0.000000\t1.000000\t0.000000\t0.000000";
};
template <>
struct Example<ScrewStage> {
  static constexpr const char* name = "screwstage";
  static constexpr const char* first = "0.000000\t0.000000\t0.000000\t0.000000\t20.000000\t20.000000";
};
template <>
struct Example<TwoMassStage> {
  static constexpr const char* name = "twomassstage";
  static constexpr const char* first = "0.000000\t0.000000\t0.000000\t0.000000\t0.000000\t100.000000";
};

// The values of the stage's template: its example sheet.
template <class Stage>
typename Stage::Params ExampleParams() {
  SheetGrid grid(Stage::Table().geometry());
  SheetReadError error;
  EXPECT_TRUE(ParseSheet(Stage::Table().Template(), grid, error));
  return Stage::Table().Read(grid);
}

template <class Stage>
class StageRun : public ::testing::Test {};
using Stages = ::testing::Types<MotorStage, ScrewStage, TwoMassStage>;
TYPED_TEST_SUITE(StageRun, Stages);

TYPED_TEST(StageRun, HeaderIsTheShiftJisOfItsText) {
  EXPECT_EQ(SjisToUtf8(TypeParam::Header().sjis), TypeParam::Header().utf8);
}

TYPED_TEST(StageRun, LinesOfTheTimeLoopCarryTheStagesClock) {
  const struct {
    int N, P;
    std::size_t dataLines;
  } cases[] = {{10, 3, 5}, {10, 4, 4}, {-4, 2, 1}};
  for (const auto& c : cases) {
    typename TypeParam::Params p = ExampleParams<TypeParam>();
    p.N = c.N, p.P = c.P;
    const std::string name = std::string(Example<TypeParam>::name) + "-lines";
    const std::vector<std::string> lines = Lines(RunStageSheet<TypeParam>(p, name));
    ASSERT_EQ(lines.size(), 1 + c.dataLines) << c.N << " steps, interval " << c.P;
    EXPECT_EQ(lines[1], Example<TypeParam>::first);
    // The clock adds h step by step; without a step the initial state alone.
    double t = 0;
    for (int k = 0; k < c.N; ++k) t = p.h + t;
    char clock[32];
    std::snprintf(clock, sizeof clock, "%f\t", t);
    EXPECT_EQ(lines.back().rfind(clock, 0), 0u) << lines.back();
    EXPECT_EQ(Fields(lines.back()).size(), Fields(lines[1]).size());
  }
}

// The second run starts from the sheet again, not from where the first
// left the state (a moved base, a count, a held current).
TYPED_TEST(StageRun, TwoRunsOfOneStageWriteIdenticalSheets) {
  const fs::path dir = FreshDir(std::string(Example<TypeParam>::name) + "-twice");
  const typename TypeParam::Params p = ExampleParams<TypeParam>();
  test::WriteSheet(dir / "IN_FM.txt", TypeParam::Table(), p);
  TypeParam stage;
  ASSERT_EQ(stage.Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()), 0);
  const std::string first = Slurp(dir / "OUT_M.xls");
  ASSERT_EQ(stage.Run((dir / "IN_FM.txt").string(), (dir / "OUT_M.xls").string()), 0);
  EXPECT_EQ(Slurp(dir / "OUT_M.xls"), first);
  const std::vector<std::string> lines = Lines(first);
  ASSERT_EQ(lines.size(), 1u + static_cast<std::size_t>(p.N / p.P) + 1u);
  EXPECT_EQ(lines[0] + "\n", TypeParam::Header().sjis);
  EXPECT_EQ(lines[1], Example<TypeParam>::first);
}

}  // namespace
}  // namespace quenzary::stages
