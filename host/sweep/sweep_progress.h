// The progress line of a running sweep on standard error: cases recorded
// of the total, refusals and failures, the rate and the time left. On a
// terminal one line rewritten in place a few times a second; otherwise a
// plain line a minute, for a log.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sweep_record.h"
#include "terminal_line.h"

namespace quenzary::sweep {

// The cases of a run: those run now by status (StatusCounts), and:
struct Counts : StatusCounts {
  std::int64_t total = 0;     // cases of the run
  std::int64_t before = 0;    // recorded before it started
  std::int64_t lost = 0;      // run now without a record (a worker killed from outside)
  std::int64_t done() const { return before + ran(); }
};

// "1 case", "3 cases".
std::string Plural(std::int64_t n, const char* one);

class Progress {
 public:
  // `terminal`: standard error is a terminal.
  explicit Progress(bool terminal);
  // Shows `counts` when it is time to (always with `now`).
  void Show(const Counts& counts, bool now = false);
  // Ends the line on a terminal, so that what follows starts a line of its own.
  void Clear();
  double seconds() const;
  // "123/200 cases, 2 refused, 0 failed, 12.3 cases/s, 6 s left"
  static std::string Line(const Counts& counts, double seconds);

 private:
  bool terminal_;
  TerminalLine line_{0.25};
  std::chrono::steady_clock::time_point start_, last_;  // last_: the last line for a log
};

}  // namespace quenzary::sweep
