// The record of one case's result: DIR/results/NNNNN.tsv, made whole in an
// unnamed (or temporary) file and only then given its name, which it never
// loses or changes. A record is valid when it ends in a line holding the
// fingerprint of everything before it, so that one left incomplete by a
// machine that stopped (before its bytes reached the disk) is known and its
// case runs again. A case whose record exists has run: it is never run or
// recorded a second time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quenzary::sweep {

namespace fs = std::filesystem;

enum class Status { kOk, kRefused, kFailed };
const char* StatusName(Status status);

struct CaseResult {
  std::int64_t k = 0;
  std::vector<std::string> values;  // the varied values as the sheets hold them
  Status status = Status::kOk;
  std::string message;              // the refusal or the failure, one line
  std::vector<std::pair<std::string, std::string>> figures;  // name, unit (an ok case)
  // Per row of settings, the figures' values as sweep.csv holds them.
  std::vector<std::vector<std::string>> rows;
};

// The text of the record.
std::string RecordText(const CaseResult& result);
// Records `result` at `path`; false when a record is there already (it
// stays as it was). Throws SweepError when it cannot be written.
bool WriteRecord(const fs::path& path, const CaseResult& result);
// Reads the record at `path` of case `k`; false when there is none or it
// is not valid.
bool ReadRecord(const fs::path& path, std::int64_t k, CaseResult& result);
// Whether case k has a valid record at `path`. An invalid one is removed,
// so that the case can run again; `removed` tells so.
bool IsRecorded(const fs::path& path, std::int64_t k, bool* removed = nullptr);

// A figure's value as a record and sweep.csv hold it: 15 significant
// digits; nan, inf and -inf as such.
std::string FigureText(double value);

}  // namespace quenzary::sweep
