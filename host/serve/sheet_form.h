// A parameter sheet as a form: the values of its parameters by name and the
// records of its row groups, to and from the sheet's text.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quenzary/module.h"

namespace quenzary::serve {

using nlohmann::json;

// A request that cannot be carried out as given: the server answers 400
// with its message.
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A request the server could not carry out for a reason of its own (a
// directory it cannot make, a child it cannot start): the server answers
// 500 with what() and writes `detail` (paths, the system's error) to its
// log only, so that an answer tells nothing of the machine's layout.
struct ServerFault : std::runtime_error {
  ServerFault(const std::string& what, std::string detail) : std::runtime_error(what), detail(std::move(detail)) {}
  std::string detail;
};

// The keys of a group's records in a form, one per sheet column from A:
// "label" for the free label in column A, a column's parameter name, and
// for a cell the table does not name (further wavelengths of a surface,
// as its example records hold them) the column's letters ("I").
std::vector<std::string> RecordKeys(const RowGroup& g);

// The sheet text of a form {"values":{NAME:"text"},"rows":{GROUP:[{"label",
// COLUMN:"text"}]}}, laid out as `template` lays it out (CR LF line ends).
// A parameter the form leaves out keeps its example value, a group it
// leaves out its example records. Throws BadRequest for a name the table
// lacks or a value that is no string.
std::string SheetFromForm(const SheetTable& table, const json& form);
// The form of a sheet's bytes, cell texts as UTF-8 (decoded from Shift-JIS
// where they are not UTF-8). Throws BadRequest for bytes that are no sheet
// of this table's geometry.
json FormFromSheet(const SheetTable& table, std::string_view bytes);

// The sheets of a request body {"mode", "values", "rows", "sheet2":{...}},
// or {"text", "text2"} for the sheets' bytes as they are: the mode and the
// texts of its first and second sheet (empty when the mode has none).
struct SheetTexts {
  const ModeDescriptor* mode = nullptr;
  std::string first, second;
};
SheetTexts SheetsOfRequest(const ModuleDescriptor& m, const json& body);
// The file name of a mode's first or second sheet: its table's, else IN_FM.txt / IN_FM2.txt.
std::string SheetFileName(const ModeDescriptor& mode, bool second);
// Writes the sheets of `s` into `dir` under their names; returns the
// request that reads them there (outDir left empty).
RunRequest WriteSheets(const SheetTexts& s, const fs::path& dir);

// Every problem of the request's sheets, as `check` lists them. May throw
// RunError for sheets that cannot be read.
std::vector<SheetProblem> ProblemsOf(const ModuleDescriptor& m, const ModeDescriptor& mode, const RunRequest& request);

// A problem as the page shows it beside its field.
json ProblemJson(const SheetProblem& p, const std::string& file);

}  // namespace quenzary::serve
