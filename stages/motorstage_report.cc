// The directly driven stage as the host presents it.
#include "motorstage.h"
#include "quenzary/report.h"
#include "stage_figures.h"
#include "stage_loop.h"

namespace quenzary::stages {
namespace {

void Plot(std::ostream& s, const std::vector<std::string>& titles) {
  WriteStagePlot(s, titles, "Directly driven stage", kMotorCurrent, [](std::ostream& out, const ColumnTitle& title) {
    out << "set ylabel " << title(kMotorDisplacement) << "\nset y2label " << title(kMotorVelocity)
        << "\nset y2tics\nset ytics nomirror\n"
        << "plot \"OUT_M.xls\" skip 1 using 1:2 with lines lw 2 title " << title(kMotorDisplacement)
        << ", \"\" skip 1 using 1:4 axes x1y2 with lines title " << title(kMotorVelocity) << "\n"
        << "unset y2label\nunset y2tics\nset ytics mirror\n";
  });
}

const Registration registration(DescribeStage<MotorStage>(
    "motorstage", "main2_2", "directly driven stage under sampled position control", "motorstage.txt",
    {kMotorTime, kMotorDisplacement, kMotorCurrent, kMotorVelocity}, "displacement", Plot, MotorStageLoop, "the displacement"));

// Settling time, overshoot and current over the two gains of the controller.
const SweepExampleRegistration gains({"motorstage", "motorstage-gains", {"Kp=50:250:25", "Kv=0.1:0.8:0.1"}, {}});

}  // namespace
}  // namespace quenzary::stages
