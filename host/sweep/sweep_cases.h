// The cases of a sweep, each made from its number alone: no list of cases
// is held, whatever their count. Case numbers run from 1. The factors form
// a product in which the last varies fastest: each --set in the order
// given, then the records of the cases file, then the random draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sweep.h"

namespace quenzary::sweep {

// More cases than any sweep runs (a million years at a case a second):
// their numbers need not fit anywhere.
inline constexpr std::int64_t kMostCases = 1'000'000'000'000;
// The number of cases: the product of the factors' sizes; -1 when it is
// more than kMostCases.
std::int64_t CountCases(const std::vector<std::int64_t>& factors);
// The product exactly, in decimal, however large.
std::string CountText(const std::vector<std::int64_t>& factors);

// The values of case k of every varied parameter, in the order of
// sweep.columns(). Throws SweepError when the cases file cannot be read.
void CaseValues(const Sweep& sweep, std::int64_t k, std::vector<double>& values);

// A case's rows of sweep.csv: one per combination of the setting values
// (the first setting varying slowest).
std::int64_t SettingRows(const Sweep& sweep);
void SettingValues(const Sweep& sweep, std::int64_t row, std::vector<double>& values);

// The numbers of one record of a cases file, in the order of its columns.
// Throws SweepError naming the line for a field that is no number.
void CasesRecordValues(const std::vector<std::string>& fields, long line, std::vector<double>& values);

}  // namespace quenzary::sweep
