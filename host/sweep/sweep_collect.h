// sweep.csv: the table of a sweep, collected from the recorded results in
// case order, whenever asked (during a sweep, after it, from a cluster's
// results), in memory that does not grow with the cases.
//
// UTF-8 CSV, CR LF line ends. Columns: case; the varied parameters
// ("z [L]"); the settings given (threshold); status: ok, refused (the
// module refused the case's sheets), failed (the run broke down: a crash,
// a module that could not finish), or pending (no result recorded yet);
// message: the refusal or failure line; the key figures ("width_x [L]").
// A case has one row per combination of setting values, so that a figure
// setting varies without running the module again.
#pragma once

#include <cstdint>
#include <string>

#include "sweep.h"
#include "sweep_record.h"

namespace quenzary::sweep {

struct Tally : StatusCounts {
  std::int64_t pending = 0;
  // Of the failed: cases without a record whose Slurm task ended without
  // running them (they run when the sweep is submitted again).
  std::int64_t unrun = 0;
  // Counts a case without a record: failed when its Slurm task left a note
  // on it (`note` non-null), pending otherwise.
  void AddUnrecorded(const std::string* note) {
    if (note) {
      ++failed;
      ++unrun;
    } else {
      ++pending;
    }
  }
};

// The state of every case, from the records. Reads the records there are,
// not a file per case.
Tally CountRecords(const Sweep& sweep);
// Writes DIR/sweep.csv (in full, then renamed into place) and returns the
// state of the cases it lists. Throws SweepError when it cannot write it.
// `command`: written for the command line, whose user may wait for a long
// table: it shows how far it has got on a terminal, and Ctrl-C or SIGTERM
// stop it (SweepError), leaving the table as it was.
Tally Collect(const Sweep& sweep, bool command = false);
// "table: DIR/sweep.csv (8 ok, 1 refused, 0 failed, 1 pending)"
std::string TableLine(const Sweep& sweep, const Tally& tally);

}  // namespace quenzary::sweep
