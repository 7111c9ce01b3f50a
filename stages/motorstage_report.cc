// The directly driven stage as the host presents it.
#include "motorstage.h"
#include "quenzary/report.h"
#include "stage_figures.h"
#include "stage_loop.h"

namespace quenzary::stages {
namespace {

void Plot(std::ostream& s, const std::vector<std::string>& titles) {
  auto title = [&](std::size_t i) { return GnuplotQuote(i < titles.size() ? titles[i] : ""); };
  s << "set multiplot layout 2,1 title \"Directly driven stage\"\n"
    << "set xlabel " << title(kMotorTime) << "\n"
    << "set ylabel " << title(kMotorDisplacement) << "\nset y2label " << title(kMotorVelocity)
    << "\nset y2tics\nset ytics nomirror\n"
    << "plot \"OUT_M.xls\" skip 1 using 1:2 with lines lw 2 title " << title(kMotorDisplacement)
    << ", \"\" skip 1 using 1:4 axes x1y2 with lines title " << title(kMotorVelocity) << "\n"
    << "unset y2label\nunset y2tics\nset ytics mirror\n"
    << "set ylabel " << title(kMotorCurrent) << "\n"
    << "plot \"OUT_M.xls\" skip 1 using 1:3 with steps lw 2 title " << title(kMotorCurrent) << "\n"
    << "unset multiplot\n";
}

const Registration registration(DescribeStage<MotorStage>(
    "motorstage", "main2_2", "directly driven stage under sampled position control", "motorstage.txt",
    {kMotorTime, kMotorDisplacement, kMotorCurrent, kMotorVelocity}, "displacement", Plot, MotorStageLoop, "the displacement"));

// Settling time, overshoot and current over the two gains of the controller.
const SweepExampleRegistration gains({"motorstage", "motorstage-gains", {"Kp=50:250:25", "Kv=0.1:0.8:0.1"}, {}});

}  // namespace
}  // namespace quenzary::stages
