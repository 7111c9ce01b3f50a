// quenzary plot DIR
#include <fstream>
#include <iostream>
#include <memory>

#include "commands.h"
#include "options.h"
#include "plot.h"
#include "quenzary/utf8.h"
#include "run_module.h"
#include "sweep/sweep.h"
#include "sweep/sweep_plot.h"

namespace quenzary::commands {

namespace {

constexpr char kHelp[] =
    "Draws the result sheets in DIR as PNG pictures through gnuplot and writes each gnuplot script beside its "
    "picture. The module is the one that 'run' recorded in DIR, or the one given.";

struct PlotOptions {
  std::string dir;
  std::string module;
  int mode = -1;
  bool scripts = false;
};

int Plot(const PlotOptions& o) {
  const fs::path dir = o.dir;
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (!fs::is_directory(status)) {
    const std::string why = fs::exists(status) ? "not a directory"
                            : ec && ec != std::errc::no_such_file_or_directory ? ec.message()
                                                                               : "no such directory";
    std::cerr << EscapeControls(dir.string()) << ": " << why << "\n";
    return 1;
  }
  if (o.module.empty() && sweep::IsSweepDir(dir)) return sweep::PlotSweep(dir);
  std::string name = o.module;
  int mode = o.mode;
  if (name.empty()) {
    std::ifstream marker(dir / kRunMarker);
    int recorded = 0;
    if (!(marker >> name >> recorded)) {
      std::cerr << dir.string() << ": no " << kRunMarker << " from 'quenzary run'; name the module with --module\n";
      return kUsage;
    }
    if (mode < 0) mode = recorded;
    if (!FindModule(name)) {
      std::cerr << (dir / kRunMarker).string() << ": no module '" << name << "'\n";
      return kUsage;
    }
  }
  const ModuleDescriptor& m = *FindModule(name);
  const ModeDescriptor* chosen = ModeOrComplain(m, mode);
  if (!chosen) return kUsage;
  for (const std::string& sheet : m.outputs) {
    if (!fs::exists(dir / sheet)) {
      std::cerr << (dir / sheet).string() << ": no such result sheet\n";
      return 1;
    }
  }
  return PlotDir(m, chosen->mode, dir, o.scripts);
}

}  // namespace

void AddPlotCommand(CLI::App& app, int& status) {
  const Command<PlotOptions> c = AddCommand<PlotOptions>(app, "plot", kHelp, status, Plot);
  PlotOptions& o = *c.options;
  c.app->add_option("dir", o.dir, "a directory of result sheets")->required();
  c.app->add_option("--module", o.module, "the module whose sheets these are")->check(ModuleName());
  AddModeOption(c.app, o.mode);
  c.app->add_flag("--scripts", o.scripts, "write the gnuplot scripts only, drawing nothing");
}

}  // namespace quenzary::commands
