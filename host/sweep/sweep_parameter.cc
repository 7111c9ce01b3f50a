#include "sweep_parameter.h"

#include <utility>

#include "sweep_error.h"

namespace quenzary::sweep {

namespace {

// Greek letters as a keyboard spells them.
constexpr std::pair<const char*, const char*> kGreek[] = {
    {"alpha", "α"}, {"beta", "β"},   {"gamma", "γ"}, {"delta", "δ"}, {"epsilon", "ε"}, {"zeta", "ζ"},
    {"theta", "θ"}, {"eta", "η"},    {"kappa", "κ"}, {"lambda", "λ"}, {"mu", "μ"},     {"nu", "ν"},
    {"xi", "ξ"},    {"pi", "π"},     {"rho", "ρ"},   {"sigma", "σ"}, {"tau", "τ"},     {"phi", "φ"},
    {"chi", "χ"},   {"psi", "ψ"},    {"omega", "ω"}, {"Gamma", "Γ"}, {"Delta", "Δ"},   {"Theta", "Θ"},
    {"Lambda", "Λ"}, {"Xi", "Ξ"},    {"Pi", "Π"},    {"Sigma", "Σ"}, {"Phi", "Φ"},     {"Psi", "Ψ"},
    {"Omega", "Ω"},
};

struct Found {
  const ParamInfo* info = nullptr;
  bool scalar = false;
  int row = 0, column = 0;
};

// `name` in `table`: a parameter's name, a spelt Greek name, or a cell.
Found Lookup(const SheetTable& table, std::string_view name) {
  Found f;
  auto scalar = [&](std::string_view n) -> const ParamInfo* {
    for (const ParamInfo& p : table.params())
      if (n == p.name) return &p;
    return nullptr;
  };
  f.info = scalar(name);
  for (const auto& [spelt, letter] : kGreek) {
    if (f.info) break;
    const std::string_view s(spelt);
    if (name.substr(0, s.size()) == s) f.info = scalar(std::string(letter) + std::string(name.substr(s.size())));
  }
  if (f.info) {
    f.scalar = true;
    f.row = f.info->row;
    f.column = f.info->column;
    return f;
  }
  if (!ParseCellAddress(name, f.row, f.column)) return f;
  f.info = table.Find(CellAddress(f.row, f.column));
  if (f.info) {
    f.scalar = false;
    for (const ParamInfo& p : table.params()) f.scalar = f.scalar || &p == f.info;
  }
  return f;
}

std::string Names(const SheetTable& table) {
  std::string names;
  for (const ParamInfo& p : table.params()) names += std::string(names.empty() ? "" : " ") + p.name;
  return names;
}

}  // namespace

Parameter FindParameter(const ModeDescriptor& mode, std::string_view name) {
  const SheetTable* tables[2] = {mode.sheet, mode.sheet2};
  int only = -1;  // the sheet the name names, or -1 for either
  std::string_view bare = name;
  for (int s = 0; s < 2; ++s) {
    if (!tables[s]) continue;
    const std::string prefix = tables[s]->file() + ":";
    if (name.substr(0, prefix.size()) == prefix) {
      only = s;
      bare = name.substr(prefix.size());
    }
  }
  for (int s = 0; s < 2; ++s) {
    if (!tables[s] || (only >= 0 && only != s)) continue;
    const Found f = Lookup(*tables[s], bare);
    if (!f.info) continue;
    const SheetTable& table = *tables[s];
    const std::string cell = CellAddress(f.row, f.column);
    if (f.row >= table.geometry().rows || f.column >= table.geometry().columns)
      throw SweepError("'" + std::string(name) + "': " + table.file() + " has " +
                       std::to_string(table.geometry().rows) + " rows and " +
                       std::to_string(table.geometry().columns) + " columns; " + cell + " lies beyond them");
    if (f.info->kind == CellKind::kText)
      throw SweepError("'" + std::string(name) + "' (" + cell + ", " + f.info->name +
                       ") holds text; a sweep varies numbers");
    Parameter p;
    p.sheet = s;
    p.row = f.row;
    p.column = f.column;
    p.kind = f.info->kind;
    p.key = (s == 1 ? table.file() + ":" : std::string()) + (f.scalar ? std::string(f.info->name) : cell);
    p.header = p.key + (f.scalar ? "" : std::string(" ") + f.info->name);
    if (std::string_view(f.info->unit) != "-") p.header += std::string(" [") + f.info->unit + "]";
    return p;
  }
  std::string message = "no parameter '" + std::string(name) + "' in the sheets of this mode: ";
  for (int s = 0; s < 2; ++s)
    if (tables[s]) message += (s ? "; " : "") + tables[s]->file() + " has " + Names(*tables[s]);
  throw SweepError(message + "; or name a parameter's cell, such as C9 (the rows of a table by cell)");
}

}  // namespace quenzary::sweep
