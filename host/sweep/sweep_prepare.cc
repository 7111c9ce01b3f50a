#include "sweep_prepare.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "../csv.h"
#include "quenzary/entry.h"
#include "quenzary/module.h"
#include "quenzary/platform_io.h"
#include "quenzary/sheet.h"
#include "quenzary/sheet_edit.h"
#include "sweep.h"
#include "sweep_cases.h"
#include "sweep_error.h"
#include "sweep_files.h"
#include "sweep_parameter.h"
#include "sweep_values.h"

namespace quenzary::sweep {

namespace {

std::string ReadSheetBytes(const fs::path& path) {
  try {
    const FilePtr file = OpenRegularFile(path.string(), "the base sheet");
    std::string bytes;
    char chunk[8192];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, got);
    if (std::ferror(file.get())) throw SweepError(path.string() + ": cannot read the base sheet");
    return bytes;
  } catch (const RunError& e) {
    throw SweepError(e.what());
  }
}

// NAME=TEXT of --set and --vary.
std::pair<std::string, std::string> Split(const std::string& given, const char* option, const char* form) {
  const std::size_t eq = given.find('=');
  if (eq == std::string::npos || eq == 0)
    throw SweepError(std::string(option) + " " + given + ": give " + form);
  return {given.substr(0, eq), given.substr(eq + 1)};
}

// Refuses a parameter varied twice.
class Varied {
 public:
  explicit Varied(const ModeDescriptor& mode) : mode_(mode) {}
  Parameter Add(const std::string& name, const std::string& option) {
    Parameter p;
    try {
      p = FindParameter(mode_, name);
    } catch (const SweepError& e) {
      throw SweepError(option + ": " + e.message());
    }
    if (!keys_.insert(p.key).second) throw SweepError(option + ": " + p.key + " is varied twice");
    all_.push_back({p, option});
    return p;
  }
  // Each varied parameter with the option that varies it.
  const std::vector<std::pair<Parameter, std::string>>& all() const { return all_; }

 private:
  const ModeDescriptor& mode_;
  std::set<std::string> keys_;
  std::vector<std::pair<Parameter, std::string>> all_;
};

// Refuses a varied cell in a row of records (rectangles, surfaces, rays)
// that the sheet does not read: beyond the count its count cell gives in
// the base sheet. Varying the count too is left to each case's run.
void RefuseUnreadRows(const ModeDescriptor& mode, const std::vector<std::string>& sheets, const Varied& varied) {
  const SheetTable* tables[2] = {mode.sheet, mode.sheet2};
  for (const auto& [p, option] : varied.all()) {
    const SheetTable& table = *tables[p.sheet];
    for (const RowGroup& group : table.groups()) {
      if (p.row < group.firstRow || !group.count) continue;
      bool inGroup = false;
      for (const ParamInfo& c : group.columns) inGroup = inGroup || c.column == p.column;
      if (!inGroup) continue;
      // "M", "n + 1": the count parameter and what it adds.
      std::string name = group.count;
      int offset = 0;
      if (const std::size_t plus = name.find(" + "); plus != std::string::npos) {
        offset = std::atoi(name.c_str() + plus + 3);
        name.erase(plus);
      }
      const ParamInfo* count = table.Find(name);
      if (!count) continue;
      bool countVaried = false;
      for (const auto& [q, o] : varied.all())
        countVaried = countVaried || (q.sheet == p.sheet && q.row == count->row && q.column == count->column);
      if (countVaried) continue;
      Parameter c;
      c.sheet = p.sheet;
      c.row = count->row;
      c.column = count->column;
      c.kind = count->kind;
      const double records = ValueIn(sheets[p.sheet], table, c) + offset;
      const int k = p.row - group.firstRow;
      if (k >= records)
        throw SweepError(option + ": " + p.key + " is in record " + std::to_string(k + 1) + " of the " + group.title +
                         ", and the sheet reads " + FormatCellValue(records, CellKind::kReal) + " of them (" +
                         group.count + ", with " + name + " in cell " + CellAddress(count->row, count->column) +
                         " of the base sheet): every case would be the same. Vary " + name +
                         " too, or a cell of a record that is read");
    }
  }
}

void CheckWhole(const Parameter& p, double value, const std::string& where) {
  if (p.kind != CellKind::kInt) return;
  try {
    FormatCellValue(value, CellKind::kInt);
  } catch (const std::invalid_argument&) {
    throw SweepError(where + ": " + p.key + " is a whole number; it cannot be " +
                     FormatCellValue(value, CellKind::kReal));
  }
}

// A cases file as a spreadsheet saves it, read as the sheets are: a
// UTF-8 byte order mark ("CSV UTF-8") dropped, and lone CR line ends (an
// old Mac's) read as line ends.
std::string CasesText(std::string bytes) {
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) bytes[i] = '\n';
  return bytes;
}

