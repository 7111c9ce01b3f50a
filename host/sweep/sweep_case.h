// One case of a sweep, run where it cannot meet another: its own directory
// DIR/cases/NNNNN holding its sheets and result sheets, which is also its
// current directory and its fixed directory (QUENZARY_DIR) during the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sweep.h"
#include "sweep_record.h"

namespace quenzary::sweep {

class CaseRunner {
 public:
  explicit CaseRunner(const Sweep& sweep) : sweep_(sweep) {}

  // The result of case k: the sheets written from the base sheets with the
  // case's values, run (the module's refusal is the case's result, not an
  // error), and the key figures computed for every row of settings.
  // Changes the process's current directory and QUENZARY_DIR.
  CaseResult Run(std::int64_t k);
  // Runs case k and records its result. False when it was recorded
  // already. The case's directory stays: removing it waits on the file
  // system, which the worker pool leaves to a process of its own (Keeps).
  bool RunAndRecord(std::int64_t k, Status* status = nullptr);

 private:
  const Sweep& sweep_;
  std::vector<double> values_, settings_;
  std::string sheet_;
};

// Sheet `s` of a case (0: the parameter sheet, 1: the second one): the
// base sheet with `texts`, the case's values as ValueTexts writes them, in
// the cells of the varied parameters of that sheet.
void CaseSheet(const Sweep& sweep, const std::vector<std::string>& texts, std::size_t s, std::string& sheet);
// The sheets of case k, as its run writes them.
std::vector<std::string> CaseSheets(const Sweep& sweep, std::int64_t k);

// Whether a case of `status` keeps its directory under `keep`.
bool Keeps(Keep keep, Status status);

// The result recorded for a case whose run ended the process that ran it
// (a crash): failed, with `message`.
CaseResult FailedCase(const Sweep& sweep, std::int64_t k, const std::string& message);

}  // namespace quenzary::sweep
