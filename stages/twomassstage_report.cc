// The stage on a movable base as the host presents it.
#include "quenzary/report.h"
#include "stage_figures.h"
#include "stage_loop.h"
#include "twomassstage.h"

namespace quenzary::stages {
namespace {

void Plot(std::ostream& s, const std::vector<std::string>& titles) {
  WriteStagePlot(s, titles, "Stage on a movable base", kTwoMassCurrent, [](std::ostream& out, const ColumnTitle& title) {
    out << "set ylabel \"mm\"\n"
        << "plot \"OUT_M.xls\" skip 1 using 1:2 with lines lw 2 title " << title(kTwoMassStage)
        << ", \"\" skip 1 using 1:3 with lines lw 2 title " << title(kTwoMassBase)
        << ", \"\" skip 1 using 1:4 with lines dt 2 title " << title(kTwoMassDifference) << "\n";
  });
}

// The controller holds the stage's displacement relative to the base.
const Registration registration(DescribeStage<TwoMassStage>(
    "twomassstage", "main2_3",
    "directly driven stage on a spring-mounted movable base, encoder relative to the base", "twomassstage.txt",
    {kTwoMassTime, kTwoMassDifference, kTwoMassCurrent, kTwoMassVelocity}, "stage displacement relative to the base",
    Plot, TwoMassStageLoop, "the stage displacement relative to the base"));

}  // namespace
}  // namespace quenzary::stages
