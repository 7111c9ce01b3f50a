// A result sheet's numbers as JSON for the page's plots. A sheet is read as
// blocks: a table (a line of titles, then lines of numbers: one column per
// title) or an image (a line whose first field is empty and whose others are
// the x axis, then lines of y and the values along x). A line of text
// between them starts the next block and titles it.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace quenzary::serve {

using nlohmann::json;

// {"blocks":[{"title","kind":"table","columns":[{"name","unit","values"}]} |
//  {"title","kind":"image","x":[...],"y":[...],"z":[[row along x]...]}],
//  "columns": the first table's columns, "image": the first image or null}.
// Texts as UTF-8; a field that holds no number is null.
json ResultSheetJson(const std::filesystem::path& sheet);

// What the page draws of a run's result sheets: one plot per block,
// {"file","block","title","kind":"lines"|"heatmap","x","y":[names]}.
json PlotsOf(const std::filesystem::path& dir, const std::vector<std::string>& files);

}  // namespace quenzary::serve
