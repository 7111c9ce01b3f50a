// How far a run has got, shown while the module computes: a line redrawn
// on a terminal once the run has taken half a second, and a file that a
// watching program (the web page's server) reads.
#pragma once

#include <filesystem>
#include <string>

#include "terminal_line.h"

namespace quenzary::commands {

class RunProgress {
 public:
  // `label` heads the terminal line; `terminal`: draw it on standard
  // error; `file`: where the share done is written (empty: nowhere).
  RunProgress(std::string label, bool terminal, const std::filesystem::path& file);
  // Stops taking reports and takes the terminal line away.
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // The run has ended: the file says 1.
  void Done();

 private:
  static void Report(double done);
  void Show(double done);

  std::string label_;
  bool terminal_;
  int fd_ = -1;
  TerminalLine line_{0.1};
  double started_ = 0, lastWrite_ = 0, lastWritten_ = -1;
};

}  // namespace quenzary::commands
