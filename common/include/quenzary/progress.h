// How far a long run has got, for whoever shows it. The loops of a run
// report where they are; a host that shows progress sets a sink. Without
// one, as behind the libraries' entries, a report is one load and a test.
#pragma once

namespace quenzary {

// Receives the share of the run done, from 0 to 1, on the running thread.
using ProgressSink = void (*)(double done);

// Sets the sink (nullptr: none) and returns the one set before.
ProgressSink SetProgressSink(ProgressSink sink) noexcept;

// `done` steps of `total` so far; nothing when no sink is set or `total`
// is not positive. The share passed on is kept within 0 and 1.
void ReportProgress(double done, double total) noexcept;

}  // namespace quenzary
