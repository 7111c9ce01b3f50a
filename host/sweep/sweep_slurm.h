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
//   jobs                 "JOBID K DIR" for every submission, oldest first
//                        (K cases per task; DIR as its tasks look for it)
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

namespace quenzary::sweep {

struct SlurmRequest {
  std::string options;        // --slurm-opt: sbatch options for sweep.sbatch
  std::int64_t chunk = 0;     // cases per task; 0: chosen from the number of cases
  int tasksAtOnce = 0;        // the array's limit of simultaneous tasks; 0: the default
  bool wait = false;          // follow the job and collect the table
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
  std::vector<std::string> queued;    // job ids with tasks still pending or running
  std::int64_t runningCases = 0;      // cases without a record in running tasks
};
SlurmState ReviewSlurmJobs(const Sweep& sweep);
// Throws SweepError while a Slurm job of the sweep is queued or running:
// its cases must not also run here or in a second job.
void RefuseWhileQueued(const Sweep& sweep);

// Why case k has no record when a task of the sweep ended without it, or
// nullptr. Loaded once per table.
class TaskNotes {
 public:
  static TaskNotes Load(const Sweep& sweep);
  const std::string* Find(std::int64_t k) const;
  bool empty() const { return notes_.empty(); }

 private:
  struct Note {
    std::int64_t first, last;
    std::string message;
  };
  std::vector<Note> notes_;  // in order of first
};

// The pieces of sweep.sbatch and of a submission, apart for the tests.
namespace slurm {

// "0-3,7,9-12": the array indices, in order, as ranges.
std::string ArrayIndices(const std::vector<std::int64_t>& indices);
// The cases per task when none is given: at most `maxTasks` tasks, and
// never fewer than 10 cases per task when there are that many.
std::int64_t DefaultChunk(std::int64_t cases, std::int64_t maxTasks);
// The --slurm-opt text as #SBATCH lines: each option with its value, quotes
// respected. Throws SweepError for an option the sweep sets itself.
std::vector<std::string> OptionLines(const std::string& options);
// The text of sweep.sbatch.
std::string BatchScript(const std::string& program, const std::string& dir, std::int64_t cases,
                        std::int64_t chunk, const std::string& array, const std::vector<std::string>& optionLines);

struct EndedTask {
  std::int64_t task;
  std::string state, exitCode, reason, node;
};
// The tasks of `scontrol show job ID -o` that ended without completing.
std::vector<EndedTask> EndedBadly(const std::string& scontrolOutput);
// Why a task's cases have no record, for sweep.csv.
std::string TaskMessage(const std::string& job, const EndedTask& task, const std::string& dir);

}  // namespace slurm

}  // namespace quenzary::sweep