// Checks the cases text and counts its records; the header names the
// parameters. Blank lines are skipped. Calls `each` with each record's
// offset in the text. `shown` names the file in messages.
template <class Each>
std::int64_t ReadCasesFile(const std::string& text, const std::string& shown, Varied& varied,
                           std::vector<Parameter>& columns, Each each) {
  std::istringstream in(text);
  const std::string where = "--cases " + shown;
  CsvReader reader(in);
  std::vector<std::string> fields;
  std::vector<double> values;
  std::int64_t records = 0;
  try {
    if (!reader.Next(fields)) throw SweepError(where + ": the file is empty; its first line names the parameters");
    for (std::string& f : fields) {
      while (!f.empty() && f.back() == ' ') f.pop_back();
      columns.push_back(varied.Add(f, where + ": line 1"));
    }
    for (;;) {
      const std::streamoff offset = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
      if (!reader.Next(fields)) break;
      if (fields.size() == 1 && fields[0].find_first_not_of(" \r") == std::string::npos) continue;
      const std::string line = where + ": line " + std::to_string(reader.line());
      if (fields.size() != columns.size())
        throw SweepError(line + ": " + std::to_string(fields.size()) + " fields; the header names " +
                         std::to_string(columns.size()) + " parameters");
      try {
        CasesRecordValues(fields, reader.line(), values);
      } catch (const SweepError& e) {
        throw SweepError(where + ": " + e.message());
      }
      for (std::size_t i = 0; i < columns.size(); ++i) CheckWhole(columns[i], values[i], line);
      each(offset);
      ++records;
    }
  } catch (const std::runtime_error& e) {
    if (dynamic_cast<const SweepError*>(&e)) throw;
    throw SweepError(where + ": " + e.what());
  }
  if (records == 0) throw SweepError(where + ": no cases below the header (an empty product)");
  return records;
}

}  // namespace

