// `quenzary window`: the process window of a focus sweep.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "sweep/sweep_command.h"

namespace quenzary::window {

struct WindowOptions : sweep::SweepRunOptions {
  std::string focus;  // NAME=VALUES, or VALUES of the module's focus parameter
  // The settings as given; empty: the sweep's earlier window, or the default.
  std::string targetCd, tolerance, axis, el, dof, threshold;
};

// Declares the command and its options in `app`.
CLI::App* AddWindowCommand(CLI::App& app, WindowOptions& options);
// Carries the command out; returns the exit status.
int CommandWindow(const WindowOptions& options);
// Computes the process window of every module that has an example of one,
// afresh in `root`/window-MODULE, and draws it; returns the exit status.
int RunWindowExamples(const std::string& root);

}  // namespace quenzary::window
