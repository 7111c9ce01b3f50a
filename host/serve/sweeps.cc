#include "sweeps.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "csv.h"
#include "quenzary/module.h"
#include "runs.h"
#include "serve_security.h"
#include "sheet_form.h"
#include "sweep/sweep.h"
#include "sweep/sweep_case.h"
#include "sweep/sweep_collect.h"
#include "sweep/sweep_paths.h"
#include "window/window_report.h"

namespace quenzary::serve {

namespace {

constexpr const char* kSweepsDir = "sweeps";
// How deep below the work directory sweeps started from the command line are looked for.
constexpr int kSearchDepth = 3;

void Reply(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}
void Fail(httplib::Response& res, int status, const std::string& message) {
  Reply(res, {{"error", message}}, status);
}

// Whether a process holds the sweep's lock (it prepares or runs the sweep),
// asked of the kernel without taking it.
bool LockHeld(const fs::path& dir) {
  const int fd = ::open((dir / sweep::kLockFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe = {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

std::string LastLineOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The progress line of a terminal is rewritten with CRs: its last state.
    if (const std::size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    if (!line.empty()) last = line;
  }
  return last;
}

json Cell(const std::string& field) {
  if (field.empty()) return nullptr;
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  if (end && *end == '\0') return std::isfinite(v) ? json(v) : json(field);
  return field;
}

// A parameter or option text a command line carries: no '=' in a name and
// no control character, so that it cannot say something else there.
std::string Argument(const json& value, const std::string& what, bool name) {
  if (!value.is_string() && !value.is_number()) throw BadRequest(what + " must be a string");
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  if (text.empty()) throw BadRequest(what + " is empty");
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f || (name && c == '=')) throw BadRequest(what + ": " + text + " is not allowed");
  if (text[0] == '-' && name) throw BadRequest(what + ": " + text + " is not allowed");
  return text;
}

}  // namespace

json CsvTableJson(const fs::path& csv) {
  json columns = json::array();
  std::ifstream in(csv, std::ios::binary);
  if (!in) return {{"columns", columns}};
  CsvReader reader(in);
  std::vector<std::string> fields;
  if (!reader.Next(fields)) return {{"columns", columns}};
  for (const std::string& header : fields) {
    json c = {{"name", header}, {"unit", ""}, {"values", json::array()}};
    const std::size_t open = header.rfind(" ["), close = header.rfind(']');
    if (open != std::string::npos && close == header.size() - 1) {
      c["name"] = header.substr(0, open);
      c["unit"] = header.substr(open + 2, close - open - 2);
    }
    columns.push_back(c);
  }
  while (reader.Next(fields))
    for (std::size_t i = 0; i < columns.size(); ++i)
      columns[i]["values"].push_back(i < fields.size() ? Cell(fields[i]) : json(nullptr));
  return {{"columns", columns}};
}

Sweeps::Sweeps(fs::path work, fs::path program, Runs& runs)
    : work_(std::move(work)),
      program_(std::move(program)),
      serveDir_(work_ / ".quenzary-serve" / kSweepsDir),
      runs_(runs) {}

Sweeps::~Sweeps() {
  std::unique_lock lock(mutex_);
  for (auto& [id, child] : children_)
    if (child.running) SignalChild(child.pid, SIGINT);
  ended_.wait(lock, [this] { return waiters_ == 0; });
}

std::map<std::string, fs::path> Sweeps::Find() {
  std::map<std::string, fs::path> found;
  std::error_code ec;
  std::vector<std::pair<fs::path, int>> todo = {{work_, 0}};
  while (!todo.empty()) {
    const auto [dir, depth] = todo.back();
    todo.pop_back();
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      if (name.empty() || name[0] == '.' || !e.is_directory(ec) || e.is_symlink(ec)) continue;
      if (dir == work_ && name == "runs") continue;
      if (sweep::IsSweepDir(e.path())) {
        std::string id = fs::relative(e.path(), work_, ec).generic_string();
        if (id.rfind(std::string(kSweepsDir) + "/", 0) == 0) id.erase(0, std::string(kSweepsDir).size() + 1);
        for (char& c : id)
          if (c == '/') c = '.';
        if (ValidName(id)) found[id] = e.path();
      } else if (depth + 1 < kSearchDepth) {
        todo.push_back({e.path(), depth + 1});
      }
    }
  }
  // The page's sweeps that are still being prepared have no definition yet.
  std::lock_guard lock(mutex_);
  for (const auto& [id, child] : children_)
    if (!found.count(id)) found[id] = work_ / kSweepsDir / id;
  return found;
}

fs::path Sweeps::DirOf(const std::string& id) {
  if (!ValidName(id)) return {};
  const auto all = Find();
  const auto it = all.find(id);
  return it == all.end() ? fs::path() : it->second;
}

json Sweeps::List() {
  // The newest first: by the time their directories last changed.
  const auto all = Find();
  std::vector<std::pair<fs::file_time_type, std::string>> order;
  for (const auto& [id, dir] : all) {
    std::error_code ec;
    order.push_back({fs::last_write_time(dir, ec), id});
  }
  std::sort(order.rbegin(), order.rend());
  json list = json::array();
  for (const auto& [time, id] : order) list.push_back(State(id, all.at(id)));
  return list;
}

json Sweeps::Get(const std::string& id) {
  const fs::path dir = DirOf(id);
  return dir.empty() ? json(nullptr) : State(id, dir);
}

json Sweeps::State(const std::string& id, const fs::path& dir) {
  std::error_code ec;
  json j = {{"id", id},           {"dir", fs::relative(dir, work_, ec).generic_string()},
            {"module", nullptr},  {"mode", nullptr},
            {"status", "stopped"}, {"done", 0},
            {"total", 0},         {"ok", 0},
            {"refused", 0},       {"failed", 0},
            {"pending", 0},       {"axes", json::array()},
            {"message", ""},      {"table", fs::exists(dir / sweep::kTableFile, ec)},
            {"window", fs::exists(dir / window::kWindowTable, ec)}};
  bool childRunning = false, childFailed = false, stopped = false;
  {
    std::lock_guard lock(mutex_);
    const auto it = children_.find(id);
    if (it != children_.end()) {
      childRunning = it->second.running;
      childFailed = !childRunning && it->second.status != 0;
      stopped = it->second.stopped;
      j["started_by"] = "page";
      if (!it->second.module.empty()) j["module"] = it->second.module;
      j["message"] = LastLineOf(it->second.log);
    }
  }
  if (sweep::IsSweepDir(dir)) {
    try {
      j.update(Counts(dir));
      // Every case recorded: done, whatever the status the command ended with.
      j["status"] = j["pending"] == 0 ? "done" : "stopped";
    } catch (const std::exception& e) {
      j["status"] = "failed";
      j["message"] = e.what();
    }
  } else if (childFailed && !stopped) {
    j["status"] = "failed";  // refused before any case: the message says why
  }
  if (childRunning || LockHeld(dir)) j["status"] = sweep::IsSweepDir(dir) ? "running" : "preparing";
  return j;
}

json Sweeps::Counts(const fs::path& dir) {
  std::error_code ec;
  const fs::file_time_type stamp = fs::last_write_time(dir / sweep::kResultsDir, ec);
  {
    std::lock_guard lock(seenMutex_);
    const auto it = seen_.find(dir);
    if (!ec && it != seen_.end() && it->second.results == stamp && !it->second.counts.is_null())
      return it->second.counts;
  }
  const sweep::Sweep s = sweep::Sweep::Open(dir);
  const sweep::Tally t = sweep::CountRecords(s);
  json counts = {{"module", s.module().name}, {"mode", s.mode().mode}, {"total", s.cases()}, {"ok", t.ok},
                 {"refused", t.refused},      {"failed", t.failed},     {"pending", t.pending}, {"done", t.ran()},
                 {"axes", json::array()}};
  for (const auto& [key, values] : s.definition().sets) counts["axes"].push_back({{"parameter", key}, {"values", values}});
  for (const auto& [key, dist] : s.definition().vary)
    counts["axes"].push_back({{"parameter", key}, {"values", dist}, {"random", s.definition().random}});
  std::lock_guard lock(seenMutex_);
  Seen& seen = seen_[dir];
  seen.results = ec ? fs::file_time_type() : stamp;
  seen.counts = counts;
  return counts;
}

void Sweeps::CollectIfChanged(const fs::path& dir) {
  std::error_code ec, missing;
  const fs::file_time_type stamp = fs::last_write_time(dir / sweep::kResultsDir, ec);
  const bool present = fs::exists(dir / sweep::kTableFile, missing);
  {
    std::lock_guard lock(seenMutex_);
    const auto it = seen_.find(dir);
    if (!ec && present && it != seen_.end() && it->second.collected == stamp) return;
  }
  // Collecting reads the records only, and writes sweep.csv whole before
  // renaming it into place: safe beside a running sweep.
  sweep::Collect(sweep::Sweep::Open(dir));
  std::lock_guard lock(seenMutex_);
  seen_[dir].collected = ec ? fs::file_time_type() : stamp;
}

void Sweeps::Launch(const std::string& id, const std::vector<std::string>& args, const std::string& module) {
  std::error_code ec;
  fs::create_directories(serveDir_ / id, ec);
  Child child;
  child.log = serveDir_ / id / "stderr.txt";
  child.module = module;
  child.pid = StartChild(args, work_, serveDir_ / id / "stdout.txt", child.log);
  if (child.pid <= 0) throw std::runtime_error("cannot start " + program_.string());
  child.running = true;
  std::lock_guard lock(mutex_);
  children_[id] = child;
  const pid_t pid = child.pid;
  ++waiters_;
  std::thread([this, id, pid] {
    const int status = WaitChild(pid);
    std::lock_guard lock(mutex_);
    Child& c = children_[id];
    if (c.pid == pid) {
      c.running = false;
      c.status = status;
    }
    --waiters_;
    ended_.notify_all();
  }).detach();
}

std::string Sweeps::Start(const json& body) {
  if (!body.is_object() || !body.contains("module") || !body["module"].is_string())
    throw BadRequest("module: the name of a module");
  const std::string name = body["module"].get<std::string>();
  const ModuleDescriptor* m = ValidName(name) ? FindModule(name) : nullptr;
  if (!m) throw BadRequest("no module " + name);
  const SheetTexts sheets = SheetsOfRequest(*m, body);
  const json window = body.value("window", json());
  const bool isWindow = window.is_object();
  std::vector<std::string> args = {program_.string(), isWindow ? "window" : "sweep", m->name};
  std::error_code ec;
  fs::create_directories(work_ / kSweepsDir, ec);
  const std::string id = NewId(work_ / kSweepsDir);
  const fs::path dir = work_ / kSweepsDir / id, input = serveDir_ / id;
  fs::remove(dir, ec);  // the sweep makes its directory; NewId only reserved the name
  fs::create_directories(input, ec);
  const RunRequest request = WriteSheets(sheets, input);
  args.push_back(request.sheet.string());
  if (!request.sheet2.empty()) args.push_back(request.sheet2.string());
  args.insert(args.end(), {"-o", dir.string(), "--mode", std::to_string(sheets.mode->mode)});
  for (const json& axis : body.value("axes", json::array())) {
    if (!axis.is_object()) throw BadRequest("axes: each axis is {\"parameter\", \"values\"}");
    args.push_back("--set=" + Argument(axis.value("parameter", json()), "parameter", true) + "=" +
                   Argument(axis.value("values", json()), "values", false));
  }
  if (const json random = body.value("random", json()); random.is_object()) {
    args.push_back("--random=" + Argument(random.value("count", json()), "random count", false));
    args.push_back("--seed=" + Argument(random.value("seed", json(0)), "seed", false));
    for (const json& v : random.value("vary", json::array()))
      args.push_back("--vary=" + Argument(v.value("parameter", json()), "parameter", true) + "=" +
                     Argument(v.value("distribution", json()), "distribution", false));
  }
  if (isWindow) {
    static const char* const options[] = {"focus", "target-cd", "cd-tolerance", "cd-axis", "el", "dof", "threshold"};
    for (const char* o : options)
      if (window.contains(o)) args.push_back(std::string("--") + o + "=" + Argument(window[o], o, false));
  } else {
    const json settings = body.value("settings", json::object());
    if (!settings.is_object()) throw BadRequest("settings must be an object");
    for (const auto& [setting, values] : settings.items()) {
      bool known = false;
      for (const FigureSetting& s : m->settings) known = known || s.name == setting;
      if (!known) throw BadRequest(m->name + " has no setting " + setting);
      args.push_back("--" + setting + "=" + Argument(values, setting, false));
    }
    args.push_back("--yes");
  }
  if (const json jobs = body.value("jobs", json()); jobs.is_number_integer() && jobs.get<int>() > 0)
    args.insert(args.end(), {"--jobs", std::to_string(jobs.get<int>())});
  Launch(id, args, m->name);
  return id;
}

bool Sweeps::Stop(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = children_.find(id);
  if (it == children_.end() || !it->second.running) return false;
  it->second.stopped = true;
  SignalChild(it->second.pid, SIGINT);
  return true;
}

void Sweeps::Resume(const std::string& id) {
  const fs::path dir = DirOf(id);
  if (dir.empty()) throw BadRequest("no sweep " + id);
  {
    std::lock_guard lock(mutex_);
    const auto it = children_.find(id);
    if (it != children_.end() && it->second.running) throw BadRequest("the sweep " + id + " is running");
  }
  if (LockHeld(dir)) throw BadRequest("the sweep " + id + " is running in another process");
  if (!sweep::IsSweepDir(dir)) throw BadRequest("the sweep " + id + " was never prepared; start it again");
  Launch(id, {program_.string(), "sweep", dir.string(), "--yes"}, "");
}

std::string Sweeps::RunCase(const std::string& id, const std::string& k) {
  const fs::path dir = DirOf(id);
  if (dir.empty() || !sweep::IsSweepDir(dir)) throw BadRequest("no prepared sweep " + id);
  const sweep::Sweep s = sweep::Sweep::Open(dir);
  char* end = nullptr;
  const long long n = std::strtoll(k.c_str(), &end, 10);
  if (k.empty() || *end != '\0' || n < 1 || n > s.cases())
    throw BadRequest("the sweep " + id + " has cases 1 to " + std::to_string(s.cases()));
  const std::vector<std::string> texts = sweep::CaseSheets(s, n);
  SheetTexts sheets;
  sheets.mode = &s.mode();
  sheets.first = texts.at(0);
  if (texts.size() > 1) sheets.second = texts[1];
  return runs_.Start(s.module(), sheets, {});
}

void Sweeps::Routes(httplib::Server& http) {
  http.Post("/api/sweeps", [this](const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) throw BadRequest("the request body is no JSON");
    Reply(res, {{"id", Start(body)}}, 202);
  });
  http.Get("/api/sweeps", [this](const httplib::Request&, httplib::Response& res) { Reply(res, List()); });
  http.Get(R"(/api/sweeps/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    if (!ValidName(id)) return Fail(res, 400, "not a sweep id");
    const json j = Get(id);
    if (j.is_null()) return Fail(res, 404, "no sweep " + id);
    Reply(res, j);
  });
  http.Post(R"(/api/sweeps/([^/]+)/(stop|resume))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    if (!ValidName(id)) return Fail(res, 400, "not a sweep id");
    if (DirOf(id).empty()) return Fail(res, 404, "no sweep " + id);
    if (req.matches[2] == "stop") {
      if (!Stop(id)) return Fail(res, 409, "the server runs no sweep " + id);
    } else {
      Resume(id);
    }
    Reply(res, Get(id));
  });
  http.Post(R"(/api/sweeps/([^/]+)/cases/([0-9]+)/run)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    if (!ValidName(id)) return Fail(res, 400, "not a sweep id");
    if (DirOf(id).empty()) return Fail(res, 404, "no sweep " + id);
    Reply(res, {{"id", RunCase(id, req.matches[2])}}, 202);
  });
  http.Get(R"(/api/sweeps/([^/]+)/(table|window))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    if (!ValidName(id)) return Fail(res, 400, "not a sweep id");
    const fs::path dir = DirOf(id);
    if (dir.empty()) return Fail(res, 404, "no sweep " + id);
    if (req.matches[2] == "window") {
      std::error_code ec;
      if (!fs::exists(dir / window::kWindowTable, ec)) return Fail(res, 404, "the sweep " + id + " has no window");
      json j = CsvTableJson(dir / window::kWindowTable);
      j["el_dof"] = CsvTableJson(dir / window::kElDofTable)["columns"];
      return Reply(res, j);
    }
    // The table as the records stand now.
    if (sweep::IsSweepDir(dir)) CollectIfChanged(dir);
    Reply(res, CsvTableJson(dir / sweep::kTableFile));
  });
}

}  // namespace quenzary::serve
