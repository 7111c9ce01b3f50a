// Pictures of result sheets through gnuplot.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "quenzary/module.h"

namespace quenzary {

// Writes every plot of the module's results in `dir` as a gnuplot script
// (<name>.gp) and runs gnuplot on it (<name>.png). 0 when every picture was
// drawn, 1 otherwise. `scriptsOnly`: writes the scripts and draws nothing
// (for a reader of the scripts, such as the web page).
int PlotDir(const ModuleDescriptor& module, int mode, const std::filesystem::path& dir, bool scriptsOnly = false);
// Writes each of `plots` as a script in `dir`, headed by a comment naming
// `subject`, and runs gnuplot on it there unless `scriptsOnly`. 0 when
// every picture was drawn (or every script written).
int DrawPlots(const std::string& subject, const std::vector<PlotSpec>& plots, const std::filesystem::path& dir,
              bool scriptsOnly = false);

}  // namespace quenzary
