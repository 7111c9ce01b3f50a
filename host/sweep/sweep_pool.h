// Running the cases of a prepared sweep in worker processes.
//
// The process that calls RunCases forks `jobs` workers. Each runs case
// after case in its own address space (a crash takes one case, not the
// sweep), recording each result itself; the parent hands out the case
// numbers through a pipe per worker (each holding its next case ahead),
// hears of each finished case through one shared pipe, shows the
// progress, and has a process of its own remove the directories of
// finished cases that --keep does not keep.
//
// A worker that dies in a case of a crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, ...) gets that case recorded as failed with the signal
// and a fresh worker in its place; one killed from outside (SIGKILL by the
// kernel's out-of-memory killer, say) leaves its case without a record, to
// run again when the sweep is run again. The machine's trouble is never a
// case's result: a worker that cannot write a result sheet or a record
// (a full disk, a quota, an I/O error) or that a resource limit ends
// (SIGXFSZ, SIGXCPU) stops the sweep, its case left without a record. SIGINT and SIGTERM to the parent
// stop the sweep: the workers are ended, the cases in flight are not
// recorded (they run again on resume), and nothing partial remains.
#pragma once

#include <cstdint>
#include <string>

#include "sweep.h"
#include "sweep_progress.h"

namespace quenzary::sweep {

struct PoolOutcome {
  Counts counts;
  int stopSignal = 0;  // SIGINT or SIGTERM when the sweep was stopped
  bool error = false;  // a worker could not run or record a case (a full disk, ...): the sweep stopped
  std::string machine; // why, when it is not said above
};

// The cores this process may run on.
int AvailableCores();

// Runs the cases first..last (from 1) of `sweep` that have no record, in
// `jobs` workers. A case that runs longer than `caseTimeout` seconds (0:
// no limit) is ended and recorded as failed.
PoolOutcome RunCases(const Sweep& sweep, std::int64_t first, std::int64_t last, int jobs, double caseTimeout,
                     Progress& progress);

}  // namespace quenzary::sweep
