#include "sweep_collect.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "terminal_line.h"

namespace quenzary::sweep {

namespace {

std::string Header(const std::string& name, const std::string& unit) {
  return unit.empty() || unit == "-" ? name : name + " [" + unit + "]";
}

volatile sig_atomic_t stopSignal = 0;
void OnStopSignal(int signal) { stopSignal = signal; }

// The command line's writing of a table: a line on a terminal once it has
// taken a second, and Ctrl-C or SIGTERM stop it between rows.
class TableWriting {
 public:
  TableWriting(bool command, std::int64_t rows)
      : command_(command), terminal_(command && ::isatty(STDERR_FILENO)), rows_(rows),
        start_(std::chrono::steady_clock::now()) {
    if (!command_) return;
    stopSignal = 0;
    struct sigaction handler {};
    handler.sa_handler = OnStopSignal;
    sigemptyset(&handler.sa_mask);
    ::sigaction(SIGINT, &handler, &previous_[0]);
    ::sigaction(SIGTERM, &handler, &previous_[1]);
  }
  ~TableWriting() {
    if (!command_) return;
    ::sigaction(SIGINT, &previous_[0], nullptr);
    ::sigaction(SIGTERM, &previous_[1], nullptr);
    Done();
  }
  TableWriting(const TableWriting&) = delete;
  TableWriting& operator=(const TableWriting&) = delete;

  void Row(const Sweep& sweep, const fs::path& table) {
    ++done_;
    if (!command_ || (done_ & 1023) != 0) return;
    if (stopSignal != 0)
      throw SweepError(std::string("stopped by ") + (stopSignal == SIGINT ? "SIGINT" : "SIGTERM") + " while writing " +
                       table.string() + " (" + std::to_string(done_) + " of " + std::to_string(rows_) +
                       " rows); it is as it was. To write it:\n  quenzary sweep " + sweep.dir().string() +
                       " --collect");
    if (!terminal_ || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1) || !line_.Due()) return;
    line_.Draw("sweep: writing " + table.filename().string() + ": " + std::to_string(done_) + " of " +
               std::to_string(rows_) + " rows");
  }
  // Takes the line away.
  void Done() { line_.Clear(); }

 private:
  bool command_, terminal_;
  TerminalLine line_{0.25};
  std::int64_t rows_, done_ = 0;
  std::chrono::steady_clock::time_point start_;
  struct sigaction previous_[2] {};
};

}  // namespace

Tally CountRecords(const Sweep& sweep) {
  Tally t;
  CaseResult r;
  std::vector<std::int64_t> recorded;
  for (const std::int64_t k : sweep.ListedRecords(1, sweep.cases()))
    if (ReadRecord(sweep.RecordPath(k), k, r)) {
      t.Add(r.status);
      recorded.push_back(k);
    }
  // The cases without a record: failed where a Slurm task left a note on
  // them, pending otherwise.
  const std::int64_t noted = TaskNotes::Load(sweep).CountNoted(recorded, sweep.cases());
  t.failed += noted;
  t.unrun += noted;
  t.pending = sweep.cases() - static_cast<std::int64_t>(recorded.size()) - noted;
  return t;
}

Tally Collect(const Sweep& sweep, bool command) {
  TableWriting writing(command, sweep.cases() * SettingRows(sweep));
  // The valid records, and the figures' columns: every figure of every
  // case, in the order they first appear.
  std::vector<std::int64_t> recorded;
  std::vector<std::pair<std::string, std::string>> figures;
  CaseResult r;
  for (const std::int64_t k : sweep.ListedRecords(1, sweep.cases())) {
    if (!ReadRecord(sweep.RecordPath(k), k, r)) continue;
    recorded.push_back(k);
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
  auto nextRecorded = recorded.begin();
  for (std::int64_t k = 1; k <= sweep.cases(); ++k) {
    // Only the cases listed with a valid record are read again.
    const bool isRecorded = nextRecorded != recorded.end() && *nextRecorded == k &&
                            ReadRecord(sweep.RecordPath(k), k, r);
    if (nextRecorded != recorded.end() && *nextRecorded == k) ++nextRecorded;
    if (!isRecorded) {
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
      field(isRecorded || !r.message.empty() ? StatusName(r.status) : "pending");
      field(r.message);
      std::vector<const std::string*> cells(figures.size(), nullptr);
      if (static_cast<std::size_t>(row) < r.rows.size())
        for (std::size_t i = 0; i < at.size() && i < r.rows[row].size(); ++i) cells[at[i]] = &r.rows[row][i];
      for (const std::string* c : cells) field(c ? *c : std::string());
      endRow();
      writing.Row(sweep, path);
    }
  }
  writing.Done();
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
