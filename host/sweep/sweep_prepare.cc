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
#include "quenzary/sheet_edit.h"
#include "sweep.h"
#include "sweep_cases.h"
#include "sweep_error.h"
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
      throw SweepError(option + ": " + e.what());
    }
    if (!keys_.insert(p.key).second) throw SweepError(option + ": " + p.key + " is varied twice");
    return p;
  }

 private:
  const ModeDescriptor& mode_;
  std::set<std::string> keys_;
};

void CheckWhole(const Parameter& p, double value, const std::string& where) {
  if (p.kind != CellKind::kInt) return;
  try {
    FormatCellValue(value, CellKind::kInt);
  } catch (const std::invalid_argument&) {
    throw SweepError(where + ": " + p.key + " is a whole number; it cannot be " +
                     FormatCellValue(value, CellKind::kReal));
  }
}

// Checks the cases file and counts its records; the header names the
// parameters. Blank lines are skipped. Calls `each` with each record's
// offset in the file.
template <class Each>
std::int64_t ReadCasesFile(const fs::path& file, Varied& varied, std::vector<Parameter>& columns, Each each) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SweepError("--cases " + file.string() + ": cannot open it");
  const std::string where = "--cases " + file.string();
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
        throw SweepError(where + ": " + e.what());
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

Definition Define(const SweepRequest& request) {
  const ModuleDescriptor* module = FindModule(request.module);
  if (!module) throw SweepError("no module '" + request.module + "'");
  const ModeDescriptor& mode = ModeOf(*module, request.mode);
  Definition d;
  d.module = module->name;
  d.mode = mode.mode;

  // The base sheets, whole, and what the module's checks say of them.
  const std::size_t reads = mode.sheet2 ? 2 : 1;
  if (request.sheets.size() != reads)
    throw SweepError(module->name + (mode.sheet2 ? " in this mode reads two sheets" : " reads one sheet") + "; " +
                     std::to_string(request.sheets.size()) + " given");
  const SheetTable* tables[2] = {mode.sheet, mode.sheet2};
  std::vector<std::string> sheets;
  for (std::size_t s = 0; s < reads; ++s) {
    sheets.push_back(ReadSheetBytes(request.sheets[s]));
    d.sheets.push_back({tables[s]->file(), Hex(Fingerprint(sheets.back()))});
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
      throw SweepError("--set " + given + ": " + e.what());
    }
    for (std::int64_t k = 0; k < values.size() && p.kind == CellKind::kInt; ++k)
      CheckWhole(p, values.at(k), "--set " + given);
    d.sets.push_back({p.key, values.text()});
    factors.push_back(values.size());
  }

  if (!request.casesFile.empty()) {
    std::vector<Parameter> columns;
    d.hasCases = true;
    d.casesRows = ReadCasesFile(request.casesFile, varied, columns, [](std::streamoff) {});
    for (const Parameter& p : columns) d.casesKeys.push_back(p.key);
    std::ifstream in(request.casesFile, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    d.casesFingerprint = Hex(Fingerprint(bytes.str()));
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
      throw SweepError("--vary " + given + ": " + e.what());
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
          throw SweepError("--" + name + " " + text + ": " + e.what());
        }
      }

  d.keep = request.keep;
  d.cases = CountCases(factors);
  if (d.cases > kCaseLimit && !request.yes)
    throw SweepError("the sweep has " + std::to_string(d.cases) + " cases, more than " + std::to_string(kCaseLimit) +
                     "; give --yes to run them all");
  return d;
}

void WriteFileAtomically(const fs::path& path, const std::string& bytes) {
  const fs::path temporary = path.string() + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw SweepError(temporary.string() + ": cannot create it: " + std::strerror(errno));
  PendingFile file{fd, temporary.string()};
  if (const int e = WritePendingFile(file, bytes.data(), bytes.size()); e != 0 || ::fsync(fd) != 0) {
    const int error = e ? e : errno;
    DiscardPendingFile(file);
    throw SweepError(path.string() + ": cannot write it: " + std::strerror(error));
  }
  if (const int e = PublishPendingFile(file, path.string()); e != 0)
    throw SweepError(path.string() + ": cannot write it: " + std::strerror(e));
}

bool Prepare(const SweepRequest& request, const fs::path& dir) {
  const Definition d = Define(request);
  std::error_code ec;
  if (IsSweepDir(dir)) {
    const Definition there = Sweep::Open(dir).definition();
    const std::string differences = there.Differences(d);
    if (!differences.empty())
      throw SweepError(dir.string() + " holds another sweep; it differs in\n" + differences +
                       "Give another directory for this sweep, or run the one in " + dir.string() + " with: quenzary sweep " +
                       dir.string());
    return false;
  }
  if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
    throw SweepError(dir.string() + " exists and holds no sweep; give a new or empty directory");

  for (const char* sub : {"base", "results", "cases"}) {
    fs::create_directories(dir / sub, ec);
    if (ec) throw SweepError((dir / sub).string() + ": cannot create it: " + ec.message());
  }
  const ModeDescriptor& mode = ModeOf(*FindModule(d.module), d.mode);
  const SheetTable* tables[2] = {mode.sheet, mode.sheet2};
  for (std::size_t s = 0; s < d.sheets.size(); ++s)
    WriteFileAtomically(dir / "base" / tables[s]->file(), ReadSheetBytes(request.sheets[s]));
  if (d.hasCases) {
    // The file as given, and the offset of each record (8 bytes, little-endian).
    std::ifstream in(request.casesFile, std::ios::binary);
    std::ostringstream copy;
    copy << in.rdbuf();
    WriteFileAtomically(dir / kCasesCopy, copy.str());
    std::string index;
    Varied varied(mode);
    std::vector<Parameter> columns;
    ReadCasesFile(dir / kCasesCopy, varied, columns, [&](std::streamoff offset) {
      for (int i = 0; i < 8; ++i) index += static_cast<char>(static_cast<std::uint64_t>(offset) >> (8 * i) & 0xff);
    });
    WriteFileAtomically(dir / kCasesIndex, index);
  }
  WriteFileAtomically(dir / kDefinitionFile, d.Text());
  return true;
}

}  // namespace quenzary::sweep
