// The loop analysis as the host presents it: key figures with their
// definitions, and the Bode, Nyquist and pole-zero pictures.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "quenzary/module.h"
#include "stage_loop.h"

namespace quenzary::stages {

std::vector<KeyFigure> LoopKeyFigures(const LoopAnalysis& a);
// The definitions; `measured` names the quantity the encoder reads.
std::vector<FigureInfo> LoopFigureInfo(const std::string& measured);

// |L|, |S|, |T| in dB and the phase of L over frequency, margins marked.
void WriteBodePlot(std::ostream& s, const LoopAnalysis& a, const std::string& title);
// L in the complex plane with the unit circle and the critical point -1.
void WriteNyquistPlot(std::ostream& s, const LoopAnalysis& a, const std::string& title);
// Closed-loop poles and zeros in the z-plane with the unit circle.
void WritePoleZeroPlot(std::ostream& s, const LoopAnalysis& a, const std::string& title);

}  // namespace quenzary::stages
