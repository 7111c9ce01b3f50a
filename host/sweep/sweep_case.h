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
  // case's values, checked as the module checks them (a refusal is the
  // case's result, not an error), run, and the key figures computed for
  // every row of settings. Changes the process's current directory and
  // QUENZARY_DIR.
  CaseResult Run(std::int64_t k);
  // Runs case k and records its result, then keeps or removes its
  // directory as --keep says. False when it was recorded already.
  bool RunAndRecord(std::int64_t k, Status* status = nullptr);

 private:
  const Sweep& sweep_;
  std::vector<double> values_, settings_;
  std::string sheet_;
};

// The result recorded for a case whose run ended the process that ran it
// (a crash): failed, with `message`.
CaseResult FailedCase(const Sweep& sweep, std::int64_t k, const std::string& message);

}  // namespace quenzary::sweep
