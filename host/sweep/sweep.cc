#include "sweep.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "quenzary/sheet.h"
#include "sweep_cases.h"
#include "sweep_error.h"
#include "sweep_files.h"

namespace quenzary::sweep {

namespace {

std::string ReadWhole(const fs::path& path) {
  std::string bytes;
  if (!ReadSweepFile(path, bytes)) throw SweepError(path.string() + ": missing from the sweep's directory");
  return bytes;
}

// A file the cases are made from, checked against its fingerprint in the definition.
void CheckFingerprint(const fs::path& path, const std::string& expected, const char* what) {
  if (expected.empty()) return;
  const std::string found = Hex(Fingerprint(ReadWhole(path)));
  if (found != expected)
    throw SweepError(path.string() + ": " + what + " was changed after the sweep was prepared (fingerprint " + found +
                     ", " + kDefinitionFile + " says " + expected + "); prepare the changed sweep in a new directory");
}

}  // namespace

const ModeDescriptor& ModeOf(const ModuleDescriptor& module, int mode) {
  if (mode < 0) return module.modes.front();
  for (const ModeDescriptor& m : module.modes)
    if (m.mode == mode) return m;
  throw SweepError(module.name + " has no mode " + std::to_string(mode));
}

double ValueIn(const std::string& sheet, const SheetTable& table, const Parameter& p) {
  SheetGrid grid(table.geometry());
  SheetReadError error;
  ParseSheet(sheet, grid, error);  // the base sheet was checked as a whole
  return p.kind == CellKind::kInt ? CellInt(grid, p.row, p.column) : CellReal(grid, p.row, p.column);
}

bool IsSweepDir(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / kDefinitionFile, ec);
}

Sweep Sweep::Open(const fs::path& dir) {
  if (!IsSweepDir(dir)) throw SweepError(dir.string() + ": no sweep here (no " + kDefinitionFile + ")");
  Definition d = Definition::Parse(ReadWhole(dir / kDefinitionFile));
  std::vector<std::string> sheets;
  for (const auto& [file, print] : d.sheets) {
    sheets.push_back(ReadWhole(dir / kBaseDir / file));
    if (Hex(Fingerprint(sheets.back())) != print)
      throw SweepError((dir / kBaseDir / file).string() + ": the base sheet was changed after the sweep was prepared");
  }
  if (d.hasCases) {
    CheckFingerprint(dir / kCasesCopy, d.casesFingerprint, "the cases file");
    CheckFingerprint(dir / kCasesIndex, d.indexFingerprint, "the index of the cases file");
    std::string index;
    if (ReadSweepFile(dir / kCasesIndex, index) && index.size() != static_cast<std::size_t>(d.casesRows) * 8)
      throw SweepError((dir / kCasesIndex).string() + ": holds " + std::to_string(index.size() / 8) + " records, " +
                       kDefinitionFile + " says " + std::to_string(d.casesRows));
  }
  Sweep sweep(std::move(d), std::move(sheets), fs::absolute(dir));
  // The number of cases follows from the rest; an edited one would leave cases out or run others twice.
  std::vector<std::int64_t> factors;
  for (const SetAxis& s : sweep.sets()) factors.push_back(s.values.size());
  if (sweep.definition().hasCases) factors.push_back(sweep.definition().casesRows);
  if (sweep.definition().random > 0) factors.push_back(sweep.definition().random);
  const std::int64_t count = CountCases(factors);
  if (count != sweep.cases())
    throw SweepError((dir / kDefinitionFile).string() + ": total " + std::to_string(sweep.cases()) +
                     " does not follow from the definition, which makes " + std::to_string(count) +
                     " cases; the file was edited");
  return sweep;
}

Sweep::Sweep(Definition definition, std::vector<std::string> sheets, fs::path dir)
    : definition_(std::move(definition)), sheets_(std::move(sheets)), dir_(std::move(dir)) {
  module_ = FindModule(definition_.module);
  if (!module_) throw SweepError("no module '" + definition_.module + "' in this program");
  mode_ = &ModeOf(*module_, definition_.mode);
  if (sheets_.size() != (mode_->sheet2 ? 2u : 1u))
    throw SweepError(module_->name + ": the sweep has " + std::to_string(sheets_.size()) +
                     " base sheets, the mode reads " + (mode_->sheet2 ? "2" : "1"));
  for (const auto& [key, values] : definition_.sets) {
    sets_.push_back({FindParameter(*mode_, key), ValueList::Parse(values)});
    columns_.push_back(sets_.back().parameter);
  }
  for (const std::string& key : definition_.casesKeys) {
    casesColumns_.push_back(FindParameter(*mode_, key));
    columns_.push_back(casesColumns_.back());
  }
  for (const auto& [key, dist] : definition_.vary) {
    const Parameter p = FindParameter(*mode_, key);
    const SheetTable& table = p.sheet == 0 ? *mode_->sheet : *mode_->sheet2;
    vary_.push_back({p, Distribution::Parse(dist), ValueIn(sheets_[p.sheet], table, p)});
    columns_.push_back(p);
  }
  for (const auto& [name, values] : definition_.settings) {
    bool known = false;
    for (const FigureSetting& s : module_->settings) known = known || s.name == name;
    if (!known) throw SweepError(module_->name + " has no setting --" + name);
    settings_.push_back({name, ValueList::Parse(values)});
  }
}

int Sweep::width() const {
  int digits = 1;
  for (std::int64_t n = cases(); n >= 10; n /= 10) ++digits;
  return digits < 5 ? 5 : digits;
}

std::string Sweep::CaseName(std::int64_t k) const {
  std::string digits = std::to_string(k);
  if (static_cast<int>(digits.size()) < width()) digits.insert(0, width() - digits.size(), '0');
  return digits;
}

fs::path Sweep::CaseDir(std::int64_t k) const { return dir_ / kCasesDir / CaseName(k); }

fs::path Sweep::RecordPath(std::int64_t k) const { return dir_ / kResultsDir / (CaseName(k) + ".tsv"); }

std::int64_t Sweep::CaseOf(const std::string& name, const std::string& suffix) const {
  if (name.size() <= suffix.size() || name.size() - suffix.size() > 15 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  std::int64_t k = 0;
  for (std::size_t i = 0; i < name.size() - suffix.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    k = k * 10 + (name[i] - '0');
  }
  return k >= 1 && k <= cases() && name == CaseName(k) + suffix ? k : 0;
}

std::vector<std::int64_t> Sweep::ListedRecords(std::int64_t first, std::int64_t last) const {
  std::vector<std::int64_t> listed;
  std::error_code ec;
  for (fs::directory_iterator it(dir_ / kResultsDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::int64_t k = CaseOf(it->path().filename().string(), ".tsv");
    if (k >= first && k <= last) listed.push_back(k);
  }
  if (ec) throw SweepError((dir_ / kResultsDir).string() + ": cannot list it: " + ec.message());
  std::sort(listed.begin(), listed.end());
  return listed;
}

}  // namespace quenzary::sweep
