#include "runs.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <tuple>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "gnuplot_panels.h"
#include "result_json.h"

namespace quenzary::serve {

namespace {

constexpr const char* kRecordFile = "run.json";
constexpr const char* kOutDir = "out";
// Where the child writes how far its run has got (`quenzary run --progress-file`).
constexpr const char* kProgressFile = "progress.txt";
// Runs waiting for their module beyond this many are refused: a script
// that posts in a loop must not pile up threads.
constexpr int kMaxWaiting = 32;

std::string Now() { return Stamp(std::time(nullptr)); }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The last line the child wrote on standard error: its refusal or failure.
std::string LastLine(const std::string& text) {
  std::string last, line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) last = line;
  }
  return last;
}

// The refusal of a run: the line the module wrote, with the cell it names
// after the file ("IN_FM.txt: C14: ..."), else the cell and parameter of
// the first problem by which `check` refuses the sheets.
json Refusal(const ModuleDescriptor& m, const ModeDescriptor& mode, const fs::path& dir, const std::string& line) {
  json r = {{"line", line}, {"message", line}, {"cell", nullptr}, {"parameter", nullptr}};
  const std::size_t colon = line.find(": ");
  if (colon != std::string::npos) {
    r["message"] = line.substr(colon + 2);
    const std::size_t next = line.find(": ", colon + 2);
    int row = 0, column = 0;
    if (next != std::string::npos && ParseCellAddress(line.substr(colon + 2, next - colon - 2), row, column)) {
      r["cell"] = CellAddress(row, column);
      r["message"] = line.substr(next + 2);
    }
  }
  RunRequest request{dir / SheetFileName(mode, false), {}, {}, mode.mode};
  if (!mode.example2.empty()) request.sheet2 = dir / SheetFileName(mode, true);
  try {
    for (const SheetProblem& p : ProblemsOf(m, mode, request)) {
      if (!p.refuses) continue;
      if (p.row >= 0 && (r["cell"].is_null() || r["cell"] == CellAddress(p.row, p.column))) {
        r["cell"] = CellAddress(p.row, p.column);
        r["parameter"] = p.parameter;
      }
      break;
    }
  } catch (const std::exception&) {
    // A sheet that cannot be read: the line says why.
  }
  return r;
}

}  // namespace

std::map<std::string, std::string> SettingsOfRequest(const ModuleDescriptor& m, const json& settings) {
  std::map<std::string, std::string> given;
  if (settings.is_null()) return given;
  if (!settings.is_object()) throw BadRequest("settings must be an object");
  for (const auto& [name, value] : settings.items()) {
    const auto s = std::find_if(m.settings.begin(), m.settings.end(), [&](const FigureSetting& f) { return f.name == name; });
    if (s == m.settings.end()) throw BadRequest(m.name + " has no setting " + name);
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    double parsed = 0;
    if (!ParseSettingValue(*s, text, parsed)) throw BadRequest(name + ": " + text + ": " + s->help);
    given[name] = text;
  }
  return given;
}

std::string Stamp(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string NewId(const fs::path& parent) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::error_code ec;
  fs::create_directories(parent, ec);
  for (int n = 1;; ++n) {
    const std::string id = std::string(stamp) + "-" + std::to_string(n);
    // mkdir fails for a name that exists: whoever makes it has it.
    if (::mkdir((parent / id).c_str(), 0777) == 0) return id;
    if (errno != EEXIST)
      throw ServerFault("cannot make a directory for it in " + parent.filename().string(),
                        (parent / id).string() + ": " + std::strerror(errno));
  }
}

bool IdBefore(const std::string& a, const std::string& b) {
  // "STAMP-N": the stamp as text (fixed width), then N as a number.
  const auto split = [](const std::string& id) {
    const std::size_t dash = id.rfind('-');
    const std::string n = dash == std::string::npos ? "" : id.substr(dash + 1);
    const bool number = !n.empty() && n.size() < 10 && n.find_first_not_of("0123456789") == std::string::npos;
    return number ? std::make_tuple(id.substr(0, dash), std::stoll(n), id) : std::make_tuple(id, -1LL, id);
  };
  return split(a) < split(b);
}

Runs::Runs(fs::path work, fs::path program) : root_(std::move(work) / "runs"), program_(std::move(program)) {
  for (const ModuleDescriptor& m : Modules()) moduleLocks_[m.name] = std::make_unique<std::mutex>();
  LoadEarlier();
}

Runs::~Runs() {
  Stop();
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return workers_ == 0; });
}