Definition Define(const SweepRequest& request, Inputs* inputs) {
  Inputs own;
  Inputs& in = inputs ? *inputs : own;
  in = Inputs{};
  const ModuleDescriptor* module = FindModule(request.module);
  if (!module) throw SweepError("no module '" + request.module + "'");
  const ModeDescriptor& mode = ModeOf(*module, request.mode);
  Definition d;
  d.module = module->name;
  d.figures = module->figureDefinitions;
  d.mode = mode.mode;

  // The base sheets, whole, and what the module's checks say of them.
  const std::size_t reads = mode.sheet2 ? 2 : 1;
  if (request.sheets.size() != reads)
    throw SweepError(module->name + (mode.sheet2 ? " in this mode reads two sheets" : " reads one sheet") + "; " +
                     std::to_string(request.sheets.size()) + " given");
  const SheetTable* tables[2] = {mode.sheet, mode.sheet2};
  for (std::size_t s = 0; s < reads; ++s) {
    in.sheets.push_back(ReadSheetBytes(request.sheets[s]));
    d.sheets.push_back({tables[s]->file(), Hex(Fingerprint(in.sheets.back()))});
  }
  try {
    CLocaleScope c;
    const RunRequest check{request.sheets[0], reads > 1 ? request.sheets[1] : fs::path(), "", mode.mode};
    RefuseOnProblems(check.sheet.string(), module->check ? module->check(check) : CheckSheets(mode, check));
  } catch (const RunError& e) {
    throw SweepError(std::string("the base sheet is refused: ") + e.what());
  }

  Varied varied(mode);
  std::vector<std::int64_t> factors;
  for (const std::string& given : request.sets) {
    const auto [name, text] = Split(given, "--set", "NAME=VALUES");
    const Parameter p = varied.Add(name, "--set " + given);
    ValueList values;
    try {
      values = ValueList::Parse(text);
    } catch (const SweepError& e) {
      throw SweepError("--set " + given + ": " + e.message());
    }
    for (std::int64_t k = 0; k < values.size() && p.kind == CellKind::kInt; ++k)
      CheckWhole(p, values.at(k), "--set " + given);
    d.sets.push_back({p.key, values.text()});
    factors.push_back(values.size());
  }

  if (!request.casesFile.empty()) {
    std::vector<Parameter> columns;
    d.hasCases = true;
    // Read once: a pipe (--cases <(generator)) gives its bytes only once.
    const std::string shown = request.casesFile.string();
    in.cases = CasesText(ReadUserFile(request.casesFile, "--cases " + shown));
    // The offset of each record (8 bytes, little-endian): what the workers seek.
    d.casesRows = ReadCasesFile(in.cases, shown, varied, columns, [&](std::streamoff offset) {
      for (int i = 0; i < 8; ++i) in.index += static_cast<char>(static_cast<std::uint64_t>(offset) >> (8 * i) & 0xff);
    });
    for (const Parameter& p : columns) d.casesKeys.push_back(p.key);
    d.casesFingerprint = Hex(Fingerprint(in.cases));
    d.indexFingerprint = Hex(Fingerprint(in.index));
    factors.push_back(d.casesRows);
  }

  if (request.random < 0) throw SweepError("--random " + std::to_string(request.random) + ": a count of draws is at least 1");
  if (request.random > 0 && request.vary.empty()) throw SweepError("--random: name what varies with --vary NAME=DIST");
  if (request.random == 0 && !request.vary.empty()) throw SweepError("--vary: give the number of draws with --random COUNT");
  d.random = request.random;
  d.seed = request.seed;
  for (const std::string& given : request.vary) {
    const auto [name, text] = Split(given, "--vary", "NAME=DIST");
    const Parameter p = varied.Add(name, "--vary " + given);
    if (p.kind == CellKind::kInt)
      throw SweepError("--vary " + given + ": " + p.key + " is a whole number; random draws are not");
    try {
      d.vary.push_back({p.key, Distribution::Parse(text).text()});
    } catch (const SweepError& e) {
      throw SweepError("--vary " + given + ": " + e.message());
    }
  }
  if (d.random > 0) factors.push_back(d.random);

  // Settings in the module's order, whatever the order given.
  for (const auto& [name, text] : request.settings) {
    const bool known = std::any_of(module->settings.begin(), module->settings.end(),
                                   [&](const FigureSetting& s) { return s.name == name; });
    if (!known) {
      std::string list;
      for (const FigureSetting& s : module->settings) list += " --" + s.name;
      throw SweepError("--" + name + ": " + module->name + " has no such setting" +
                       (list.empty() ? std::string(" (it has none)") : " (its settings:" + list + ")"));
    }
  }
  for (const FigureSetting& s : module->settings)
    for (const auto& [name, text] : request.settings)
      if (name == s.name) {
        try {
          d.settings.push_back({name, ValueList::Parse(text).text()});
        } catch (const SweepError& e) {
          throw SweepError("--" + name + " " + text + ": " + e.message());
        }
      }

  RefuseUnreadRows(mode, in.sheets, varied);
  d.keep = request.keep;
  d.cases = CountCases(factors);
  if (d.cases < 0)
    throw SweepError("the sweep has " + CountText(factors) + " cases, more than any sweep can run (at most " +
                     std::to_string(kMostCases) + ")");
  if (d.cases > kCaseLimit && !request.yes)
    throw SweepError("the sweep has " + std::to_string(d.cases) + " cases, more than " + std::to_string(kCaseLimit) +
                     "; give --yes to run them all");
  return d;
}

