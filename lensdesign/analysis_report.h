// The analyses of a lens run as key figures and plots: the run's own
// parameter sheet, kept beside its result sheet, gives the prescription;
// for the optimisation the parameters of the last line are set into it.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "lensdesign.h"
#include "quenzary/module.h"

namespace quenzary::lens {

// The design analysed, or null when the directory holds no parameter
// sheet (results of another host, or older ones). The spot-diagram run
// last made in this process into `dir` lends its traced rays when its
// result sheet is still the one in `dir`.
std::shared_ptr<LensDesign> AnalysedDesign(const fs::path& dir, int mode, const AnalysisSettings& settings);
// Remembers the design of a run into `dir` (mode 1 only: its spot
// diagram's rays), dropping the one before.
void RememberRun(const fs::path& dir, int mode, std::shared_ptr<LensDesign> design);
AnalysisSettings AnalysisSettingsOf(const FigureSettings& settings);

std::vector<KeyFigure> AnalysisKeyFigures(const LensAnalysis& a, int mode);

void WriteFocusPlot(std::ostream& s, const LensAnalysis& a);
void WriteMtfPlot(std::ostream& s, const LensAnalysis& a);
void WriteSeidelPlot(std::ostream& s, const LensAnalysis& a);

}  // namespace quenzary::lens
