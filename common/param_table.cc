#include "quenzary/param_table.h"

#include <algorithm>
#include <cstdio>

namespace quenzary {

std::string PlainLabel(const char* column, int) { return column; }

std::string IndexedLabel(const char* column, int k) { return std::string(column) + "(" + std::to_string(k) + ")"; }

SheetTable::SheetTable(std::string file, std::string title, SheetGeometry geometry, std::vector<ParamInfo> params,
                       std::vector<RowGroup> groups)
    : file_(std::move(file)),
      title_(std::move(title)),
      geometry_(geometry),
      params_(std::move(params)),
      groups_(std::move(groups)) {}

namespace {

std::string Describe(const ParamInfo& p) {
  std::string text = p.meaning;
  if (std::string_view(p.unit) != "-") text += std::string(" (") + p.unit + ")";
  return text;
}

const char* KindName(CellKind kind) {
  switch (kind) {
    case CellKind::kInt: return "whole number";
    case CellKind::kReal: return "real";
    default: return "text";
  }
}

// A table cell's text with every | escaped, built afresh (inserting into
// the string in place draws -Wrestrict from some compilers).
std::string Escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '|') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

const ParamInfo* SheetTable::Find(std::string_view name) const {
  for (const ParamInfo& p : params_)
    if (name == p.name) return &p;
  int row = 0, column = 0;
  if (!ParseCellAddress(name, row, column)) return nullptr;
  for (const ParamInfo& p : params_)
    if (p.row == row && p.column == column) return &p;
  for (const RowGroup& g : groups_)
    if (row >= g.firstRow)
      for (const ParamInfo& c : g.columns)
        if (c.column == column) return &c;
  return nullptr;
}

double SheetTable::Value(const SheetGrid& grid, std::string_view name) const {
  const ParamInfo* p = Find(name);
  if (!p) throw std::logic_error("parameter table: no parameter " + std::string(name));
  return p->kind == CellKind::kInt ? CellInt(grid, p->row, p->column) : CellReal(grid, p->row, p->column);
}

void ApplyRules(const ParamInfo& info, const SheetGrid& grid, int rowOffset, const std::string& name,
                std::vector<SheetProblem>& problems) {
  if (info.rules.empty()) return;
  const int row = info.row + rowOffset;
  const double value = info.kind == CellKind::kInt ? CellInt(grid, row, info.column) : CellReal(grid, row, info.column);
  for (const ValueRule& rule : info.rules) {
    if (!rule.applies(value)) continue;
    std::string message = rule.message;
    if (message.find('%') != std::string::npos) {  // the message shows the value
      char text[512];
      if (info.kind == CellKind::kInt)
        std::snprintf(text, sizeof text, rule.message, static_cast<int>(value));
      else
        std::snprintf(text, sizeof text, rule.message, value);
      message = text;
    }
    problems.push_back({row, info.column, name, message, rule.refuses});
  }
}

std::vector<SheetProblem> SheetTable::Check(const SheetGrid& grid) const {
  std::vector<SheetProblem> problems;
  for (const ParamInfo& p : params_) CheckCell(grid, p.row, p.column, p.kind, p.name, problems);
  CheckIgnoredFields(grid, problems);
  for (const ParamInfo& p : params_) ApplyRules(p, grid, 0, p.name, problems);
  Extra(grid, problems);
  return problems;
}

void SheetTable::CheckGroupCells(const SheetGrid& grid, const RowGroup& group, int count,
                                 std::vector<SheetProblem>& problems) const {
  for (int k = 0; k < count; ++k)
    for (const ParamInfo& c : group.columns)
      CheckCell(grid, group.firstRow + k + c.row, c.column, c.kind, group.label(c.name, k), problems);
}

std::string CellText(double value, CellKind kind) {
  char text[64];
  if (kind == CellKind::kInt)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string SheetTable::Template() const {
  std::vector<std::string> values;
  for (const ParamInfo& p : params_) values.push_back(p.example);
  std::vector<std::vector<std::vector<std::string>>> records;
  for (const RowGroup& g : groups_) records.push_back(g.examples);
  return Sheet(values, records);
}

std::string SheetTable::Sheet(const std::vector<std::string>& values,
                              const std::vector<std::vector<std::vector<std::string>>>& records) const {
  std::vector<std::vector<std::string>> cells;
  auto put = [&](int row, int column, std::string text) {
    if (static_cast<int>(cells.size()) <= row) cells.resize(row + 1);
    if (static_cast<int>(cells[row].size()) <= column) cells[row].resize(column + 1);
    cells[row][column] = std::move(text);
  };
  put(0, 0, title_);
  for (std::size_t i = 0; i < params_.size(); ++i) {
    const ParamInfo& p = params_[i];
    if (p.column >= 2) {
      put(p.row, 0, p.name);
      put(p.row, 1, Describe(p));
    } else {
      put(p.row, 0, std::string(p.name) + " (" + Describe(p) + ")");
    }
    put(p.row, p.column, i < values.size() ? values[i] : std::string());
  }
  for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
    const RowGroup& g = groups_[gi];
    put(g.firstRow - 1, 0, g.title);
    for (const ParamInfo& c : g.columns)
      put(g.firstRow - 1, c.column,
          std::string_view(c.unit) == "-" ? std::string(c.name) : std::string(c.name) + " (" + c.unit + ")");
    if (gi >= records.size()) continue;
    for (std::size_t k = 0; k < records[gi].size(); ++k)
      for (std::size_t i = 0; i < records[gi][k].size(); ++i)
        put(g.firstRow + static_cast<int>(k), static_cast<int>(i), records[gi][k][i]);
  }
  std::string text;
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < row.size(); ++c) text += (c ? "\t" : "") + row[c];
    text += "\r\n";
  }
  return text;
}

std::string SheetTable::Markdown() const {
  std::string text = "| Cell | Name | Meaning | Unit | Kind | Example |\n|---|---|---|---|---|---|\n";
  for (const ParamInfo& p : params_)
    text += "| " + CellAddress(p.row, p.column) + " | " + Escape(p.name) + " | " + Escape(p.meaning) + " | " +
            Escape(p.unit) + " | " + KindName(p.kind) + " | " + Escape(p.example) + " |\n";
  for (const RowGroup& g : groups_) {
    text += "\n" + std::string(g.title) + ": record k in row " + std::to_string(g.firstRow + 1) + " + k";
    if (g.count && *g.count) text += std::string(", k from 0 to ") + g.count + " - 1";
    text += ":\n\n| Column | Name | Meaning | Unit | Kind |\n|---|---|---|---|---|\n";
    for (const ParamInfo& c : g.columns) {
      std::string letter = CellAddress(0, c.column);
      letter.pop_back();
      text += "| " + letter + " | " + Escape(c.name) + " | " + Escape(c.meaning) + " | " + Escape(c.unit) + " | " +
              KindName(c.kind) + " |\n";
    }
  }
  return text;
}

}  // namespace quenzary
