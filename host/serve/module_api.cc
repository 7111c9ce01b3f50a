/*
 * Turns the module registry and its parameter tables into the JSON the page builds forms from.
 * ModuleList gives each module with its modes but no sheets, while ModuleJson adds each mode's
 * sheets, the settings, key figures, outputs and analyses. SheetJson converts one table: a single
 * parameter gets a full cell address, and a column of a row group gets only its letters because
 * its row changes with each record.
 */
#include "module_api.h"

#include <algorithm>
#include <string>

#include "sheet_form.h"

namespace quenzary::serve {

namespace {

// Maps a cell kind to the word the page uses; a value outside the three cases also falls back to
// "text".
const char* KindName(CellKind kind) {
  switch (kind) {
    case CellKind::kInt: return "integer";
    case CellKind::kReal: return "number";
    case CellKind::kText: return "text";
  }
  return "text";
}

// The letter(s) of a column: "C" of "C1".
std::string ColumnLetters(int column) {
  // Takes the address of row 0 and drops its last character, the single row digit, so column 2
  // gives "C1" and then "C".
  std::string a = CellAddress(0, column);
  a.pop_back();
  return a;
}

// With a group the cell is just the column letters, since each record of the group sits on its own
// row; without one it is the address at `row`.
json ParameterJson(const ParamInfo& p, int row, const char* group) {
  json rules = json::array();
  for (const ValueRule& r : p.rules) rules.push_back({{"message", r.message}, {"refuses", r.refuses}});
  return {{"name", p.name},
          {"help", p.meaning},
          {"unit", p.unit},
          {"cell", group ? ColumnLetters(p.column) : CellAddress(row, p.column)},
          {"kind", KindName(p.kind)},
          {"example", p.example},
          {"group", group ? json(group) : json(nullptr)},
          {"rules", rules}};
}

json ModesJson(const ModuleDescriptor& m, bool withSheets) {
  json modes = json::array();
  for (const ModeDescriptor& mode : m.modes) {
    json j = {{"mode", mode.mode}, {"name", std::to_string(mode.mode)}, {"description", mode.description}};
    if (withSheets) {
      j["example"] = mode.example;
      j["sheet"] = SheetJson(mode.sheet);
      // A second sheet is sent only when the mode has a second example; otherwise it is null.
      j["sheet2"] = mode.example2.empty() ? json(nullptr) : SheetJson(mode.sheet2);
    }
    modes.push_back(j);
  }
  return modes;
}

}  // namespace

json SheetJson(const SheetTable* table) {
  if (!table) return nullptr;
  json params = json::array(), groups = json::array();
  for (const ParamInfo& p : table->params()) params.push_back(ParameterJson(p, p.row, nullptr));
  for (const RowGroup& g : table->groups()) {
    json columns = json::array(), examples = json::array();
    const std::vector<std::string> keys = RecordKeys(g);
    // Starts at 1 because key 0 holds the record's label. A key with no matching ParamInfo column
    // gets a plain text entry named after the key.
    for (std::size_t i = 1; i < keys.size(); ++i) {
      const auto c = std::find_if(g.columns.begin(), g.columns.end(),
                                  [&](const ParamInfo& p) { return p.column == static_cast<int>(i); });
      // A cell the table does not name: a number the page edits as text.
      json column = c != g.columns.end()
                        ? ParameterJson(*c, g.firstRow, g.title)
                        : json{{"name", keys[i]}, {"help", ""}, {"unit", ""}, {"cell", keys[i]}, {"kind", "text"},
                               {"example", ""}, {"group", g.title}, {"rules", json::array()}};
      column["column"] = i;
      columns.push_back(column);
    }
    // An example record as the form holds it: "label", then each column by its key.
    for (const std::vector<std::string>& record : g.examples) {
      json r = json::object();
      // A record shorter than the keys is padded with empty strings, so every example has every
      // key.
      for (std::size_t i = 0; i < keys.size(); ++i) r[keys[i]] = i < record.size() ? record[i] : "";
      examples.push_back(r);
    }
    // first_row is one-based for the page. The most rows is the sheet's rows below the group, e.g.
    // 100 rows with firstRow 10 gives 90. A zero count becomes null.
    groups.push_back({{"name", g.title},
                      {"first_row", g.firstRow + 1},
                      {"count", g.count ? json(g.count) : json(nullptr)},
                      {"rows", {{"min", 0}, {"max", table->geometry().rows - g.firstRow}}},
                      {"columns", columns},
                      {"examples", examples}});
  }
  return {{"file", table->file()}, {"title", table->title()}, {"parameters", params}, {"groups", groups}};
}

json ModuleList() {
  json list = json::array();
  for (const ModuleDescriptor& m : Modules())
    list.push_back({{"name", m.name}, {"description", m.description}, {"modes", ModesJson(m, false)}});
  return list;
}

json ModuleJson(const ModuleDescriptor& m) {
  json settings = json::array(), figures = json::array(), analyses = json::array(), sweeps = json::array();
  for (const FigureSetting& s : m.settings)
    settings.push_back({{"name", s.name}, {"help", s.help}, {"default", s.value}});
  for (const FigureInfo& f : m.figureInfo)
    figures.push_back({{"name", f.name}, {"unit", f.unit}, {"description", f.definition}});
  // The window analysis is listed only when the module has an image focus. The sweep analysis is
  // listed only when some sweep example names this module.
  if (!m.image.focus.empty())
    analyses.push_back({{"name", "window"}, {"focus", m.image.focus}, {"example", m.image.example}});
  for (const SweepExample& e : SweepExamples())
    if (e.module == m.name) sweeps.push_back({{"name", e.name}, {"sets", e.sets}});
  if (!sweeps.empty()) analyses.push_back({{"name", "sweep"}, {"examples", sweeps}});
  json j = {{"name", m.name},       {"description", m.description}, {"modes", ModesJson(m, true)},
            {"settings", settings}, {"figures", figures},           {"outputs", m.outputs},
            {"analyses", analyses}};
  // The first mode's parameter sheet at the top, for the page's first form.
  const json first = m.modes.empty() ? json(nullptr) : SheetJson(m.modes[0].sheet);
  j["parameters"] = first.is_null() ? json::array() : first["parameters"];
  j["groups"] = first.is_null() ? json::array() : first["groups"];
  return j;
}

}  // namespace quenzary::serve
