#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "module.h"
#include "quenzary/sheet.h"
#include "quenzary/sjis.h"

namespace quenzary::host {

namespace {
std::vector<ModuleSpec>& Registry() {
  static std::vector<ModuleSpec> modules;
  return modules;
}
}  // namespace

void RegisterModule(ModuleSpec module) {
  auto& modules = Registry();
  modules.push_back(std::move(module));
  // A fixed order whatever the order of static initialisation.
  std::sort(modules.begin(), modules.end(),
            [](const ModuleSpec& a, const ModuleSpec& b) { return a.entry < b.entry; });
}

const std::vector<ModuleSpec>& Modules() { return Registry(); }

const ModuleSpec* FindModule(const std::string& name) {
  for (const ModuleSpec& m : Registry())
    if (m.name == name) return &m;
  return nullptr;
}

ResultTable ReadResultTable(const fs::path& sheet) {
  std::ifstream in(sheet, std::ios::binary);
  ResultTable table;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (header) {
      for (const std::string& f : fields) table.titles.push_back(SjisToUtf8(f));
      header = false;
      continue;
    }
    std::vector<double> row;
    for (const std::string& f : fields)
      row.push_back(LooksNumeric(f, false) ? ParseReal(f) : std::nan(""));
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::string GnuplotQuote(const std::string& text) {
  // Scripts use a non-enhanced terminal, so only quotes and backslashes
  // need escaping.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace quenzary::host
