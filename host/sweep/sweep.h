// A prepared sweep: its directory, its definition resolved against the
// module (parameters, values, draws, settings), and the base sheets. What
// every process of a sweep opens (the local run, each of its workers, each
// task of a cluster job) from DIR alone; what DIR holds: sweep_paths.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quenzary/module.h"
#include "sweep_definition.h"
#include "sweep_parameter.h"
#include "sweep_paths.h"
#include "sweep_values.h"

namespace quenzary::sweep {

namespace fs = std::filesystem;

struct SetAxis {
  Parameter parameter;
  ValueList values;
};

struct RandomAxis {
  Parameter parameter;
  Distribution distribution;
  double base;  // the base sheet's value
};

struct SettingAxis {
  std::string name;
  ValueList values;
};

class Sweep {
 public:
  // Opens the sweep prepared in `dir`; throws SweepError when there is none
  // or it does not fit this program's modules.
  static Sweep Open(const fs::path& dir);
  // Resolves a definition; the base sheets are `sheets` (their bytes).
  Sweep(Definition definition, std::vector<std::string> sheets, fs::path dir);

  const Definition& definition() const { return definition_; }
  const ModuleDescriptor& module() const { return *module_; }
  const ModeDescriptor& mode() const { return *mode_; }
  const fs::path& dir() const { return dir_; }
  // The base sheets' bytes: the parameter sheet, and the second one where the mode has it.
  const std::vector<std::string>& sheets() const { return sheets_; }

  const std::vector<SetAxis>& sets() const { return sets_; }
  const std::vector<Parameter>& casesColumns() const { return casesColumns_; }
  const std::vector<RandomAxis>& vary() const { return vary_; }
  const std::vector<SettingAxis>& settings() const { return settings_; }
  // Every varied parameter, in the order of sweep.csv's columns: the sets,
  // the cases file's columns, the random draws.
  const std::vector<Parameter>& columns() const { return columns_; }

  std::int64_t cases() const { return definition_.cases; }
  // Digits of a case number in file names: 00017.
  int width() const;
  std::string CaseName(std::int64_t k) const;
  fs::path CaseDir(std::int64_t k) const;
  fs::path RecordPath(std::int64_t k) const;
  // The case a name in results/ or cases/ is of (CaseName(k) and
  // `suffix`), or 0 for any other name.
  std::int64_t CaseOf(const std::string& name, const std::string& suffix) const;
  // The cases in [first, last] with a file in results/, in ascending order,
  // from the directory's listing: a sweep of 10^9 cases with few records is
  // not looked up case by case. Whether each is a valid record, reading it
  // tells. Throws SweepError when results/ cannot be listed.
  std::vector<std::int64_t> ListedRecords(std::int64_t first, std::int64_t last) const;

 private:
  Definition definition_;
  const ModuleDescriptor* module_ = nullptr;
  const ModeDescriptor* mode_ = nullptr;
  std::vector<std::string> sheets_;
  fs::path dir_;
  std::vector<SetAxis> sets_;
  std::vector<Parameter> casesColumns_;
  std::vector<RandomAxis> vary_;
  std::vector<SettingAxis> settings_;
  std::vector<Parameter> columns_;
};

// Whether `dir` holds a prepared sweep.
bool IsSweepDir(const fs::path& dir);
// The mode of a module: `mode`, or its first mode for -1. Throws SweepError.
const ModeDescriptor& ModeOf(const ModuleDescriptor& module, int mode);
// The value of a parameter in a sheet's bytes, as the module reads it.
double ValueIn(const std::string& sheet, const SheetTable& table, const Parameter& p);

}  // namespace quenzary::sweep
