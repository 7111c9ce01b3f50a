#include "sweep_versions.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "quenzary/entry.h"
#include "sweep_cases.h"
#include "sweep_error.h"
#include "sweep_files.h"
#include "sweep_paths.h"
#include "sweep_progress.h"
#include "sweep_record.h"

namespace quenzary::sweep {
namespace {

std::string Versions(const Sweep& sweep) {
  return "the key figures of its records follow " + sweep.module().name + "'s definitions of version " +
         std::to_string(sweep.definition().figures) + ", this quenzary computes version " +
         std::to_string(sweep.module().figureDefinitions) + " (docs/sweeps.md, 'Old records, new definitions')";
}

bool Current(const Sweep& sweep) { return sweep.definition().figures == sweep.module().figureDefinitions; }

// The figures of every row of settings of the case whose run is kept in
// `dir`, as CaseRunner computes them there.
void Recompute(const Sweep& sweep, const fs::path& dir, CaseResult& r) {
  const ModuleDescriptor& m = sweep.module();
  const fs::path back = fs::current_path();
  if (::chdir(dir.c_str()) != 0) throw SweepError(dir.string() + ": cannot enter the case's directory");
  ::setenv("QUENZARY_DIR", dir.c_str(), 1);
  r.figures.clear();
  r.rows.clear();
  try {
    CLocaleScope c;
    std::vector<double> settings;
    FigureSettings given;
    const std::int64_t rows = m.figures ? SettingRows(sweep) : 0;
    for (std::int64_t row = 0; row < rows; ++row) {
      SettingValues(sweep, row, settings);
      for (std::size_t i = 0; i < settings.size(); ++i) given[sweep.settings()[i].name] = settings[i];
      const std::vector<KeyFigure> figures = m.figures(".", sweep.mode().mode, SettingsOf(m, given));
      if (row == 0)
        for (const KeyFigure& f : figures) r.figures.push_back({f.name, f.unit});
      r.rows.emplace_back();
      for (const KeyFigure& f : figures) r.rows.back().push_back(FigureText(f.value));
    }
  } catch (const std::exception& e) {
    (void)::chdir(back.c_str());
    throw SweepError(dir.string() + ": the key figures cannot be computed again: " + e.what());
  }
  if (::chdir(back.c_str()) != 0) throw SweepError(back.string() + ": cannot enter it again");
  r.figureDefinitions = m.figureDefinitions;
}

}  // namespace

std::string FigureDefinitionsNote(const Sweep& sweep) {
  if (Current(sweep)) return "";
  return sweep.dir().string() + ": " + Versions(sweep) + "; running the sweep again recomputes them from the kept "
         "case directories, or says why it cannot";
}

void RefuseOtherFigureDefinitions(const Sweep& sweep) {
  if (Current(sweep)) return;
  throw SweepError(sweep.dir().string() + ": " + Versions(sweep) + "; its cases do not run into one table with "
                   "another meaning: run 'quenzary sweep " + sweep.dir().string() + "' first, which recomputes them "
                   "or says why it cannot");
}

std::int64_t UpdateFigureDefinitions(const Sweep& sweep) {
  if (Current(sweep)) return 0;
  // First every case that needs it, so that nothing changes when one cannot.
  std::vector<std::pair<std::int64_t, CaseResult>> redo;
  std::int64_t unkept = 0, firstUnkept = 0;
  for (std::int64_t k : sweep.ListedRecords(1, sweep.cases())) {
    CaseResult r;
    if (!ReadRecord(sweep.RecordPath(k), k, r)) continue;  // torn: it runs again anyway
    if (r.status != Status::kOk || r.figureDefinitions == sweep.module().figureDefinitions) continue;
    std::error_code ec;
    if (!fs::is_directory(sweep.CaseDir(k), ec)) {
      if (unkept++ == 0) firstUnkept = k;
      continue;
    }
    redo.push_back({k, std::move(r)});
  }
  if (unkept > 0)
    throw SweepError(sweep.dir().string() + ": " + Versions(sweep) + "; " + Plural(unkept, "ok case") +
                     " kept no directory to compute them again from (the first: case " +
                     std::to_string(firstUnkept) + "), and one table cannot hold both meanings. Run them again: "
                     "quenzary sweep " + sweep.dir().string() + " --rerun 1-" + std::to_string(sweep.cases()) +
                     ", or give the sweep a new directory");
  for (auto& [k, r] : redo) {
    Recompute(sweep, fs::absolute(sweep.CaseDir(k)), r);
    ReplaceRecord(sweep.RecordPath(k), r);
  }
  Definition d = sweep.definition();
  d.figures = sweep.module().figureDefinitions;
  WriteSweepFile(sweep.dir() / kDefinitionFile, d.Text());
  return static_cast<std::int64_t>(redo.size());
}

}  // namespace quenzary::sweep
