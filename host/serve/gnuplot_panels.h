// The analyses' plots for the page, read from the gnuplot scripts that
// `quenzary plot --scripts` writes: each script is defined once, by its
// module's report, and the page draws what the picture would show. Only the
// part of gnuplot's language those scripts use is read: inline datablocks
// ($NAME << EOD), result sheets named in the directory ("OUT.xls" skip N),
// `plot` lines of `using a:b` series, multiplot panels, axis labels, log
// scales, ranges, equal axes and titles. A line the reader does not know is
// skipped, never an error.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace quenzary::serve {

using nlohmann::json;

// The panels of one script, each a plot as the page draws it:
// {"kind":"lines","name","title","x":{"label"},"y":{"label"},"xlog","ylog",
//  "equalAxes","xrange","yrange","y2":{"label"},"series":[{"name","x","values",
//  "mode","type","yaxis"}]} or {"kind":"heatmap","name","title","x":{"label",
//  "values"},"y":{"label","values"},"z","zlabel"}. `name` names the panels
// (NAME, NAME-2, ...); files named in the script are read from `dir` when
// they are plain names there.
json PanelsOfScript(const std::string& script, const std::string& name, const std::filesystem::path& dir);

// The panels of every *.gp script in `dir`, in the order of their names.
json ScriptPanels(const std::filesystem::path& dir);

}  // namespace quenzary::serve