namespace {

// What a preparation writes in DIR; a directory holding nothing else and
// no record is what a preparation that was stopped left, and is prepared afresh.
bool IsPreparationName(const std::string& name) {
  for (const char* own : {kLockFile, kBaseDir, kResultsDir, kCasesDir, kCasesCopy, kCasesIndex})
    if (name == own) return true;
  return false;
}

bool HoldsOnlyAnUnfinishedPreparation(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsPreparationName(name)) return false;
    if (name == kResultsDir && !(fs::is_directory(it->path(), ec) && fs::is_empty(it->path(), ec))) return false;
  }
  return !ec;
}

// Removes what a preparation wrote (not the lock, which this process holds).
void RemovePreparation(const fs::path& dir) {
  std::error_code ec;
  for (const char* own : {kDefinitionFile, kBaseDir, kResultsDir, kCasesDir, kCasesCopy, kCasesIndex})
    fs::remove_all(dir / own, ec);
}

}  // namespace

bool Prepare(const SweepRequest& request, const fs::path& dir, SweepLock& lock) {
  Inputs inputs;
  const Definition d = Define(request, &inputs);
  std::error_code ec;
  // The directory, made here or given empty; its lock before anything is
  // looked at, so that two preparations cannot both find it new.
  const bool made = fs::create_directory(dir, ec);
  if (ec) throw SweepError(dir.string() + ": cannot create it: " + ec.message());
  if (!fs::is_directory(dir, ec)) throw SweepError(dir.string() + " exists and is no directory; give a new or empty directory");
  const bool hadLock = fs::exists(dir / kLockFile, ec);
  try {
    lock = SweepLock::Take(dir, SweepLock::kAlone);
  } catch (const SweepError&) {
    if (made) fs::remove_all(dir, ec);
    throw;
  }
  if (IsSweepDir(dir)) {
    const Definition there = Sweep::Open(dir).definition();
    const std::string differences = there.Differences(d);
    if (!differences.empty())
      throw SweepError(dir.string() + " holds another sweep; it differs in\n" + differences +
                       "Give another directory for this sweep, or run the one in " + dir.string() + " with: quenzary sweep " +
                       dir.string());
    return false;
  }
  if (!HoldsOnlyAnUnfinishedPreparation(dir)) {
    if (!hadLock) fs::remove(dir / kLockFile, ec);
    lock.Release();
    throw SweepError(dir.string() + " exists and holds no sweep; give a new or empty directory");
  }
  try {
    RemovePreparation(dir);
    for (const char* sub : {kBaseDir, kResultsDir, kCasesDir}) {
      fs::create_directories(dir / sub, ec);
      if (ec) throw SweepError((dir / sub).string() + ": cannot create it: " + ec.message());
    }
    const ModeDescriptor& mode = ModeOf(*FindModule(d.module), d.mode);
    const SheetTable* tables[2] = {mode.sheet, mode.sheet2};
    for (std::size_t s = 0; s < d.sheets.size(); ++s)
      WriteSweepFile(dir / kBaseDir / tables[s]->file(), inputs.sheets[s]);
    if (d.hasCases) {
      WriteSweepFile(dir / kCasesCopy, inputs.cases);
      WriteSweepFile(dir / kCasesIndex, inputs.index);
    }
    // Last: the directory is a sweep from here on.
    WriteSweepFile(dir / kDefinitionFile, d.Text());
  } catch (...) {
    // Nothing of a preparation that failed part-way stays to block the next.
    RemovePreparation(dir);
    if (made) fs::remove_all(dir, ec);
    else if (!hadLock) fs::remove(dir / kLockFile, ec);
    lock.Release();
    throw;
  }
  return true;
}

bool Prepare(const SweepRequest& request, const fs::path& dir) {
  SweepLock lock;
  return Prepare(request, dir, lock);
}

}  // namespace quenzary::sweep
