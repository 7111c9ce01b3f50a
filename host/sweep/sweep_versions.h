// The definitions of the key figures a sweep's records follow, against the
// module's own. A figure whose meaning changed (say a margin that became
// not-a-number for an unstable loop) must not be continued into a table
// that holds it with the old meaning: sweep.def and every record name the
// version of the module's definitions they were made with (none: 1), and a
// sweep recorded with another version is brought up to date from its kept
// case directories before more cases run, or refused with the reason.
#pragma once

#include <cstdint>
#include <string>

#include "sweep.h"

namespace quenzary::sweep {

// What --status says about it: empty when the sweep follows the module's
// definitions, else one line with both versions and what to do.
std::string FigureDefinitionsNote(const Sweep& sweep);

// Before cases run into the sweep (the caller holds its lock alone): when
// the sweep was recorded with other definitions, recomputes the figures of
// every ok case from its kept directory (its sheets and result sheets, as
// --keep all keeps them), replaces its record and then marks sweep.def as
// of the module's definitions; returns how many cases it recomputed.
// Throws SweepError, having changed nothing, when an ok case kept no
// directory: such a table could only mix the two meanings.
std::int64_t UpdateFigureDefinitions(const Sweep& sweep);

// For runs that share the sweep with others (--run-cases in Slurm tasks):
// throws SweepError when the sweep follows other definitions.
void RefuseOtherFigureDefinitions(const Sweep& sweep);

}  // namespace quenzary::sweep
