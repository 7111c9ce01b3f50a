#include "sweep_case.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <exception>

#include "quenzary/entry.h"
#include "quenzary/platform_io.h"
#include "quenzary/sheet_edit.h"
#include "sweep_cases.h"
#include "sweep_error.h"

namespace quenzary::sweep {

namespace {

void ValueTexts(const Sweep& sweep, const std::vector<double>& values, std::vector<std::string>& texts) {
  texts.clear();
  for (std::size_t i = 0; i < values.size(); ++i) texts.push_back(FormatCellValue(values[i], sweep.columns()[i].kind));
}

// Whether the module's refusal is the machine's trouble rather than its
// verdict on the case's values: its sheets, which the sweep wrote, could not
// be read, or its result sheets could not be written or put in place (a full
// disk, a quota, a file size limit, an I/O error).
bool IsMachineTrouble(const RunError& e) {
  const std::string& p = e.problem();
  for (const char* start : {"cannot write", "cannot put", "cannot create", "cannot read", "cannot open"})
    if (p.compare(0, std::strlen(start), start) == 0) return true;
  for (int error : {ENOSPC, EDQUOT, EFBIG, EIO, EROFS, ENOMEM, EMFILE, ENFILE})
    if (p.find(std::strerror(error)) != std::string::npos) return true;
  return false;
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!file || std::fclose(file) != 0 || !ok)
    throw SweepError(path.string() + ": cannot write the case's sheet: " + std::strerror(errno));
}

}  // namespace

void CaseSheet(const Sweep& sweep, const std::vector<std::string>& texts, std::size_t s, std::string& sheet) {
  sheet = sweep.sheets()[s];
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Parameter& p = sweep.columns()[i];
    if (static_cast<std::size_t>(p.sheet) == s) SetCell(sheet, p.row, p.column, texts[i]);
  }
}

std::vector<std::string> CaseSheets(const Sweep& sweep, std::int64_t k) {
  std::vector<double> values;
  std::vector<std::string> texts, sheets(sweep.sheets().size());
  CaseValues(sweep, k, values);
  ValueTexts(sweep, values, texts);
  for (std::size_t s = 0; s < sheets.size(); ++s) CaseSheet(sweep, texts, s, sheets[s]);
  return sheets;
}

CaseResult FailedCase(const Sweep& sweep, std::int64_t k, const std::string& message) {
  CaseResult r;
  r.k = k;
  r.figureDefinitions = sweep.module().figureDefinitions;
  std::vector<double> values;
  CaseValues(sweep, k, values);
  ValueTexts(sweep, values, r.values);
  r.status = Status::kFailed;
  r.message = message;
  return r;
}

CaseResult CaseRunner::Run(std::int64_t k) {
  const ModuleDescriptor& m = sweep_.module();
  const ModeDescriptor& mode = sweep_.mode();
  CaseResult r;
  r.k = k;
  r.figureDefinitions = m.figureDefinitions;
  CaseValues(sweep_, k, values_);
  ValueTexts(sweep_, values_, r.values);

  const fs::path dir = sweep_.CaseDir(k);
  std::error_code ec;
  fs::remove_all(dir, ec);  // what a run that was stopped left
  fs::create_directories(dir, ec);
  if (ec) throw SweepError(dir.string() + ": cannot create the case's directory: " + ec.message());
  const SheetTable* tables[2] = {mode.sheet, mode.sheet2};
  for (std::size_t s = 0; s < sweep_.sheets().size(); ++s) {
    CaseSheet(sweep_, r.values, s, sheet_);
    WriteWhole(dir / tables[s]->file(), sheet_);
  }

  // Relative names: the refusal lines read the same wherever DIR lies.
  if (::chdir(dir.c_str()) != 0) throw SweepError(dir.string() + ": cannot enter the case's directory");
  ::setenv("QUENZARY_DIR", dir.c_str(), 1);
  const RunRequest request{tables[0]->file(), tables[1] ? fs::path(tables[1]->file()) : fs::path(), ".", mode.mode};
  // The module's run checks the sheets with its tables and refuses them as
  // `quenzary check` does.
  try {
    int status;
    {
      CLocaleScope c;
      status = m.run(request);
    }
    if (status != 0) {
      r.status = Status::kFailed;
      r.message = "the module's run ended with status " + std::to_string(status);
    }
  } catch (const RunError& e) {
    if (IsMachineTrouble(e)) throw SweepError(std::string(e.what()) + "; not a result of the case: it has no record");
    r.status = Status::kRefused;
    r.message = e.what();
  } catch (const std::bad_alloc&) {
    throw SweepError("out of memory; not a result of the case: it has no record");
  } catch (const std::exception& e) {
    r.status = Status::kFailed;
    r.message = e.what();
  }
  if (r.status != Status::kOk) {
    for (const std::string& name : m.outputs) RemoveFile(name);
    return r;
  }

  try {
    CLocaleScope c;
    FigureSettings given;
    const std::int64_t rows = m.figures ? SettingRows(sweep_) : 0;
    for (std::int64_t row = 0; row < rows; ++row) {
      SettingValues(sweep_, row, settings_);
      for (std::size_t i = 0; i < settings_.size(); ++i) given[sweep_.settings()[i].name] = settings_[i];
      const std::vector<KeyFigure> figures = m.figures(".", mode.mode, SettingsOf(m, given));
      if (row == 0)
        for (const KeyFigure& f : figures) r.figures.push_back({f.name, f.unit});
      r.rows.emplace_back();
      for (const KeyFigure& f : figures) r.rows.back().push_back(FigureText(f.value));
    }
  } catch (const std::exception& e) {
    r.status = Status::kFailed;
    r.message = std::string("key figures: ") + e.what();
    r.figures.clear();
    r.rows.clear();
  }
  return r;
}

bool CaseRunner::RunAndRecord(std::int64_t k, Status* status) {
  CaseResult r = Run(k);
  if (::chdir(sweep_.dir().c_str()) != 0) throw SweepError(sweep_.dir().string() + ": cannot enter the sweep's directory");
  const bool recorded = WriteRecord(sweep_.RecordPath(k), r);
  if (status) *status = r.status;
  return recorded;
}

bool Keeps(Keep keep, Status status) { return keep == Keep::kAll || (keep == Keep::kFailed && status != Status::kOk); }

}  // namespace quenzary::sweep
