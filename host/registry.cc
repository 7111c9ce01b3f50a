#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "quenzary/entry.h"
#include "quenzary/module.h"

namespace quenzary {

namespace {
std::vector<ModuleDescriptor>& Registry() {
  static std::vector<ModuleDescriptor> modules;
  return modules;
}
}  // namespace

void RegisterModule(ModuleDescriptor module) {
  auto& modules = Registry();
  modules.push_back(std::move(module));
  // A fixed order whatever the order of static initialisation.
  std::sort(modules.begin(), modules.end(),
            [](const ModuleDescriptor& a, const ModuleDescriptor& b) { return a.entry < b.entry; });
}

const std::vector<ModuleDescriptor>& Modules() { return Registry(); }

namespace {
std::vector<SweepExample>& Examples() {
  static std::vector<SweepExample> examples;
  return examples;
}
}  // namespace

void RegisterSweepExample(SweepExample example) { Examples().push_back(std::move(example)); }

const std::vector<SweepExample>& SweepExamples() {
  // In the order of the modules' entries, whatever the order of static
  // initialisation; every module is registered by the time this is asked.
  std::stable_sort(Examples().begin(), Examples().end(), [](const SweepExample& a, const SweepExample& b) {
    const ModuleDescriptor *ma = FindModule(a.module), *mb = FindModule(b.module);
    return (ma ? ma->entry : a.module) < (mb ? mb->entry : b.module);
  });
  return Examples();
}

const ModuleDescriptor* FindModule(const std::string& name) {
  for (const ModuleDescriptor& m : Registry())
    if (m.name == name) return &m;
  return nullptr;
}

const ModeDescriptor* FindMode(const ModuleDescriptor& module, int mode) {
  if (mode < 0) return module.modes.empty() ? nullptr : &module.modes.front();
  for (const ModeDescriptor& m : module.modes)
    if (m.mode == mode) return &m;
  return nullptr;
}

std::vector<SheetProblem> CheckSheets(const ModeDescriptor& mode, const RunRequest& request) {
  std::vector<SheetProblem> problems = mode.sheet->Check(ReadSheet(request.sheet.string(), mode.sheet->geometry()));
  if (mode.sheet2) {
    if (request.sheet2.empty()) throw RunError(request.sheet.string(), "this mode needs its second sheet: give --sheet2 FILE");
    for (SheetProblem& p : mode.sheet2->Check(ReadSheet(request.sheet2.string(), mode.sheet2->geometry()))) {
      // `check` prints the parameter sheet's name before every problem:
      // problems of the second sheet name their file and cell themselves.
      std::string where = request.sheet2.filename().string() + ": ";
      if (p.row >= 0) where += CellAddress(p.row, p.column) + ": ";
      p.parameter = where + p.parameter;
      p.row = p.column = -1;
      problems.push_back(std::move(p));
    }
  }
  return problems;
}

bool ParseSettingValue(const FigureSetting& setting, const std::string& text, double& value) {
  if (setting.parse) return setting.parse(text, value);
  CLocaleScope c;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

namespace {

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(", ", from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 2;
  }
}

// Whether `name` is the figure `pattern` documents (see DocumentedUnit).
bool Matches(const std::string& pattern, const std::string& name) {
  std::size_t p = 0, n = 0;
  while (p < pattern.size()) {
    if (pattern.compare(p, 3, "_wN") == 0) {
      if (name.compare(n, 2, "_w") != 0) return false;
      n += 2;
      const std::size_t digits = n;
      while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
      if (n == digits) return false;
      p += 3;
    } else if (pattern.compare(p, 3, "(v)") == 0) {
      if (n >= name.size() || name[n] != '(') return false;
      const std::size_t close = name.find(')', n + 1);
      if (close == std::string::npos || close == n + 1) return false;
      n = close + 1;
      p += 3;
    } else {
      if (n >= name.size() || name[n] != pattern[p]) return false;
      ++n, ++p;
    }
  }
  return n == name.size();
}

}  // namespace

std::string DocumentedUnit(const std::vector<FigureInfo>& figures, const std::string& name) {
  for (const FigureInfo& f : figures) {
    const std::vector<std::string> names = SplitList(f.name), units = SplitList(f.unit);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (Matches(names[i], name)) return units.size() == names.size() ? units[i] : f.unit;
  }
  return {};
}

KeyFigure FigureOf(const std::vector<FigureInfo>& figures, const std::string& name, double value) {
  std::string unit = DocumentedUnit(figures, name);
  if (unit.empty()) throw std::logic_error("key figure " + name + " is not documented");
  return {name, std::move(unit), value};
}

FigureSettings SettingsOf(const ModuleDescriptor& module, const FigureSettings& given) {
  FigureSettings settings;
  for (const FigureSetting& s : module.settings) {
    auto it = given.find(s.name);
    settings[s.name] = it == given.end() ? s.value : it->second;
  }
  return settings;
}

}  // namespace quenzary
