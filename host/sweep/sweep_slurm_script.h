// The pure part of running a sweep as a Slurm job array: the text of
// sweep.sbatch, the sbatch options given with --slurm-opt, and reading what
// the scheduler says. Nothing here talks to the scheduler (sweep_slurm.cc
// does), so that all of it is tested without a cluster.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quenzary::sweep::slurm {

// The status with which a task says that its node does not see DIR.
inline constexpr int kNoDirStatus = 66;

// For a shell script: 'text' with every ' written as '\''.
std::string ShellQuote(const std::string& text);
// For an #SBATCH line, which sbatch splits as a shell would, without
// escapes: "text", or 'text' when it holds a double quote. Throws
// SweepError for a text holding both.
std::string SbatchQuote(const std::string& text);
// The job's name: quenzary-sweep-<the directory's name>, in safe characters.
std::string JobName(const std::filesystem::path& dir);

// Refuses (SweepError) a sweep directory that an #SBATCH line cannot hold:
// sbatch reads those lines back without escapes, so a backslash or a
// control character would not come back as written.
void CheckDirName(const std::string& dir);

// "0-3,7,9-12": the array indices, in order, as ranges.
std::string ArrayIndices(const std::vector<std::int64_t>& indices);
// The cases per task when none is given: at most `maxTasks` tasks, and
// never fewer than 10 cases per task when there are that many.
std::int64_t DefaultChunk(std::int64_t cases, std::int64_t maxTasks);
// The --slurm-opt text as #SBATCH lines: each option with its value, split
// as a shell splits words, and a value holding blanks or quotes written in
// quotes as sbatch reads them back. Throws SweepError for an option the
// sweep sets itself, an unclosed quote, or a control character (a line end
// would become a line of the script).
std::vector<std::string> OptionLines(const std::string& options);
// The text of sweep.sbatch.
std::string BatchScript(const std::string& program, const std::string& dir, std::int64_t cases,
                        std::int64_t chunk, const std::string& array, const std::vector<std::string>& optionLines);

struct EndedTask {
  std::int64_t task;
  std::string state, exitCode, reason, node;
};
// The tasks of `scontrol show job ID -o` that ended without completing;
// with `jobName`, only the tasks of a job of that name (a job id that the
// cluster has given again to another job is not the sweep's).
std::vector<EndedTask> EndedBadly(const std::string& scontrolOutput, const std::string& jobName = "");
// Why a task's cases have no record, for sweep.csv.
std::string TaskMessage(const std::string& job, const EndedTask& task, const std::string& dir);


}  // namespace quenzary::sweep::slurm
