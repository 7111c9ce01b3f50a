#include "plot.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "quenzary/entry.h"
#include "quenzary/report.h"

namespace quenzary {

namespace {

int RunGnuplot(const std::filesystem::path& dir, const std::string& script) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execlp("gnuplot", "gnuplot", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int PlotDir(const ModuleDescriptor& m, int mode, const std::filesystem::path& dir) {
  std::vector<PlotSpec> plots;
  {
    CLocaleScope c;
    plots = m.plots ? m.plots(dir, mode) : std::vector<PlotSpec>{};
  }
  return DrawPlots("the " + m.name + " result sheets in this directory", plots, dir);
}

int DrawPlots(const std::string& subject, const std::vector<PlotSpec>& plots, const std::filesystem::path& dir) {
  int failures = 0;
  for (const PlotSpec& plot : plots) {
    const std::string script = plot.name + ".gp";
    {
      std::ofstream out(dir / script, std::ios::binary);
      out << "# Plot of " << subject << "; edit and run\n"
          << "#   gnuplot " << script << "\n"
          << "set terminal pngcairo noenhanced size 1100,800 font \"IPAGothic,11\"\n"
          << "set output " << GnuplotQuote(plot.name + ".png") << "\n"
          << "set datafile separator \"\\t\"\n"
          << "set grid\n";
      CLocaleScope c;
      plot.write(out);
    }
    const int status = RunGnuplot(dir, script);
    if (status == 127) {
      std::cerr << "quenzary: gnuplot is not installed (Debian package gnuplot-nox); the script is "
                << (dir / script).string() << "\n";
      return 1;
    }
    if (status != 0) {
      std::cerr << (dir / script).string() << ": gnuplot failed\n";
      ++failures;
      continue;
    }
    std::cout << "plot: " << (dir / (plot.name + ".png")).string() << "\n";
  }
  return failures ? 1 : 0;
}

}  // namespace quenzary
