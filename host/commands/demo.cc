// quenzary demo
#include <iostream>
#include <memory>

#include "commands.h"
#include "options.h"
#include "examples_dir.h"
#include "plot.h"
#include "run_module.h"
#include "sweep/sweep_command.h"
#include "window.h"

namespace quenzary::commands {

namespace {

constexpr char kHelp[] =
    "Runs every module (every mode) on its example sheet and draws its plots, then a few example sweeps and their "
    "maps, into DIR (default out).";

struct DemoOptions {
  std::string out;
};

int Demo(const DemoOptions& o) {
  const fs::path root = o.out.empty() ? fs::path("out") : fs::path(o.out);
  const fs::path examples = host::ExamplesDir();
  int failures = 0;
  for (const ModuleDescriptor& m : Modules()) {
    for (const ModeDescriptor& mode : m.modes) {
      const fs::path dir = root / Leaf(m, mode);
      const fs::path sheet2 = mode.example2.empty() ? fs::path() : examples / mode.example2;
      if (RunModule(m, mode, examples / mode.example, sheet2, dir, {}) != 0 || PlotDir(m, mode.mode, dir) != 0)
        ++failures;
    }
  }
  for (const SweepExample& example : SweepExamples())
    if (sweep::RunSweepExample(example, root.string()) != 0) ++failures;
  if (window::RunWindowExamples(root.string()) != 0) ++failures;
  if (failures) std::cerr << "quenzary demo: " << failures << " run(s) failed\n";
  return failures ? 1 : 0;
}

}  // namespace

void AddDemoCommand(CLI::App& app, int& status) {
  const Command<DemoOptions> c = AddCommand<DemoOptions>(app, "demo", kHelp, status, Demo);
  c.app->add_option("-o", c.options->out, "the directory of the runs");
}

}  // namespace quenzary::commands
