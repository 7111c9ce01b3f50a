// Pictures of result sheets through gnuplot.
#pragma once

#include <filesystem>

#include "quenzary/module.h"

namespace quenzary {

// Writes every plot of the module's results in `dir` as a gnuplot script
// (<name>.gp) and runs gnuplot on it (<name>.png). 0 when every picture was
// drawn, 1 otherwise.
int PlotDir(const ModuleDescriptor& module, int mode, const std::filesystem::path& dir);

}  // namespace quenzary
