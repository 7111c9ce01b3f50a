// Running another program (gnuplot, Slurm's commands) and taking what it
// writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quenzary {

struct ProgramRun {
  bool started = false;  // false: not found on PATH, or not executable (`err` empty),
                         // or its output had nowhere to go (`err` says why)
  int status = -1;       // its exit status; -1 when a signal ended it
  bool timedOut = false; // it did not end within the time given, and was ended (`err` says so)
  std::string out, err;  // what it wrote on standard output and error (up to 16 MB each)
};

// Runs args[0], found on PATH, with `args`, in `dir` (default: here), its
// standard input empty, and waits for it: without end when `seconds` is 0,
// otherwise at most that long, after which it is ended (with whatever it
// started, its process group) and `timedOut` set.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::filesystem::path& dir = {},
                      double seconds = 0);

}  // namespace quenzary
