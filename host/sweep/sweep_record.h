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

// How many cases of each status: the one tally of the progress line, the
// pool, a followed Slurm job and the table.
struct StatusCounts {
  std::int64_t ok = 0, refused = 0, failed = 0;
  void Add(Status status) { ++(status == Status::kOk ? ok : status == Status::kRefused ? refused : failed); }
  std::int64_t ran() const { return ok + refused + failed; }
};

struct CaseResult {
  std::int64_t k = 0;
  std::vector<std::string> values;  // the varied values as the sheets hold them
  Status status = Status::kOk;
  std::string message;              // the refusal or the failure, one line
  std::vector<std::pair<std::string, std::string>> figures;  // name, unit (an ok case)
  // Per row of settings, the figures' values as sweep.csv holds them.
  std::vector<std::vector<std::string>> rows;
  // The version of the module's figure definitions they follow
  // ("definitions" line, written when not 1; a record without one is 1).
  int figureDefinitions = 1;
};

// The text of the record.
std::string RecordText(const CaseResult& result);
// Records `result` at `path`; false when a record is there already (it
// stays as it was). Throws SweepError when it cannot be written.
bool WriteRecord(const fs::path& path, const CaseResult& result);
// Puts `result` in the place of the record at `path` in one step (figures
// recomputed under new definitions). Throws SweepError when it cannot.
void ReplaceRecord(const fs::path& path, const CaseResult& result);
// What is at a record's path: nothing, a valid record, or one provably torn
// (read whole, and incomplete or of another case).
enum class RecordState { kNone, kValid, kTorn };
// Reads the record at `path` of case `k`. Throws SweepError when it cannot
// be read (permissions, an I/O error, not a regular file): such a record
// is neither removed nor run again, and what reads it stops with the reason.
RecordState ReadRecordState(const fs::path& path, std::int64_t k, CaseResult& result);
// ReadRecordState is kValid.
bool ReadRecord(const fs::path& path, std::int64_t k, CaseResult& result);
// Whether `text` is the valid record of case k; fills `result`.
bool ParseRecord(const std::string& text, std::int64_t k, CaseResult& result);
// Whether case k has a valid record at `path`. A torn one is removed, so
// that the case can run again; `removed` tells so. Throws SweepError as
// ReadRecordState does.
bool IsRecorded(const fs::path& path, std::int64_t k, bool* removed = nullptr);

// A figure's value as a record and sweep.csv hold it: 15 significant
// digits; nan, inf and -inf as such.
std::string FigureText(double value);

}  // namespace quenzary::sweep
