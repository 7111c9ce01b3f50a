/*
 * Converts between a module's sheet text and a JSON form of named values and record rows, and
 * turns API requests into sheets for checking and running. SheetsOfRequest picks the mode and
 * takes each sheet either as raw text or as built from the form by SheetFromForm. WriteSheets puts
 * the sheets into a directory and describes them as a RunRequest, which ProblemsOf checks.
 * FormFromSheet goes the other way, reading cells as UTF-8 or code page 932 and adding the table's
 * warnings, and RecordKeys gives both directions the same column keys for a row group.
 */
#include "sheet_form.h"

#include <algorithm>
#include <fstream>

#include "quenzary/entry.h"
#include "quenzary/sjis.h"
#include "quenzary/utf8.h"

namespace quenzary::serve {

namespace {

// Numbers are accepted and written as their JSON text, e.g. 3 becomes "3" and 2.5 becomes "2.5";
// booleans, null, arrays and objects are refused.
std::string TextOf(const json& value, const std::string& what) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  throw BadRequest(what + ": a value must be a string");
}

// A cell as UTF-8: kept when it is UTF-8, decoded as code page 932 otherwise.
std::string Utf8Cell(std::string_view bytes) { return IsUtf8(bytes) ? std::string(bytes) : SjisToUtf8(bytes); }

// A null member counts as absent and gets the fallback, so a client may send null to mean the
// default.
json MemberOr(const json& object, const char* key, const json& fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? fallback : *it;
}

// An absent or null member gives an empty string, which callers take to mean that no text was
// sent.
std::string TextField(const json& body, const char* key) {
  const json v = MemberOr(body, key, json());
  if (v.is_null()) return {};
  if (!v.is_string()) throw BadRequest(std::string(key) + ": the sheet's text must be a string");
  return v.get<std::string>();
}

}  // namespace

// Index 0 is keyed label, each other column by its address letters, and a parameter's name
// replaces the letters of its column. The width covers the widest parameter column and example
// record, and is at least 1.
std::vector<std::string> RecordKeys(const RowGroup& g) {
  std::size_t width = 1;
  for (const ParamInfo& c : g.columns) width = std::max(width, static_cast<std::size_t>(c.column) + 1);
  for (const std::vector<std::string>& record : g.examples) width = std::max(width, record.size());
  std::vector<std::string> keys(width);
  keys[0] = "label";
  for (std::size_t i = 1; i < width; ++i) {
    // The last character of the address in row 0 is dropped, and what remains is the column's key.
    keys[i] = CellAddress(0, static_cast<int>(i));
    keys[i].pop_back();
  }
  for (const ParamInfo& c : g.columns) keys[c.column] = c.name;
  return keys;
}

// Unknown parameter or group names are refused before anything is built; parameters that are not
// sent keep their example text, and groups that are not sent keep their example records.
std::string SheetFromForm(const SheetTable& table, const json& form) {
  const json values = MemberOr(form, "values", json::object());
  const json rows = MemberOr(form, "rows", json::object());
  if (!values.is_object() || !rows.is_object()) throw BadRequest("values and rows must be objects");
  for (const auto& [name, v] : values.items())
    if (std::none_of(table.params().begin(), table.params().end(), [&](const ParamInfo& p) { return name == p.name; }))
      throw BadRequest("no parameter " + name + " in " + table.file());
  std::vector<std::string> texts;
  for (const ParamInfo& p : table.params()) {
    const auto it = values.find(p.name);
    texts.push_back(it == values.end() ? std::string(p.example) : TextOf(*it, p.name));
  }
  for (const auto& [name, v] : rows.items())
    if (std::none_of(table.groups().begin(), table.groups().end(),
                     [&](const RowGroup& g) { return name == g.title; }))
      throw BadRequest("no group " + name + " in " + table.file());
  std::vector<std::vector<std::vector<std::string>>> records;
  for (const RowGroup& g : table.groups()) {
    const auto it = rows.find(g.title);
    if (it == rows.end()) {
      records.push_back(g.examples);
      continue;
    }
    if (!it->is_array()) throw BadRequest(std::string(g.title) + ": the records must be a list");
    // room counts the rows from the group's first row to the sheet's end, e.g. 50 rows with
    // firstRow 10 allow 40 records.
    const int room = table.geometry().rows - g.firstRow;
    if (static_cast<int>(it->size()) > room)
      throw BadRequest(std::string(g.title) + ": at most " + std::to_string(room) + " records fit the sheet");
    const std::vector<std::string> keys = RecordKeys(g);
    std::vector<std::vector<std::string>> group;
    for (const json& r : *it) {
      if (!r.is_object()) throw BadRequest(std::string(g.title) + ": a record must be an object");
      for (const auto& [key, v] : r.items())
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
          throw BadRequest(std::string(g.title) + ": no column " + key);
      std::vector<std::string> record;
      // Keys missing from a record read as empty text.
      for (const std::string& key : keys) record.push_back(TextOf(MemberOr(r, key.c_str(), json("")), key));
      // Empty cells at the end of a record are no fields of the sheet.
      while (record.size() > 1 && record.back().empty()) record.pop_back();
      group.push_back(std::move(record));
    }
    records.push_back(std::move(group));
  }
  return table.Sheet(texts, records);
}

