#include "plot.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "quenzary/entry.h"
#include "quenzary/report.h"
#include "atomic_file.h"
#include "run_program.h"

namespace quenzary {

namespace {

namespace fs = std::filesystem;

// The variable a script's picture goes to: the script names the picture
// itself unless the caller sets it (gnuplot -e 'output_file="..."').
const char kOutputVariable[] = "output_file";

// Runs gnuplot on `script` in `dir`, drawing into `output`.
ProgramRun RunGnuplot(const fs::path& dir, const std::string& script, const std::string& output) {
  const std::string assignment = std::string(kOutputVariable) + " = " + GnuplotQuote(output);
  return RunProgram({"gnuplot", "-e", assignment, script}, dir);
}

// gnuplot refuses a plot whose points are all undefined (not-a-number or
// infinite), or whose automatic range found no finite value to span.
bool NothingFinite(const std::string& messages) {
  return messages.find("value undefined") != std::string::npos ||
         messages.find("range is invalid") != std::string::npos;
}

}  // namespace

int PlotDir(const ModuleDescriptor& m, int mode, const fs::path& dir, bool scriptsOnly) {
  std::vector<PlotSpec> plots;
  {
    CLocaleScope c;
    plots = m.plots ? m.plots(dir, mode) : std::vector<PlotSpec>{};
  }
  return DrawPlots("the " + m.name + " result sheets in this directory", plots, dir, scriptsOnly);
}

int DrawPlots(const std::string& subject, const std::vector<PlotSpec>& plots, const std::filesystem::path& dir,
              bool scriptsOnly) {
  int failures = 0;
  for (const PlotSpec& plot : plots) {
    const std::string script = plot.name + ".gp", picture = plot.name + ".png";
    {
      std::ofstream out(dir / script, std::ios::binary);
      out << "# Plot of " << subject << "; edit and run\n"
          << "#   gnuplot " << script << "\n"
          << "set terminal pngcairo noenhanced size 1100,800 font \"IPAGothic,11\"\n"
          << "if (!exists(\"" << kOutputVariable << "\")) " << kOutputVariable << " = "
          << GnuplotQuote(picture) << "\n"
          << "set output " << kOutputVariable << "\n"
          << "set datafile separator \"\\t\"\n"
          << "set grid\n";
      CLocaleScope c;
      plot.write(out);
      if (scriptsOnly) {
        out.flush();
        if (!out) {
          std::cerr << (dir / script).string() << ": cannot write the script\n";
          return 1;
        }
        std::cout << "script: " << (dir / script).string() << "\n";
        continue;
      }
    }
    // The picture is drawn under a temporary name and takes its own only
    // when complete: a failed plot leaves no partial picture, and no
    // picture of earlier results either. The temporaries of plots that
    // were killed while drawing go first.
    RemoveStaleTemporaries(dir / picture);
    const std::string temporary = picture + ".tmp" + std::to_string(::getpid()) + "-0";
    const ProgramRun run = RunGnuplot(dir, script, temporary);
    std::error_code ec;
    if (!run.started) {
      fs::remove(dir / temporary, ec);
      std::cerr << "quenzary: " << (run.err.empty() ? "gnuplot is not installed (Debian package gnuplot-nox)" : run.err)
                << "; the script is " << (dir / script).string() << "\n";
      return 1;
    }
    const bool drawn = run.status == 0 && fs::file_size(dir / temporary, ec) > 0 && !ec;
    if (drawn) fs::rename(dir / temporary, dir / picture, ec);
    if (!drawn || ec) {
      fs::remove(dir / temporary, ec);
      fs::remove(dir / picture, ec);
      if (run.status != 0 && NothingFinite(run.err)) {
        std::cerr << (dir / picture).string()
                  << ": not drawn: no finite value to plot (the result sheets hold not-a-number or infinite "
                     "values where this picture needs numbers)\n";
      } else {
        std::cerr << run.err << (dir / script).string() << ": gnuplot failed\n";
      }
      ++failures;
      continue;
    }
    std::cerr << run.err;
    std::cout << "plot: " << (dir / picture).string() << "\n";
  }
  return failures ? 1 : 0;
}

}  // namespace quenzary
