// Preparing a sweep's directory from what the command line gives: every
// piece of input is checked first, and nothing is written unless all of it
// is sound. Running the cases is separate (sweep_pool.h, sweep_case.h), so
// that a cluster's tasks can run the cases of a directory prepared here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sweep_definition.h"
#include "sweep_lock.h"

namespace quenzary::sweep {

namespace fs = std::filesystem;

// More cases than this need --yes.
inline constexpr std::int64_t kCaseLimit = 10000;

struct SweepRequest {
  std::string module;
  int mode = -1;                    // -1: the module's first mode
  std::vector<fs::path> sheets;     // the base sheets: the parameter sheet, and the second one where the mode reads one
  std::vector<std::string> sets;    // NAME=VALUES
  fs::path casesFile;               // empty: none
  std::int64_t random = 0;          // draws; 0: none
  std::uint64_t seed = 0;
  std::vector<std::string> vary;    // NAME=DIST
  std::vector<std::pair<std::string, std::string>> settings;  // setting name, VALUES
  Keep keep = Keep::kFailed;
  bool yes = false;                 // more than kCaseLimit cases are meant
};

// The definition of the requested sweep. Throws SweepError naming what is
// wrong: an unknown module, mode, parameter, cell or setting; a parameter
// varied twice; values a whole-number parameter cannot take; a range with
// a step of 0 or of the wrong sign; a malformed cases file (with its line);
// a base sheet the module's checks refuse; an empty product; more than
// kCaseLimit cases without `yes`.
// `inputs`, when given, receives what was read: a pipe is read only once.
struct Inputs {
  std::vector<std::string> sheets;  // the base sheets' bytes
  std::string cases, index;         // the cases file as stored, and its records' offsets
};
Definition Define(const SweepRequest& request, Inputs* inputs = nullptr);

// Prepares `dir` for the request: a new (or empty) directory gets the base
// sheets, the cases file with its index, and the definition, written last;
// a preparation that fails part-way leaves nothing behind. A directory that
// holds the same sweep is left as it is (the sweep resumes); one that holds
// another sweep, or anything else, is refused (SweepError), saying how the
// sweeps differ. `lock` holds the directory's lock from then on (refused
// when another process holds it). True when `dir` was newly prepared.
bool Prepare(const SweepRequest& request, const fs::path& dir, SweepLock& lock);
// Prepare, the lock released on return.
bool Prepare(const SweepRequest& request, const fs::path& dir);

}  // namespace quenzary::sweep
