// The names inside a sweep's directory, in one place. DIR holds:
//   sweep.def            the definition (written last by the preparation)
//   sweep.lock           the lock of the processes that prepare or run the sweep
//   base/IN_FM.txt ...   the base sheets
//   cases.csv, cases.idx the cases file and the offsets of its records (--cases)
//   results/NNNNN.tsv    the result of case NNNNN, recorded whole or not at all
//   cases/NNNNN/         case NNNNN's directory while it runs, and after it as --keep says
//   sweep.csv            the table collected from the results
//   sweep.sbatch, slurm/ the Slurm job array and what the scheduler side knows (sweep_slurm.h)
#pragma once

namespace quenzary::sweep {

inline constexpr const char* kDefinitionFile = "sweep.def";
inline constexpr const char* kLockFile = "sweep.lock";
inline constexpr const char* kBaseDir = "base";
inline constexpr const char* kCasesCopy = "cases.csv";
inline constexpr const char* kCasesIndex = "cases.idx";
inline constexpr const char* kResultsDir = "results";
inline constexpr const char* kCasesDir = "cases";
inline constexpr const char* kTableFile = "sweep.csv";
inline constexpr const char* kBatchFile = "sweep.sbatch";
inline constexpr const char* kSlurmDir = "slurm";

}  // namespace quenzary::sweep