void Runs::Stop(double grace) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  ended_.notify_all();
  const auto running = [this] {
    return std::any_of(runs_.begin(), runs_.end(), [](const auto& r) { return r.second->pid > 0; });
  };
  for (auto& [id, run] : runs_)
    if (run->pid > 0) SignalChild(run->pid, SIGTERM);
  if (!ended_.wait_for(lock, std::chrono::duration<double>(grace), [&] { return !running(); }))
    for (auto& [id, run] : runs_)
      if (run->pid > 0) SignalChild(run->pid, SIGKILL);
}

void Runs::LoadEarlier() {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(root_, ec)) {
    const fs::path file = e.path() / kRecordFile;
    if (!fs::is_regular_file(file, ec)) continue;
    json record = json::parse(ReadText(file), nullptr, false);
    if (!record.is_object() || !record.contains("module") || !FindModule(record["module"].get<std::string>()))
      continue;
    auto run = std::make_shared<Run>();
    run->dir = e.path();
    // A run that a session left queued or running ended with that session.
    if (record["status"] == "queued" || record["status"] == "running") {
      record["status"] = "failed";
      record["message"] = "the server stopped before the run ended";
    }
    record["plotsPending"] = false;
    run->record = record;
    runs_[e.path().filename().string()] = run;
  }
}

std::string Runs::Start(const ModuleDescriptor& m, const SheetTexts& sheets,
                        const std::map<std::string, std::string>& settings) {
  std::lock_guard lock(mutex_);
  if (stopping_) throw ServerFault("the server is stopping", "a run asked for while stopping");
  int waiting = 0;
  for (const auto& [id, run] : runs_) waiting += run->record["status"] == "queued";
  if (waiting >= kMaxWaiting) throw BadRequest("too many runs waiting; try again when some have ended");
  auto run = std::make_shared<Run>();
  const std::string id = NewId(root_);
  run->dir = root_ / id;
  run->settings = settings;
  WriteSheets(sheets, run->dir);
  run->record = {{"id", id},
                 {"module", m.name},
                 {"mode", sheets.mode->mode},
                 {"status", "queued"},
                 {"started", Now()},
                 {"progress", nullptr},
                 {"refusal", nullptr},
                 {"message", ""},
                 {"settings", settings},
                 {"figures", json::array()},
                 {"files", json::array()},
                 {"plots", json::array()}};
  Save(*run);
  runs_[id] = run;
  ++workers_;
  std::thread([this, run] {
    Work(run);
    std::lock_guard lock(mutex_);
    --workers_;
    ended_.notify_all();
  }).detach();
  return id;
}

void Runs::Work(std::shared_ptr<Run> run) {
  const ModuleDescriptor& m = *FindModule(run->record["module"].get<std::string>());
  const ModeDescriptor& mode = *FindMode(m, run->record["mode"].get<int>());
  // One run of a module at a time: the modules keep their state in one object each.
  std::unique_lock moduleLock(*moduleLocks_.at(m.name));
  std::vector<std::string> args = {program_.string(), "run", m.name, "--mode", std::to_string(mode.mode),
                                   SheetFileName(mode, false)};
  if (!mode.example2.empty()) args.push_back(SheetFileName(mode, true));
  args.insert(args.end(), {"-o", kOutDir, std::string("--progress-file=") + kProgressFile});
  // --NAME=VALUE: a value that starts with '-' is still the value.
  for (const auto& [name, value] : run->settings) args.push_back("--" + name + "=" + value);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    run->pid = StartChild(args, run->dir, run->dir / "stdout.txt", run->dir / "stderr.txt");
    run->record["status"] = run->pid > 0 ? "running" : "failed";
    if (run->pid <= 0) {
      run->record["message"] = "the server cannot start the run (its log says why)";
      std::cerr << "quenzary serve: run " << run->dir.filename().string() << ": cannot start " << program_.string()
                << " in " << run->dir.string() << "\n";
    }
    Save(*run);
    if (run->pid <= 0) {
      ended_.notify_all();
      return;
    }
  }
  const int status = WaitChild(run->pid);
  moduleLock.unlock();
  Finish(*run, status, run->dir / SheetFileName(mode, false));
  if (status != 0) return;
  // The analyses' plots as `quenzary plot` defines them, after the key
  // figures (which do not wait for them): their scripts, written by a child
  // as the run was (an analysis may run the module again), read into
  // panels. A run without them still stands.
  {
    std::lock_guard lock(mutex_);
    run->pid = stopping_ ? -1
                         : StartChild({program_.string(), "plot", kOutDir, "--scripts"}, run->dir,
                                      run->dir / "plot-stdout.txt", run->dir / "plot-stderr.txt");
  }
  if (run->pid > 0) WaitChild(run->pid);
  json panels = ScriptPanels(run->dir / kOutDir);
  std::lock_guard lock(mutex_);
  run->pid = -1;
  // A sheet's curves that a script draws are left to the script, which
  // knows their axes and titles; images stay (the page adds their centre lines).
  json& plots = run->record["plots"];
  for (const json& panel : panels)
    for (const json& sheet : panel.value("sheets", json::array()))
      plots.erase(std::remove_if(plots.begin(), plots.end(),
                                 [&](const json& p) { return p.value("file", "") == sheet && p["kind"] != "heatmap"; }),
                  plots.end());
  for (json& panel : panels) plots.push_back(std::move(panel));
  run->record["plotsPending"] = false;
  Save(*run);
  ended_.notify_all();
}