json FormFromSheet(const SheetTable& table, std::string_view bytes) {
  SheetGrid grid(table.geometry());
  SheetReadError error;
  if (!ParseSheet(bytes, grid, error))
    throw BadRequest((error.row >= 0 ? CellAddress(error.row, error.column) + ": " : std::string()) +
                     error.problem);
  json values = json::object(), rows = json::object();
  for (const ParamInfo& p : table.params()) values[p.name] = Utf8Cell(grid.Text(p.row, p.column));
  for (const RowGroup& g : table.groups()) {
    json records = json::array();
    const std::vector<std::string> keys = RecordKeys(g);
    // The records run down to the first row whose cells of the group are all empty.
    for (int row = g.firstRow; row < table.geometry().rows; ++row) {
      json r = json::object();
      bool any = false;
      for (std::size_t c = 0; c < keys.size(); ++c) {
        // Every column up to the key width is read, including columns without a parameter.
        const std::string_view cell = grid.Text(row, static_cast<int>(c));
        r[keys[c]] = Utf8Cell(cell);
        any = any || !cell.empty();
      }
      if (!any) break;
      records.push_back(r);
    }
    rows[g.title] = records;
  }
  json warnings = json::array();
  // Problems come back as warnings alongside the form instead of refusing it, so a sheet with
  // errors still loads.
  for (const SheetProblem& p : table.Check(grid)) warnings.push_back(ProblemJson(p, table.file()));
  return {{"values", values}, {"rows", rows}, {"warnings", warnings}};
}

SheetTexts SheetsOfRequest(const ModuleDescriptor& m, const json& body) {
  if (!body.is_object()) throw BadRequest("the request body must be a JSON object");
  // An absent mode is passed to FindMode as -1; a non-integer such as 1.5 is refused.
  const json mode = MemberOr(body, "mode", json(-1));
  if (!mode.is_number_integer()) throw BadRequest("mode must be a whole number");
  SheetTexts s;
  s.mode = FindMode(m, mode.get<int>());
  if (!s.mode) throw BadRequest(m.name + " has no mode " + mode.dump());
  s.first = TextField(body, "text");
  s.second = TextField(body, "text2");
  // For each sheet, sent text wins over the form; empty text counts as not sent.
  if (s.first.empty()) {
    if (!s.mode->sheet) throw BadRequest(m.name + ": this sheet has no form; send its text");
    s.first = SheetFromForm(*s.mode->sheet, body);
  }
  // A second sheet is built only for modes with an example2, and its form is taken from the body's
  // sheet2 member, while the first sheet's form is the body itself.
  if (s.second.empty() && !s.mode->example2.empty()) {
    if (!s.mode->sheet2) throw BadRequest(m.name + ": the second sheet has no form; send its text as text2");
    s.second = SheetFromForm(*s.mode->sheet2, MemberOr(body, "sheet2", json::object()));
  }
  return s;
}

std::string SheetFileName(const ModeDescriptor& mode, bool second) {
  const SheetTable* table = second ? mode.sheet2 : mode.sheet;
  return table ? table->file() : second ? "IN_FM2.txt" : "IN_FM.txt";
}

RunRequest WriteSheets(const SheetTexts& s, const fs::path& dir) {
  RunRequest request{dir / SheetFileName(*s.mode, false), {}, {}, s.mode->mode};
  auto write = [](const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing before testing the stream also catches failures that only show when the buffer is
    // flushed.
    out.close();
    if (!out) throw ServerFault("cannot write the sheet " + path.filename().string(), path.string() + ": cannot write it");
  };
  write(request.sheet, s.first);
  // The second file is written only when there is text for it; otherwise request.sheet2 stays
  // empty.
  if (!s.second.empty()) {
    request.sheet2 = dir / SheetFileName(*s.mode, true);
    write(request.sheet2, s.second);
  }
  return request;
}

std::vector<SheetProblem> ProblemsOf(const ModuleDescriptor& m, const ModeDescriptor& mode, const RunRequest& request) {
  CLocaleScope c;
  // A module's own check, when it has one, replaces the generic sheet check.
  return m.check ? m.check(request) : CheckSheets(mode, request);
}

json ProblemJson(const SheetProblem& p, const std::string& file) {
  return {{"file", file},
          {"parameter", p.parameter},
          {"cell", p.row >= 0 ? json(CellAddress(p.row, p.column)) : json(nullptr)},
          {"message", ProblemText(p)},
          {"severity", p.refuses ? "error" : "warning"}};
}

}  // namespace quenzary::serve
