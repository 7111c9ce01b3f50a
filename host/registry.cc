#include <algorithm>
#include <cmath>
#include <cstdlib>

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

FigureSettings SettingsOf(const ModuleDescriptor& module, const FigureSettings& given) {
  FigureSettings settings;
  for (const FigureSetting& s : module.settings) {
    auto it = given.find(s.name);
    settings[s.name] = it == given.end() ? s.value : it->second;
  }
  return settings;
}

}  // namespace quenzary