void Runs::Finish(Run& run, int status, const fs::path& sheet) {
  const ModuleDescriptor& m = *FindModule(run.record["module"].get<std::string>());
  const ModeDescriptor& mode = *FindMode(m, run.record["mode"].get<int>());
  const fs::path out = run.dir / kOutDir;
  json figures = json::array(), files = json::array(), refusal = nullptr;
  std::string message, state;
  if (status == 0) {
    state = "done";
    // The key figures as the command printed them: what the page shows is
    // what `quenzary run` shows, and reading the result sheets a second
    // time here would cost as much again as the module's own reading.
    std::istringstream printed(ReadText(run.dir / "stdout.txt"));
    std::string line;
    while (std::getline(printed, line)) {
      if (line.rfind("  ", 0) != 0) continue;
      std::istringstream fields(line);
      std::string name, text;
      if (!(fields >> name >> text)) continue;
      std::string unit = DocumentedUnit(m.figureInfo, name);
      if (unit.empty()) std::getline(fields >> std::ws, unit);
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      figures.push_back({{"name", name}, {"value", std::isfinite(value) ? json(value) : json(nullptr)},
                         {"text", text}, {"unit", unit.empty() ? "-" : unit}});
    }
  } else {
    const std::string line = LastLine(ReadText(run.dir / "stderr.txt"));
    // The host's refusal is exit status 1 with one line; anything else (a
    // signal, a crash) is a failure.
    state = status == 1 ? "refused" : "failed";
    message = line.empty() ? "the run ended with status " + std::to_string(status) : line;
    if (status != 1) {
      std::lock_guard lock(mutex_);
      if (stopping_) message = "the server stopped before the run ended";
    }
    if (state == "refused") refusal = Refusal(m, mode, sheet.parent_path(), line);
  }
  std::error_code ec;
  std::vector<std::string> present;
  for (const std::string& name : m.outputs)
    if (fs::is_regular_file(out / name, ec)) present.push_back(name);
  const json plots = PlotsOf(out, present);
  std::lock_guard lock(mutex_);
  run.pid = -1;
  run.record["status"] = state;
  run.record["progress"] = status == 0 ? json(1.0) : json(nullptr);
  run.record["message"] = message;
  run.record["figures"] = figures;
  run.record["files"] = present;
  run.record["plots"] = plots;
  run.record["refusal"] = refusal;
  run.record["plotsPending"] = status == 0;
  run.record["finished"] = Now();
  Save(run);
  ended_.notify_all();
}

void Runs::Save(const Run& run) const {
  const fs::path file = run.dir / kRecordFile, temporary = run.dir / (std::string(kRecordFile) + ".new");
  {
    std::ofstream out(temporary, std::ios::binary);
    out << run.record.dump(1) << "\n";
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
}

json Runs::List() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, run] : runs_) ids.push_back(id);
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return IdBefore(b, a); });
  json list = json::array();
  for (const std::string& id : ids) {
    const json& r = runs_.at(id)->record;
    list.push_back({{"id", id}, {"module", r["module"]}, {"mode", r["mode"]}, {"status", r["status"]},
                    {"started", r.value("started", "")}});
  }
  return list;
}

json Runs::Get(const std::string& id, double wait) const {
  std::unique_lock lock(mutex_);
  const auto it = runs_.find(id);
  if (it == runs_.end()) return nullptr;
  const json& status = it->second->record["status"];
  // A wait holds a thread of the server's pool: a few at a time.
  if (wait > 0 && waits_ < kMaxWaits) {
    ++waits_;
    ended_.wait_for(lock, std::chrono::duration<double>(std::clamp(wait, 0.0, 60.0)),
                    [&] { return stopping_ || (status != "queued" && status != "running"); });
    --waits_;
  }
  json r = it->second->record;
  r["id"] = id;
  if (status == "running") {
    // The share the module has done, as its run last wrote it.
    std::ifstream in(it->second->dir / kProgressFile);
    double done = 0;
    if (in >> done && done >= 0 && done <= 1) r["progress"] = done;
  }
  return r;
}

fs::path Runs::ResultSheet(const std::string& id, const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = runs_.find(id);
  if (it == runs_.end()) return {};
  for (const json& f : it->second->record["files"])
    if (f == name) return it->second->dir / kOutDir / name;
  return {};
}

}  // namespace quenzary::serve
