// The C++ side of `import quenzary`: the registry's modules and parameter
// tables, one run of a module in a directory of the caller's choosing, the
// result sheets read back into NumPy arrays, and sweeps through the sweep
// command. The Python package (quenzary/__init__.py) builds the public API
// on these; nothing here is meant to be called directly.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "quenzary/display_text.h"
#include "quenzary/entry.h"
#include "quenzary/module.h"
#include "quenzary/platform_io.h"
#include "quenzary/result_reader.h"
#include "quenzary/sheet_edit.h"
#include "quenzary/sjis.h"
#include "sweep/sweep_command.h"
#include "sweep/sweep_error.h"
#include "sweep/sweep_parameter.h"
#include "commands/window.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace quenzary::python {
namespace {

const ModuleDescriptor& ModuleNamed(const std::string& name) {
  if (const ModuleDescriptor* m = FindModule(name)) return *m;
  std::string list;
  for (const ModuleDescriptor& m : Modules()) list += (list.empty() ? "" : ", ") + m.name;
  throw py::key_error("no module '" + name + "'; the modules are: " + list);
}

const ModeDescriptor& ModeOf(const ModuleDescriptor& m, int mode) {
  for (const ModeDescriptor& d : m.modes)
    if (d.mode == mode) return d;
  std::string list;
  for (const ModeDescriptor& d : m.modes) list += (list.empty() ? "" : ", ") + std::to_string(d.mode);
  throw py::value_error(m.name + " has no mode " + std::to_string(mode) + "; its modes are: " + list);
}

const char* KindName(CellKind kind) {
  switch (kind) {
    case CellKind::kInt: return "int";
    case CellKind::kReal: return "real";
    case CellKind::kText: return "text";
  }
  return "real";
}

py::dict ParamDict(const ParamInfo& p, int rowOffset, const std::string& name, const std::string& example) {
  py::dict d;
  d["name"] = name;
  d["meaning"] = p.meaning;
  d["unit"] = p.unit;
  d["cell"] = CellAddress(p.row + rowOffset, p.column);
  d["row"] = p.row + rowOffset;
  d["column"] = p.column;
  d["kind"] = KindName(p.kind);
  d["example"] = example;
  return d;
}

// The parameters of a sheet, the rows of its groups included (as many as
// the group's example records), in the order a template lists them.
py::dict TableOf(const SheetTable& table) {
  py::list params;
  for (const ParamInfo& p : table.params()) params.append(ParamDict(p, 0, p.name, p.example));
  py::list groups;
  for (const RowGroup& g : table.groups()) {
    py::list rows;
    for (std::size_t k = 0; k < g.examples.size(); ++k) {
      py::list cells;
      for (std::size_t c = 0; c < g.columns.size(); ++c) {
        const std::string example = c + 1 < g.examples[k].size() ? g.examples[k][c + 1] : "";
        cells.append(ParamDict(g.columns[c], g.firstRow + static_cast<int>(k),
                               g.label ? g.label(g.columns[c].name, static_cast<int>(k)) : g.columns[c].name,
                               example));
      }
      rows.append(cells);
    }
    py::dict d;
    d["title"] = g.title;
    d["first_row"] = g.firstRow;
    d["count"] = g.count ? g.count : "";
    d["rows"] = rows;
    groups.append(d);
  }
  py::dict d;
  d["file"] = table.file();
  d["title"] = table.title();
  d["params"] = params;
  d["groups"] = groups;
  return d;
}

py::list ModuleList() {
  py::list out;
  for (const ModuleDescriptor& m : Modules()) {
    py::list modes;
    for (const ModeDescriptor& d : m.modes) {
      py::dict mode;
      mode["mode"] = d.mode;
      mode["description"] = d.description;
      mode["example"] = d.example;
      mode["example2"] = d.example2;
      mode["file"] = d.sheet ? d.sheet->file() : std::string(kParameterSheet);
      mode["file2"] = d.sheet2 ? d.sheet2->file() : std::string(d.example2.empty() ? "" : kSecondSheet);
      modes.append(mode);
    }
    py::list settings;
    for (const FigureSetting& s : m.settings) settings.append(py::make_tuple(s.name, s.value, s.help));
    py::list figures;
    for (const FigureInfo& f : m.figureInfo) figures.append(py::make_tuple(f.name, f.unit, f.definition));
    py::dict d;
    d["name"] = m.name;
    d["description"] = m.description;
    d["modes"] = modes;
    d["outputs"] = m.outputs;
    d["settings"] = settings;
    d["figures"] = figures;
    out.append(d);
  }
  return out;
}

py::dict TableOfMode(const std::string& module, int mode, bool second) {
  const ModeDescriptor& d = ModeOf(ModuleNamed(module), mode);
  const SheetTable* table = second ? d.sheet2 : d.sheet;
  if (!table) throw py::value_error(module + " mode " + std::to_string(mode) + " has no " +
                                    (second ? "second sheet" : "parameter table"));
  return TableOf(*table);
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write the sheet");
}

// A parameter's value as its cell will hold it.
struct CellValue {
  int sheet, row, column;
  std::string text;
};

// The (parameter, value) pairs of a run resolved against the mode's sheets,
// as a sweep names its parameters: by name or by cell.
std::vector<CellValue> Resolve(const ModeDescriptor& d, std::size_t sheets,
                               const std::vector<std::pair<std::string, py::object>>& params) {
  std::vector<CellValue> cells;
  for (const auto& [name, value] : params) {
    sweep::Parameter p;
    try {
      p = sweep::FindParameter(d, name);
    } catch (const sweep::SweepError& e) {
      throw py::key_error(e.what());
    }
    if (static_cast<std::size_t>(p.sheet) >= sheets) throw py::value_error(name + ": the run has no second sheet");
    std::string text;
    if (py::isinstance<py::str>(value)) {
      text = value.cast<std::string>();
      if (text.find_first_of("\t\r\n") != std::string::npos)
        throw py::value_error(name + ": a value holds no tab or line end");
    } else {
      double number;
      try {
        number = value.cast<double>();
      } catch (const py::cast_error&) {
        throw py::type_error(name + " (" + CellAddress(p.row, p.column) + "): a value is a number or a text, not " +
                             py::str(py::type::of(value).attr("__name__")).cast<std::string>());
      }
      try {
        text = FormatCellValue(number, p.kind);
      } catch (const std::invalid_argument& e) {
        throw py::value_error(name + " (" + CellAddress(p.row, p.column) + "): " + e.what());
      }
    }
    for (std::size_t k = 0; k < cells.size(); ++k)
      if (cells[k].sheet == p.sheet && cells[k].row == p.row && cells[k].column == p.column)
        throw py::value_error(params[k].first + " and " + name + " name the same cell (" +
                              CellAddress(p.row, p.column) + "); give it once");
    cells.push_back({p.sheet, p.row, p.column, text});
  }
  return cells;
}

// Writes the run's sheets into `dir` under the names the module reads: the
// base sheets with the cells set, every other byte as it was. Returns the
// paths.
std::vector<std::string> WriteSheets(const ModeDescriptor& d, const std::vector<std::string>& bases,
                                     const std::vector<CellValue>& cells, const fs::path& dir) {
  std::vector<std::string> sheets;
  for (const std::string& base : bases) {
    std::ifstream in(base, std::ios::binary);
    if (!in) throw RunError(base, std::string("cannot open the sheet: ") + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    sheets.push_back(text.str());
  }
  for (const CellValue& c : cells) SetCell(sheets[c.sheet], c.row, c.column, c.text);
  const SheetTable* tables[2] = {d.sheet, d.sheet2};
  const char* names[2] = {kParameterSheet, kSecondSheet};
  std::vector<std::string> paths;
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    const fs::path path = dir / (tables[s] ? tables[s]->file() : std::string(names[s]));
    WriteWhole(path, sheets[s]);
    paths.push_back(path.string());
  }
  return paths;
}

// A module's runs take turns within this process: a module keeps its state
// in one object per run, but nothing promises that two runs of the same
// module in one process may overlap.
//
// A fork copies the locks as they are. A child forked while another thread
// ran a module would wait forever for that module's lock (and the module's
// state is half a run's): in the child such a module refuses to run, with
// the reason; every other module runs as before. The table of locks itself
// is held across the fork, so that the child finds it whole.
struct ModuleLocks {
  std::mutex guard;
  std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::map<std::string, bool> forkedMidRun;  // in a forked child: was running in another thread
};

ModuleLocks*& Locks() {
  static ModuleLocks* locks = [] {
    ::pthread_atfork([] { Locks()->guard.lock(); }, [] { Locks()->guard.unlock(); },
                     [] {
                       // The forking thread holds the guard; the other
                       // threads are gone, and a lock they held stays held.
                       ModuleLocks* old = Locks();
                       auto* fresh = new ModuleLocks;  // the old locks are left as they are
                       fresh->forkedMidRun = old->forkedMidRun;
                       for (auto& [name, lock] : old->locks) {
                         fresh->locks[name] = std::make_unique<std::mutex>();
                         if (lock->try_lock()) lock->unlock();
                         else fresh->forkedMidRun[name] = true;
                       }
                       Locks() = fresh;
                     });
    return new ModuleLocks;
  }();
  return locks;
}

std::mutex& ModuleLock(const std::string& name) {
  ModuleLocks* l = Locks();
  std::lock_guard<std::mutex> g(l->guard);
  if (l->forkedMidRun.count(name))
    throw std::runtime_error(name + " was running in another thread when this process was forked, so its state "
                                    "here is half a run's and it cannot run in this process; run it in the parent, "
                                    "or start the child with the \"spawn\" or \"forkserver\" method");
  auto& lock = l->locks[name];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

// The parameter standing in a cell, for a refusal that names only the cell.
std::string ParameterAt(const ModeDescriptor& d, const std::string& file, int row, int column) {
  const SheetTable* tables[2] = {d.sheet, d.sheet2};
  for (const SheetTable* t : tables) {
    if (!t || row < 0) continue;
    if (!file.empty() && fs::path(file).filename() != t->file() && t == d.sheet2) continue;
    for (const ParamInfo& p : t->params())
      if (p.row == row && p.column == column) return p.name;
    for (const RowGroup& g : t->groups())
      for (const ParamInfo& p : g.columns)
        if (p.column == column && row >= g.firstRow + p.row) {
          const int k = row - g.firstRow - p.row;
          return g.label ? g.label(p.name, k) : p.name;
        }
  }
  return "";
}

py::dict ProblemDict(const std::string& file, const SheetProblem& p) {
  py::dict d;
  d["file"] = file;
  d["cell"] = p.row >= 0 ? CellAddress(p.row, p.column) : std::string();
  d["parameter"] = p.parameter;
  d["message"] = p.message;
  d["line"] = ProblemLine(file, p);
  return d;
}

struct RunOutcome {
  std::vector<SheetProblem> warnings;
  bool refused = false;
  std::string file, problem, what, parameter;
  int row = -1, column = -1;
  std::vector<KeyFigure> figures;
  std::vector<int> sheets;  // the result sheets, open for reading
  RunOutcome() = default;
  RunOutcome(RunOutcome&& o) noexcept = default;
  RunOutcome& operator=(RunOutcome&& o) noexcept {
    Close();
    warnings = std::move(o.warnings), refused = o.refused, file = std::move(o.file), problem = std::move(o.problem);
    what = std::move(o.what), parameter = std::move(o.parameter), row = o.row, column = o.column;
    figures = std::move(o.figures), sheets = std::move(o.sheets);
    o.sheets.clear();
    return *this;
  }
  ~RunOutcome() { Close(); }
  void Close() {
    for (int fd : sheets) ::close(fd);
    sheets.clear();
  }
};

// The whole of an open file as a Python bytes object, read straight into
// it. A later run of the module puts new sheets in place under the same
// names (a new file renamed over the old one), so what was opened under
// the module's lock stays this run's.
py::bytes ReadOpen(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::runtime_error(name + ": cannot read the result sheet back");
  py::bytes out(nullptr, static_cast<std::size_t>(st.st_size));
  char* data = PyBytes_AS_STRING(out.ptr());
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(st.st_size)) {
    const ssize_t n = ::pread(fd, data + done, static_cast<std::size_t>(st.st_size) - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(name + ": cannot read the result sheet back");
    done += static_cast<std::size_t>(n);
  }
  return out;
}

// One run of the module, what `quenzary run` does without printing: the
// sheets written with the parameters set (into `workDir`, when there are
// any), their warnings, the run with its result sheets into `outDir`, the
// key figures, and the result sheets read back. All of it under the
// module's lock, so that the module's directory of this process can serve
// every run of it.
RunOutcome RunOnce(const ModuleDescriptor& m, const ModeDescriptor& d, const std::vector<std::string>& bases,
                   const std::vector<CellValue>& cells, const fs::path& workDir, const fs::path& outDir,
                   const FigureSettings& settings) {
  RunOutcome o;
  std::lock_guard<std::mutex> lock(ModuleLock(m.name));
  CLocaleScope c;
  std::vector<std::string> sheets = bases;
  RunRequest request{bases[0], bases.size() > 1 ? fs::path(bases[1]) : fs::path(), outDir, d.mode};
  try {
    if (!cells.empty()) {
      sheets = WriteSheets(d, bases, cells, workDir);
      request.sheet = sheets[0];
      if (sheets.size() > 1) request.sheet2 = sheets[1];
    }
    try {
      const std::vector<SheetProblem> problems = m.check ? m.check(request) : CheckSheets(d, request);
      for (const SheetProblem& p : problems)
        if (!p.refuses) o.warnings.push_back(p);
    } catch (const RunError&) {
      // The run itself refuses what cannot be read.
    }
    const int status = m.run(request);
    if (status != 0) throw std::runtime_error("the module's run ended with status " + std::to_string(status));
  } catch (const RunError& e) {
    for (const std::string& name : m.outputs) RemoveFile((outDir / name).string());
    o.refused = true;
    // A refusal names the sheet the caller gave, not the copy with the parameters set.
    o.file = e.file();
    std::string what = e.what();
    for (std::size_t s = 0; s < sheets.size(); ++s)
      if (e.file() == sheets[s] && sheets[s] != bases[s]) {
        o.file = bases[s];
        what.replace(0, sheets[s].size(), bases[s]);
      }
    o.row = e.row();
    o.column = e.column();
    o.problem = e.problem();
    o.what = what;
    o.parameter = ParameterAt(d, e.file(), e.row(), e.column());
    return o;
  } catch (...) {
    for (const std::string& name : m.outputs) RemoveFile((outDir / name).string());
    throw;
  }
  if (m.figures) o.figures = m.figures(outDir, d.mode, SettingsOf(m, settings));
  for (const std::string& name : m.outputs) {
    const int fd = ::open((outDir / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error((outDir / name).string() + ": the result sheet cannot be read back");
    o.sheets.push_back(fd);
  }
  return o;
}

py::dict Run(const std::string& module, int mode, const std::vector<std::string>& bases,
             const std::vector<std::pair<std::string, py::object>>& params, const std::string& workDir,
             const std::string& outDir, const FigureSettings& settings) {
  const ModuleDescriptor& m = ModuleNamed(module);
  const ModeDescriptor& d = ModeOf(m, mode);
  for (const auto& [name, value] : settings) {
    bool known = false;
    for (const FigureSetting& s : m.settings) known = known || s.name == name;
    if (!known) throw py::key_error(module + " has no setting '" + name + "'");
  }
  if (bases.empty()) throw py::value_error("no parameter sheet");
  const std::vector<CellValue> cells = Resolve(d, bases.size(), params);
  RunOutcome o;
  {
    py::gil_scoped_release release;
    o = RunOnce(m, d, bases, cells, workDir, outDir, settings);
  }
  py::dict r;
  py::list warnings;
  for (const SheetProblem& p : o.warnings) warnings.append(ProblemDict(bases[0], p));
  r["warnings"] = warnings;
  if (o.refused) {
    py::dict refusal;
    refusal["file"] = o.file;
    refusal["cell"] = o.row >= 0 ? CellAddress(o.row, o.column) : std::string();
    refusal["parameter"] = o.parameter;
    refusal["message"] = o.problem;
    refusal["line"] = o.what;
    r["refused"] = refusal;
    return r;
  }
  py::list figures;
  for (const KeyFigure& f : o.figures) figures.append(py::make_tuple(f.name, f.unit, f.value));
  r["figures"] = figures;
  py::dict sheets;
  for (std::size_t i = 0; i < m.outputs.size(); ++i) sheets[py::str(m.outputs[i])] = ReadOpen(o.sheets[i], m.outputs[i]);
  r["sheets"] = sheets;
  return r;
}

// --- Result sheets as arrays -------------------------------------------

// A field as a number, as C's strtod reads it in the C locale (the same
// correctly rounded double; "inf", "-nan" and "1.2E+003" included, padding
// spaces around it); false for an empty field or one holding anything else.
bool Number(std::string_view field, double& value) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  if (ec == std::errc::result_out_of_range) {  // strtod gives ±HUGE_VAL or the denormal/0
    std::string text(field);
    value = std::strtod(text.c_str(), nullptr);
    return ptr == end;
  }
  return ec == std::errc() && ptr == end;
}

// One block of a sheet: the text lines above it, then its rows of numbers,
// row after row in one buffer (short rows padded with not-a-number to the
// widest). `image` marks an image: its first line held the x positions
// after an empty corner cell.
struct Block {
  std::vector<std::string> titles;
  std::vector<double> axis;
  bool image = false;
  std::size_t columns = 0, rows = 0;
  std::unique_ptr<std::vector<double>> data = std::make_unique<std::vector<double>>();

  void Add(const std::vector<double>& numbers) {
    if (numbers.size() > columns && rows > 0) {  // a wider row: lay the earlier ones out again
      auto wider = std::make_unique<std::vector<double>>(rows * numbers.size(), NAN);
      for (std::size_t r = 0; r < rows; ++r)
        std::copy_n(data->begin() + static_cast<std::ptrdiff_t>(r * columns), columns,
                    wider->begin() + static_cast<std::ptrdiff_t>(r * numbers.size()));
      data = std::move(wider);
    }
    columns = std::max(columns, numbers.size());
    data->insert(data->end(), numbers.begin(), numbers.end());
    data->resize((rows + 1) * columns, NAN);
    ++rows;
  }
};

// The blocks of a result sheet's bytes: lines end in CR LF (or LF), fields
// are separated by tabs, text is Shift-JIS.
std::vector<Block> ParseSheet(std::string_view bytes) {
  CLocaleScope c;
  std::vector<Block> blocks(1);
  std::vector<double> numbers;
  while (!bytes.empty()) {
    std::size_t eol = bytes.find('\n');
    std::string_view line = bytes.substr(0, eol);
    bytes.remove_prefix(eol == std::string_view::npos ? bytes.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields = SplitTabs(line);
    if (fields.size() > 1 && fields.back().empty()) fields.pop_back();  // a tab ending the line
    numbers.clear();
    bool numeric = !fields.empty(), any = false;
    const bool corner = fields.size() > 1 && fields[0].empty();
    for (std::size_t i = 0; i < fields.size() && numeric; ++i) {
      double v = NAN;
      if (Number(fields[i], v)) {
        any = true;
      } else if (!fields[i].empty()) {
        numeric = false;
      }
      numbers.push_back(v);
    }
    if (!(numeric && any)) {
      if (blocks.back().rows > 0 || blocks.back().image) blocks.emplace_back();
      blocks.back().titles.push_back(SjisToUtf8(line));
      continue;
    }
    Block& b = blocks.back();
    if (corner && b.rows == 0 && !b.image) {
      b.image = true;
      b.axis.assign(numbers.begin() + 1, numbers.end());
      continue;
    }
    b.Add(numbers);
  }
  // Empty lines at the end of the sheet make no block.
  while (blocks.size() > 1 && blocks.back().rows == 0 && !blocks.back().image &&
         std::all_of(blocks.back().titles.begin(), blocks.back().titles.end(),
                     [](const std::string& t) { return t.empty(); }))
    blocks.pop_back();
  return blocks;
}

// The sheet's numbers as a 2-D array that owns the parsed buffer: the text
// is turned into numbers once, and the array takes that buffer as it is.
py::array_t<double> Matrix(Block& b) {
  auto* data = b.data.release();
  py::capsule owner(data, [](void* p) { delete static_cast<std::vector<double>*>(p); });
  return py::array_t<double>({b.rows, b.columns}, {b.columns * sizeof(double), sizeof(double)}, data->data(),
                             owner);
}

py::list ReadSheet(const py::bytes& sheet) {
  const std::string_view bytes = sheet;  // the caller's bytes object holds them while the GIL is released
  std::vector<Block> blocks;
  {
    py::gil_scoped_release release;
    blocks = ParseSheet(bytes);
  }
  py::list out;
  for (Block& b : blocks) {
    py::dict d;
    d["titles"] = b.titles;
    d["image"] = b.image;
    d["axis"] = py::array_t<double>(b.axis.size(), b.axis.data());
    d["data"] = Matrix(b);
    out.append(d);
  }
  return out;
}

// The key figures of the result sheets in `dir`, as `quenzary run` computes
// them after its run.
py::list FiguresOf(const std::string& module, int mode, const std::string& dir, const FigureSettings& settings) {
  const ModuleDescriptor& m = ModuleNamed(module);
  const ModeDescriptor& d = ModeOf(m, mode);
  std::vector<KeyFigure> figures;
  if (m.figures) {
    py::gil_scoped_release release;
    CLocaleScope c;
    figures = m.figures(dir, d.mode, SettingsOf(m, settings));
  }
  py::list out;
  for (const KeyFigure& f : figures) out.append(py::make_tuple(f.name, f.unit, f.value));
  return out;
}

// The module's own run alone, timed: the reference of the package's
// overhead (python/bench/run_overhead.py). With `report`, also what
// `quenzary run` computes around it: the warnings of the sheets and the
// key figures. Returns the seconds of `repeat` runs.
py::tuple TimeBareRun(const std::string& module, int mode, const std::string& sheet, const std::string& sheet2,
                      const std::string& outDir, int repeat, bool report) {
  const ModuleDescriptor& m = ModuleNamed(module);
  const ModeDescriptor& d = ModeOf(m, mode);
  const RunRequest request{sheet, sheet2, outDir, d.mode};
  const FigureSettings settings = SettingsOf(m);
  double wall = 0, cpu = 0;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(ModuleLock(m.name));
    CLocaleScope c;
    timespec cpu0{}, cpu1{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) {
      if (report) (m.check ? m.check(request) : CheckSheets(d, request));
      m.run(request);
      if (report && m.figures) m.figures(outDir, d.mode, settings);
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    cpu = static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) + 1e-9 * static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec);
  }
  return py::make_tuple(wall, cpu);
}

// --- Sweeps --------------------------------------------------------------

// `quenzary sweep ARGS...` or `quenzary window ARGS...` (`command`) in a
// child process of this one, its output into `log`: the sweep forks its
// workers and changes directories and signal dispositions, none of which
// may touch the Python process. Returns the exit status (128 + the signal
// when a signal ended it).
int RunCommand(const std::string& command, const std::vector<std::string>& args, const std::string& log) {
  std::fflush(nullptr);
  py::gil_scoped_release release;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot start the " + command + ": " + std::strerror(errno));
  if (pid == 0) {
    // The signal dispositions of the command line, not of the Python process.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    int status = 2;
    try {
      CLI::App app("quenzary");
      sweep::SweepOptions sweepOptions;
      window::WindowOptions windowOptions;
      CLI::App* parsed = command == "window" ? window::AddWindowCommand(app, windowOptions)
                                             : sweep::AddSweepCommand(app, sweepOptions);
      std::vector<std::string> argv = args;
      std::reverse(argv.begin(), argv.end());
      argv.push_back(command);
      app.parse(argv);
      if (!parsed->parsed())
        status = 2;
      else
        status = command == "window" ? window::CommandWindow(windowOptions) : sweep::CommandSweep(sweepOptions);
    } catch (const CLI::ParseError& e) {
      std::cerr << "quenzary " << command << ": " << e.what() << "\n";
      status = 2;
    } catch (const std::exception& e) {
      std::cerr << "quenzary " << command << ": " << e.what() << "\n";
      status = 1;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waiting for the " + command + ": " + std::strerror(errno));
    // Ctrl-C (a notebook's interrupt reaches this process alone): the
    // sweep stops as on the command line, keeping what it has recorded,
    // and the caller gets KeyboardInterrupt.
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
      py::error_already_set interrupted;
      ::kill(pid, SIGINT);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      throw interrupted;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace
}  // namespace quenzary::python

PYBIND11_MODULE(_quenzary, m) {
  using namespace quenzary::python;
  m.doc() = "The C++ side of the quenzary package; use the package's functions.";
  m.def("modules", &ModuleList, "Every module with its modes, outputs, settings and key figures.");
  m.def("table", &TableOfMode, py::arg("module"), py::arg("mode"), py::arg("second") = false,
        "The parameter table of a mode's sheet.");
  m.def("run", &Run, py::arg("module"), py::arg("mode"), py::arg("bases"), py::arg("params"), py::arg("work_dir"),
        py::arg("out_dir"), py::arg("settings"), "Runs the module once; returns its key figures and warnings, or its refusal.");
  m.def("read_sheet", &ReadSheet, py::arg("bytes"), "A result sheet's blocks: title lines and numbers.");
  m.def("figures", &FiguresOf, py::arg("module"), py::arg("mode"), py::arg("dir"), py::arg("settings"),
        "The key figures of the result sheets in dir.");
  m.def("time_bare_run", &TimeBareRun, py::arg("module"), py::arg("mode"), py::arg("sheet"), py::arg("sheet2"),
        py::arg("out_dir"), py::arg("repeat"), py::arg("report") = false,
        "Seconds of `repeat` runs of the module alone (with `report`, its warnings and key figures too).");
  m.def(
      "sweep",
      [](const std::vector<std::string>& args, const std::string& log) { return RunCommand("sweep", args, log); },
      py::arg("args"), py::arg("log"), "Runs `quenzary sweep ARGS...` in a child process; returns its exit status.");
  m.def(
      "window",
      [](const std::vector<std::string>& args, const std::string& log) { return RunCommand("window", args, log); },
      py::arg("args"), py::arg("log"), "Runs `quenzary window ARGS...` in a child process; returns its exit status.");
}
