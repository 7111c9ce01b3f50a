// The screw-driven stage as the host presents it.
#include "quenzary/report.h"
#include "screwstage.h"
#include "stage_figures.h"
#include "stage_loop.h"

namespace quenzary::stages {
namespace {

void Plot(std::ostream& s, const std::vector<std::string>& titles) {
  WriteStagePlot(s, titles, "Screw-driven stage", kScrewCurrent, [](std::ostream& out, const ColumnTitle& title) {
    out << "set ylabel \"mm\"\n"
        // The stretch of the connection is too small to see between the two
        // displacements: it gets its own axis, in micrometres.
        << "set y2label \"nut - stage (um)\"\nset y2tics\nset ytics nomirror\n"
        << "plot \"OUT_M.xls\" skip 1 using 1:2 with lines lw 2 title " << title(kScrewNut)
        << ", \"\" skip 1 using 1:3 with lines lw 2 title " << title(kScrewStage)
        << ", \"\" skip 1 using 1:(($2-$3)*1000) axes x1y2 with lines dt 2 title \"nut - stage (um)\"\n"
        << "unset y2label\nunset y2tics\nset ytics mirror\n";
  });
}

const Registration registration(DescribeStage<ScrewStage>(
    "screwstage", "main2_1", "screw-driven stage under sampled position control (rotary or linear encoder)",
    "screwstage.txt", {kScrewTime, kScrewStage, kScrewCurrent, kScrewStageVelocity}, "stage displacement", Plot, ScrewStageLoop, "the screw angle (S = 0) or the stage displacement (S on)"));

}  // namespace
}  // namespace quenzary::stages
