// `quenzary window`: the process window of a focus sweep.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace quenzary::window {

struct WindowOptions {
  std::vector<std::string> targets;  // MODULE [BASE_SHEET [BASE_SHEET2]], or DIR
  std::string out;
  int mode = -1;
  std::string focus;              // NAME=VALUES, or VALUES of the module's focus parameter
  std::vector<std::string> sets;  // further parameters: one window per combination of their values
  // The settings as given; empty: the sweep's earlier window, or the default.
  std::string targetCd, tolerance, axis, el, dof, threshold;
  int jobs = 0;
  bool slurm = false;
  std::string slurmOptions;
  std::int64_t chunk = 0;
  bool wait = false;
};

// Declares the command and its options in `app`.
CLI::App* AddWindowCommand(CLI::App& app, WindowOptions& options);
// Carries the command out; returns the exit status.
int CommandWindow(const WindowOptions& options);
// Computes the process window of every module that has an example of one,
// afresh in `root`/window-MODULE, and draws it; returns the exit status.
int RunWindowExamples(const std::string& root);

}  // namespace quenzary::window
