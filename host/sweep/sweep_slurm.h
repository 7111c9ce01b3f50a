// Running the cases of a prepared sweep as a Slurm job array.
//
// DIR/sweep.sbatch is a job array with one task per chunk of K cases: task
// i runs `quenzary sweep DIR --run-cases iK+1-iK+K` on its node, which
// records each case in DIR/results/ as a local run does (so DIR must be on
// a file system the nodes share). A submission holds only the chunks that
// have cases without a record, so submitting a sweep again runs exactly
// the cases that a failed, cancelled or preempted task, or a lost node,
// left without a result.
//
// DIR/slurm/ keeps what the scheduler side knows:
//   jobs                 "JOBID K TIME DIR" for every submission, oldest first
//                        (K cases per task; the submit time; DIR as its
//                        tasks look for it)
//   JOBID_TASK.log       a task's output
//   tasks/FIRST-LAST     why a task ended without recording its cases
//                        (written when the sweep follows or reviews its
//                        jobs; removed when the sweep is submitted again)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sweep.h"
#include "sweep_lock.h"
#include "sweep_slurm_script.h"

namespace quenzary::sweep {

struct SlurmRequest {
  std::string options;        // --slurm-opt: sbatch options for sweep.sbatch
  std::int64_t chunk = 0;     // cases per task; 0: chosen from the number of cases
  int tasksAtOnce = 0;        // the array's limit of simultaneous tasks; 0: the default
  bool wait = false;          // follow the job and collect the table
  bool ignoreUnknown = false; // submit even when squeue cannot say whether the last job still runs
};

// Submits the cases of `sweep` that have no record; with `wait`, follows
// the job to its end and collects sweep.csv. Returns the exit status.
// Throws SweepError when nothing could be submitted for a reason of the
// caller's (no sbatch, an option that is not allowed).
// `lock` holds the sweep alone; once the job is submitted it is shared
// with the job's tasks.
int SubmitToSlurm(const Sweep& sweep, const SlurmRequest& request, SweepLock& lock);

// What the scheduler says of the sweep's jobs: the tasks still queued or
// running, and (written into DIR/slurm/tasks/) the tasks that ended without
// recording their cases. Quiet when DIR has no jobs or no scheduler answers.
struct SlurmState {
  bool known = false;                 // DIR has jobs and squeue answered
  std::string job;                    // the last job, when DIR has one
  std::vector<std::string> queued;    // job ids with tasks still pending or running
  std::int64_t runningCases = 0;      // cases without a record in running tasks
};
SlurmState ReviewSlurmJobs(const Sweep& sweep);
// Throws SweepError while a Slurm job of the sweep is queued or running:
// its cases must not also run here or in a second job; and, unless
// `ignoreUnknown`, when the sweep has a job and squeue does not answer.
void RefuseWhileQueued(const Sweep& sweep, bool ignoreUnknown);

// Why case k has no record when a task of the sweep ended without it, or
// nullptr. Loaded once per table.
class TaskNotes {
 public:
  static TaskNotes Load(const Sweep& sweep);
  const std::string* Find(std::int64_t k) const;
  // How many cases up to `cases` a note is found for (Find) that are not
  // among `recorded` (ascending): counted by ranges, not case by case.
  std::int64_t CountNoted(const std::vector<std::int64_t>& recorded, std::int64_t cases) const;
  bool empty() const { return notes_.empty(); }

 private:
  struct Note {
    std::int64_t first, last;
    std::string message;
  };
  std::vector<Note> notes_;  // in order of first
};


}  // namespace quenzary::sweep
