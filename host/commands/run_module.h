// One run of a module as `run` and `demo` carry it out.
#pragma once

#include "quenzary/module.h"

namespace quenzary::commands {

// What `run` leaves in a result directory: the module and mode, for `plot`.
inline constexpr char kRunMarker[] = "quenzary-run.txt";

// The directory of a run below out/: the module, with its mode when it has several.
std::string Leaf(const ModuleDescriptor& m, const ModeDescriptor& mode);

// Every problem of the sheets of `request`, as `check` lists them.
std::vector<SheetProblem> SheetProblems(const ModuleDescriptor& m, const ModeDescriptor& mode,
                                        const RunRequest& request);

// Runs the module after printing the warnings of its sheets, then prints
// its key figures; `strict` refuses the run when there is any warning, as
// a module refuses a sheet: nothing runs and no result sheet of an earlier
// run is left in `outDir`. While the module computes, how far it has got
// shows on standard error when that is a terminal, and goes to
// `progressFile` when one is named. 0 on success.
int RunModule(const ModuleDescriptor& m, const ModeDescriptor& mode, const fs::path& sheet, const fs::path& sheet2,
              const fs::path& outDir, const FigureSettings& settings, bool strict = false,
              const fs::path& progressFile = {});

}  // namespace quenzary::commands
