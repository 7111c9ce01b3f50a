#include "sweep_collect.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../atomic_file.h"
#include "../csv.h"
#include "quenzary/sheet_edit.h"
#include "sweep_cases.h"
#include "sweep_error.h"
#include "sweep_record.h"
#include "sweep_slurm.h"

namespace quenzary::sweep {

namespace {

std::string Header(const std::string& name, const std::string& unit) {
  return unit.empty() || unit == "-" ? name : name + " [" + unit + "]";
}

}  // namespace

Tally CountRecords(const Sweep& sweep) {
  Tally t;
  CaseResult r;
  const TaskNotes notes = TaskNotes::Load(sweep);
  for (std::int64_t k = 1; k <= sweep.cases(); ++k) {
    if (!ReadRecord(sweep.RecordPath(k), k, r))
      t.AddUnrecorded(notes.Find(k));
    else
      t.Add(r.status);
  }
  return t;
}

Tally Collect(const Sweep& sweep) {
  // The figures' columns: every figure of every case, in the order they first appear.
  std::vector<std::pair<std::string, std::string>> figures;
  CaseResult r;
  for (std::int64_t k = 1; k <= sweep.cases(); ++k) {
    if (!ReadRecord(sweep.RecordPath(k), k, r)) continue;
    for (const auto& f : r.figures)
      if (std::find(figures.begin(), figures.end(), f) == figures.end()) figures.push_back(f);
  }

  const fs::path path = sweep.dir() / kTableFile;
  std::ostringstream out;  // a row at a time, then into the file
  std::unique_ptr<AtomicFile> file;
  try {
    file = std::make_unique<AtomicFile>(path);
  } catch (const AtomicFileError& e) {
    throw SweepError(e.what());
  }
  auto endRow = [&] {
    out << "\r\n";
    file->Write(out.str());
    out.str("");
  };
  auto field = [&](const std::string& text, bool first = false) {
    if (!first) out << ',';
    WriteCsvField(out, text);
  };
  field("case", true);
  for (const Parameter& p : sweep.columns()) field(p.header);
  for (const SettingAxis& s : sweep.settings()) field(s.name);
  field("status");
  field("message");
  for (const auto& [name, unit] : figures) field(Header(name, unit));
  endRow();

  Tally t;
  const TaskNotes notes = TaskNotes::Load(sweep);
  std::vector<double> values, settings;
  std::vector<int> at;  // the column of each of a record's figures
  const std::int64_t rows = SettingRows(sweep);
  for (std::int64_t k = 1; k <= sweep.cases(); ++k) {
    const bool recorded = ReadRecord(sweep.RecordPath(k), k, r);
    if (!recorded) {
      r = CaseResult{};
      CaseValues(sweep, k, values);
      for (std::size_t i = 0; i < values.size(); ++i)
        r.values.push_back(FormatCellValue(values[i], sweep.columns()[i].kind));
      const std::string* note = notes.Find(k);
      if (note) {
        r.status = Status::kFailed;
        r.message = *note;
      }
      t.AddUnrecorded(note);
    } else {
      t.Add(r.status);
    }
    at.clear();
    for (const auto& f : r.figures)
      at.push_back(static_cast<int>(std::find(figures.begin(), figures.end(), f) - figures.begin()));
    for (std::int64_t row = 0; row < rows; ++row) {
      field(std::to_string(k), true);
      for (const std::string& v : r.values) field(v);
      SettingValues(sweep, row, settings);
      for (double s : settings) field(FormatCellValue(s, CellKind::kReal));
      field(recorded || !r.message.empty() ? StatusName(r.status) : "pending");
      field(r.message);
      std::vector<const std::string*> cells(figures.size(), nullptr);
      if (static_cast<std::size_t>(row) < r.rows.size())
        for (std::size_t i = 0; i < at.size() && i < r.rows[row].size(); ++i) cells[at[i]] = &r.rows[row][i];
      for (const std::string* c : cells) field(c ? *c : std::string());
      endRow();
    }
  }
  try {
    file->Commit();
  } catch (const AtomicFileError& e) {
    throw SweepError(e.what());
  }
  return t;
}

std::string TableLine(const Sweep& sweep, const Tally& t) {
  return "table: " + (sweep.dir() / kTableFile).string() + " (" + std::to_string(t.ok) + " ok, " +
         std::to_string(t.refused) + " refused, " + std::to_string(t.failed) + " failed, " +
         std::to_string(t.pending) + " pending)";
}

}  // namespace quenzary::sweep
