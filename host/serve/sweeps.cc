/*
 * Serves the page's sweeps over HTTP: it starts the sweep or window command as a child process
 * with options checked from a request body, finds sweep directories below the work directory,
 * reports each one's state and counts, stops and resumes them, runs one case as an ordinary run
 * through Runs, and returns result tables as JSON columns. Sweeps shares children_ (per id:
 * directory, log, pid, running, exit status) under mutex_, and ended_ is the condition variable
 * that launch threads notify; waiters_ counts those threads so the destructor can wait for them.
 * seen_, under seenMutex_, caches counts and collection per directory, keyed on the results
 * directory's write time. Errors from a sweep's files reach the page through the shielded wrapper
 * in Routes, with paths made relative.
 */
#include "sweeps.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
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
#include "sweep/sweep_cases.h"
#include "sweep/sweep_collect.h"
#include "sweep/sweep_error.h"
#include "sweep/sweep_paths.h"
#include "sweep/sweep_prepare.h"
#include "sweep/sweep_values.h"
#include "window/window_report.h"

namespace quenzary::serve {

namespace {

// Both the parent of the page's sweep directories below the work directory and the prefix that
// Find strips from ids, so "sweeps/a" has the id "a".
constexpr const char* kSweepsDir = "sweeps";
// How deep below the work directory sweeps started from the command line are looked for.
constexpr int kSearchDepth = 3;

// The replace handler makes dump put a replacement character in place of bytes that are not UTF-8
// (a log line, a CSV cell) instead of throwing.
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
  // A missing lock file means no sweep was ever locked there: not held. F_GETLK asks whether a
  // read lock could be placed; if another process holds a conflicting write lock, the kernel puts
  // that lock's type in l_type, otherwise F_UNLCK. Locks held by this server's own process are not
  // reported this way.
  const int fd = ::open((dir / sweep::kLockFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe = {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// Returns the last non-empty line, or "" for a missing or empty file. Example: "10%\r20%\r30%\r\n"
// loses its final CR and then everything up to the last CR, leaving "30%".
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

// An empty field becomes null. A field that strtod consumes whole becomes a number, so "1.5" gives
// 1.5 while "1.5x" stays text. "inf" and "nan" are parsed but stay text, since JSON has no such
// numbers.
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
  // Numbers are accepted and written as JSON prints them, so a count of 3 becomes "3". A control
  // character would let one text carry a line break into the command's arguments. A name also may
  // not begin with '-', so it cannot read as an option, while a value may, as in "-1,0,1".
  if (!value.is_string() && !value.is_number()) throw BadRequest(what + " must be a string");
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  if (text.empty()) throw BadRequest(what + " is empty");
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f || (name && c == '=')) throw BadRequest(what + ": " + text + " is not allowed");
  if (text[0] == '-' && name) throw BadRequest(what + ": " + text + " is not allowed");
  return text;
}

}  // namespace

// A header "dose [mJ/cm2]" gives name "dose" and unit "mJ/cm2": open + 2 skips " [", and the unit
// stops before the final ']'. A header with no such ending keeps its whole text as the name. Short
// rows are padded with null; fields beyond the header are dropped. A missing or empty file gives
// an empty column list.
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

// serveDir_ sits under a directory whose name starts with '.', which Find never enters, so the
// page's sheets and logs are never taken for sweeps.
Sweeps::Sweeps(fs::path work, fs::path program, Runs& runs)
    : work_(std::move(work)),
      program_(std::move(program)),
      serveDir_(work_ / ".quenzary-serve" / kSweepsDir),
      runs_(runs) {}

// The launch threads are detached and use this object, so it must outlive all of them: StopAll
// ends the children, then this waits until every thread has decremented waiters_.
Sweeps::~Sweeps() {
  StopAll();
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return waiters_ == 0; });
}

// stopping_ makes Launch refuse new sweeps, and makes a thread that starts its child afterwards
// send it SIGTERM at once. wait_for releases mutex_ while it waits, so the waiting threads can
// mark their children ended and notify. Whatever still runs after `grace` seconds gets SIGKILL.
void Sweeps::StopAll(double grace) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  const auto running = [this] {
    return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c.second.running; });
  };
  // The group: the sweep and its workers alike; the sweep records what
  // has ended and stops as after Ctrl-C.
  for (auto& [id, child] : children_)
    if (child.running) SignalChild(child.pid, SIGTERM);
  if (!ended_.wait_for(lock, std::chrono::duration<double>(grace), [&] { return !running(); }))
    for (auto& [id, child] : children_)
      if (child.running) SignalChild(child.pid, SIGKILL);
}

// Each occurrence of the work path is cut out along with one following '/'. With work "/w",
// "cannot read /w/sweeps/a/x" becomes "cannot read sweeps/a/x".
std::string Sweeps::Shown(std::string line) const {
  // The work directory's path: "DIR/sweeps/x" is "sweeps/x", "DIR" alone ".".
  const std::string work = work_.string();
  std::string relative;
  for (std::size_t from = 0;;) {
    const std::size_t at = line.find(work, from);
    if (at == std::string::npos) {
      relative.append(line, from, std::string::npos);
      break;
    }
    relative.append(line, from, at - from);
    from = at + work.size();
    if (from < line.size() && line[from] == '/') ++from;
    else relative += '.';
  }
  line = relative;
  // Who holds a sweep's lock (its process, its machine, its command) is for the log.
  const std::string inUse = "the sweep is in use";
  // Everything after the phrase, which names the lock's holder, is replaced with advice for the
  // page.
  if (const std::size_t at = line.find(inUse); at != std::string::npos)
    line = line.substr(0, at + inUse.size()) + " by another process; stop it, or wait for it to end";
  return line;
}

// The search goes depth first. Entries of a directory at depth d are checked for being sweeps, and
// descended into only while d + 1 < kSearchDepth, so sweeps are found up to three levels below the
// work directory. Names starting with '.', symbolic links and the top-level "runs" directory are
// skipped.
Sweeps::Found Sweeps::Find() {
  std::map<std::string, std::vector<fs::path>> named;
  const fs::path home = work_ / kSweepsDir;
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
        // The id is the relative path with a leading "sweeps/" removed and '/' turned into '.':
        // "sweeps/s1" gives "s1", "study/a" gives "study.a". Two directories can thus share an id.
        std::string id = fs::relative(e.path(), work_, ec).generic_string();
        if (id.rfind(std::string(kSweepsDir) + "/", 0) == 0) id.erase(0, std::string(kSweepsDir).size() + 1);
        for (char& c : id)
          if (c == '/') c = '.';
        if (ValidName(id)) named[id].push_back(e.path());
      } else if (depth + 1 < kSearchDepth) {
        todo.push_back({e.path(), depth + 1});
      }
    }
  }
  {
    // The page's sweeps that are still being prepared have no definition yet.
    std::lock_guard lock(mutex_);
    // A page sweep still being prepared has no definition, so IsSweepDir skipped it above; its
    // child's directory is added so it can be listed and looked up.
    for (const auto& [id, child] : children_) {
      std::vector<fs::path>& dirs = named[id];
      if (std::find(dirs.begin(), dirs.end(), child.dir) == dirs.end()) dirs.push_back(child.dir);
    }
  }
  Found found;
  for (auto& [id, dirs] : named) {
    const auto own = std::find(dirs.begin(), dirs.end(), home / id);
    // A single directory takes the id. Among several, the one under sweeps/ wins and the others
    // are hidden. Without one there, the id is a clash and every directory is hidden.
    if (dirs.size() == 1 || own != dirs.end()) {
      // The page's sweep keeps the id it was given.
      found.ids[id] = own != dirs.end() ? *own : dirs[0];
      for (const fs::path& d : dirs)
        if (d != found.ids[id]) found.hidden.push_back(d);
    } else {
      found.clashes[id] = dirs;
      found.hidden.insert(found.hidden.end(), dirs.begin(), dirs.end());
    }
  }
  return found;
}

// Each call scans the filesystem again. An id that fails ValidName, or that no directory has,
// gives an empty path; an id several directories share throws Clash naming them all.
fs::path Sweeps::DirOf(const std::string& id) {
  if (!ValidName(id)) return {};
  const Found all = Find();
  if (const auto clash = all.clashes.find(id); clash != all.clashes.end()) {
    std::string dirs;
    std::error_code ec;
    for (const fs::path& d : clash->second)
      dirs += (dirs.empty() ? "" : " and ") + fs::relative(d, work_, ec).generic_string();
    throw Clash("the id " + id + " names the sweeps in " + dirs + ": rename all but one of the directories");
  }
  const auto it = all.ids.find(id);
  return it == all.ids.end() ? fs::path() : it->second;
}

// Hidden directories are listed with a null id so the page can show them but not open them.
json Sweeps::List() {
  // The newest first: by when they were started, then by id.
  const Found all = Find();
  json list = json::array();
  for (const auto& [id, dir] : all.ids) list.push_back(State(id, dir));
  for (const fs::path& dir : all.hidden) {
    json j = State("", dir);
    j["id"] = nullptr;
    j["message"] = "this directory's id is also another sweep's: rename the directory to open it here";
    list.push_back(j);
  }
  // "started" texts are compared as strings, greatest first; ties go by IdBefore in reverse.
  // Entries with a null id are never ordered by id, and stable_sort keeps their relative order.
  std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
    const std::string sa = a.value("started", ""), sb = b.value("started", "");
    if (sa != sb) return sa > sb;
    return a["id"].is_string() && b["id"].is_string() && IdBefore(b["id"], a["id"]);
  });
  return list;
}

json Sweeps::Get(const std::string& id) {
  const fs::path dir = DirOf(id);
  return dir.empty() ? json(nullptr) : State(id, dir);
}

// Every field starts at "stopped" with zero counts, so a directory with nothing readable still
// answers.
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
  std::string started;
  {
    std::lock_guard lock(mutex_);
    const auto it = children_.find(id);
    // The page's child counts only if its directory is this one, so a hidden directory sharing the
    // id does not take the child's state.
    if (it != children_.end() && it->second.dir == dir) {
      childRunning = it->second.running;
      // A child that could not be started has status -1 and so counts as failed here.
      childFailed = !childRunning && it->second.status != 0;
      stopped = it->second.stopped;
      started = it->second.started;
      j["started_by"] = "page";
      if (!it->second.module.empty()) j["module"] = it->second.module;
      j["message"] = Shown(LastLineOf(it->second.log));
    }
  }
  // When it was started: as the page asked for it, else when its
  // definition (or, while it is prepared, its directory) was written.
  if (started.empty()) {
    struct stat st {};
    // For a sweep started from the command line, the definition's modification time stands for its
    // start; without a definition, the directory's.
    if (::stat((dir / sweep::kDefinitionFile).c_str(), &st) == 0 || ::stat(dir.c_str(), &st) == 0)
      started = Stamp(st.st_mtime);
  }
  j["started"] = started;
  // Whether it can be resumed: it has a definition (one refused before
  // that has nothing to resume: it is started again from the page).
  j["prepared"] = sweep::IsSweepDir(dir);
  // Order of precedence: counts, with "done" once nothing is pending; "failed" when the records
  // cannot be read; "failed" for a page child that ended non-zero before preparing, unless it was
  // stopped; and last, "running" or "preparing" whenever the child runs or another process holds
  // the lock.
  if (sweep::IsSweepDir(dir)) {
    try {
      j.update(Counts(dir));
      // Every case recorded: done, whatever the status the command ended with.
      j["status"] = j["pending"] == 0 ? "done" : "stopped";
    } catch (const std::exception& e) {
      j["status"] = "failed";
      j["message"] = Shown(e.what());
    }
  } else if (childFailed && !stopped) {
    j["status"] = "failed";  // refused before any case: the message says why
  }
  if (childRunning || LockHeld(dir)) j["status"] = sweep::IsSweepDir(dir) ? "running" : "preparing";
  return j;
}

// The cached counts are reused while the results directory's write time is unchanged, which
// follows entries added, removed or renamed in it. If that time cannot be read, a default stamp is
// stored and the cache is never used for it.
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
  // Axes list the set parameters first, then the varied ones, each of the latter marked with the
  // definition's random setting.
  for (const auto& [key, values] : s.definition().sets) counts["axes"].push_back({{"parameter", key}, {"values", values}});
  for (const auto& [key, dist] : s.definition().vary)
    counts["axes"].push_back({{"parameter", key}, {"values", dist}, {"random", s.definition().random}});
  std::lock_guard lock(seenMutex_);
  Seen& seen = seen_[dir];
  seen.results = ec ? fs::file_time_type() : stamp;
  seen.counts = counts;
  return counts;
}

// Collection is skipped only when the stamp matches the last collection and sweep.csv still
// exists, so a deleted table is written again on the next request.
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

void Sweeps::Launch(const std::string& id, const fs::path& dir, const std::vector<std::string>& args,
                    const std::string& module, const std::string& started) {
  // stdout and stderr go to serveDir_/id, outside the sweep's own directory, so the log exists
  // before the sweep prepares anything.
  std::error_code ec;
  fs::create_directories(serveDir_ / id, ec);
  const fs::path log = serveDir_ / id / "stderr.txt", out = serveDir_ / id / "stdout.txt";
  std::unique_lock lock(mutex_);
  if (stopping_) throw ServerFault("the server is stopping", "a sweep asked for while stopping");
  Child& child = children_[id];
  if (child.running) throw BadRequest("the sweep " + id + " is running");
  // The entry is reset, so the state of a previous, ended run of this id is discarded. waiters_ is
  // raised under the lock before the thread exists, so the destructor cannot miss it.
  child = Child();
  child.dir = dir;
  child.log = log;
  child.module = module;
  child.started = started;
  child.running = true;
  ++waiters_;
  // The child is started by the thread that waits for it, which lives as
  // long as the child: the child dies with it (and with the server) only.
  std::thread([this, id, args, log, out] {
    const pid_t pid = StartChild(args, work_, out, log);
    {
      std::lock_guard lock(mutex_);
      Child& c = children_[id];
      c.pid = pid;
      // A child that failed to start is marked ended with status -1, and the log gets one line the
      // page can show. The command line and work path go only to the server's stderr.
      if (pid <= 0) {
        c.running = false;
        c.status = -1;
        std::ofstream(log) << "the server cannot start the sweep (its log says why)\n";
        std::cerr << "quenzary serve: sweep " << id << ": cannot start " << args[0] << " in " << work_.string()
                  << "\n";
      } else if (stopping_) {
        SignalChild(pid, SIGTERM);
      }
      ended_.notify_all();
    }
    const int status = pid > 0 ? WaitChild(pid) : -1;
    std::lock_guard lock(mutex_);
    Child& c = children_[id];
    // The pid check keeps a thread whose child has ended from overwriting a later Launch of the
    // same id, which reset the entry with a new pid.
    if (c.pid == pid) {
      c.running = false;
      c.status = status;
    }
    --waiters_;
    ended_.notify_all();
  }).detach();
  // Answered once the child is there (or could not be started).
  ended_.wait(lock, [&] { return children_[id].pid != -1 || !children_[id].running; });
}

// Every option is checked before an id is taken, so a refused request leaves no directory behind.
std::string Sweeps::Start(const json& body) {
  if (!body.is_object() || !body.contains("module") || !body["module"].is_string())
    throw BadRequest("module: the name of a module");
  const std::string name = body["module"].get<std::string>();
  const ModuleDescriptor* m = ValidName(name) ? FindModule(name) : nullptr;
  if (!m) throw BadRequest("no module " + name);
  const SheetTexts sheets = SheetsOfRequest(*m, body);
  const json window = body.value("window", json());
  const bool isWindow = window.is_object();
  // The options first, all of them checked, then the sweep's name.
  std::vector<std::string> options = {"--mode", std::to_string(sheets.mode->mode)};
  std::vector<std::int64_t> factors;
  // Each parsed value list adds its size as a factor, and a positive random count adds one more.
  // If any list cannot be parsed, the case count is unknown; the limit is not checked, and the
  // command refuses the sweep with its own message.
  bool counted = true;  // false: a list the sweep command will refuse, saying why
  const auto count = [&](const std::string& values) {
    try {
      factors.push_back(sweep::ValueList::Parse(values).size());
    } catch (const std::exception&) {
      counted = false;
    }
  };
  for (const json& axis : body.value("axes", json::array())) {
    if (!axis.is_object()) throw BadRequest("axes: each axis is {\"parameter\", \"values\"}");
    const std::string values = Argument(axis.value("values", json()), "values", false);
    options.push_back("--set=" + Argument(axis.value("parameter", json()), "parameter", true) + "=" + values);
    count(values);
  }
  if (const json random = body.value("random", json()); random.is_object()) {
    const std::string draws = Argument(random.value("count", json()), "random count", false);
    options.push_back("--random=" + draws);
    // The seed defaults to the number 0, which Argument turns into "0".
    options.push_back("--seed=" + Argument(random.value("seed", json(0)), "seed", false));
    for (const json& v : random.value("vary", json::array()))
      options.push_back("--vary=" + Argument(v.value("parameter", json()), "parameter", true) + "=" +
                        Argument(v.value("distribution", json()), "distribution", false));
    char* end = nullptr;
    const long long n = std::strtoll(draws.c_str(), &end, 10);
    if (*end == '\0' && n > 0) factors.push_back(n);
    else counted = false;
  }
  // A window request forwards only the listed options that are present. Settings, the case limit
  // and --yes are not applied to it.
  if (isWindow) {
    static const char* const names[] = {"focus", "target-cd", "cd-tolerance", "cd-axis", "el", "dof", "threshold"};
    for (const char* o : names)
      if (window.contains(o)) options.push_back(std::string("--") + o + "=" + Argument(window[o], o, false));
  } else {
    const json settings = body.value("settings", json::object());
    if (!settings.is_object()) throw BadRequest("settings must be an object");
    for (const auto& [setting, values] : settings.items()) {
      bool known = false;
      for (const FigureSetting& s : m->settings) known = known || s.name == setting;
      if (!known) throw BadRequest(m->name + " has no setting " + setting);
      const std::string text = Argument(values, setting, false);
      options.push_back("--" + setting + "=" + text);
      count(text);
    }
    // The guard of `quenzary sweep`: a sweep this large is meant when it is said so.
    const json yes = body.value("yes", json(false));
    if (!yes.is_boolean()) throw BadRequest("yes must be true or false");
    // A negative count from CountCases is shown as "too many"; a count above kCaseLimit is refused
    // unless "yes" is true.
    const std::int64_t cases = counted ? sweep::CountCases(factors) : 0;
    if (counted && (cases < 0 || cases > sweep::kCaseLimit) && !yes.get<bool>())
      throw TooManyCases("the sweep has " + (cases < 0 ? std::string("too many") : std::to_string(cases)) +
                             " cases, more than " + std::to_string(sweep::kCaseLimit) +
                             "; send \"yes\": true to run them all",
                         cases);
    if (yes.get<bool>()) options.push_back("--yes");
  }
  // Only a positive integer adds --jobs; any other value is ignored without an error.
  if (const json jobs = body.value("jobs", json()); jobs.is_number_integer() && jobs.get<int>() > 0)
    options.insert(options.end(), {"--jobs", std::to_string(jobs.get<int>())});

  // The name, reserved by making the sweep's directory, which stays (empty
  // until the sweep prepares it): no two requests can have the same.
  const std::string id = NewId(work_ / kSweepsDir);
  const fs::path input = serveDir_ / id;
  std::error_code ec;
  fs::create_directories(input, ec);
  if (ec) throw ServerFault("cannot make a directory for the sweep's sheets", input.string() + ": " + ec.message());
  const RunRequest request = WriteSheets(sheets, input);
  // The child runs in the work directory: paths relative to it, which its
  // messages then name.
  const fs::path dir = fs::path(kSweepsDir) / id;
  // The command line is: program, "window" or "sweep", the module, one or two sheet paths, "-o
  // sweeps/ID", then the options.
  std::vector<std::string> args = {program_.string(), isWindow ? "window" : "sweep", m->name,
                                   fs::relative(request.sheet, work_, ec).string()};
  if (!request.sheet2.empty()) args.push_back(fs::relative(request.sheet2, work_, ec).string());
  args.insert(args.end(), {"-o", dir.string()});
  args.insert(args.end(), options.begin(), options.end());
  Launch(id, work_ / dir, args, m->name, Stamp(std::time(nullptr)));
  return id;
}

// Only sweeps started by this server can be stopped here. SIGINT makes the command end as after
// Ctrl-C, and `stopped` keeps State from reporting a refusal as a failure.
bool Sweeps::Stop(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = children_.find(id);
  if (it == children_.end() || !it->second.running) return false;
  it->second.stopped = true;
  SignalChild(it->second.pid, SIGINT);
  return true;
}

// A sweep held by another process is refused, and so is one that was never prepared, since
// resuming needs its definition. The empty module and start time make State take them from the
// counts and the definition's modification time.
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
  std::error_code ec;
  // A sweep that is there was meant as large as it is (its preparation said so).
  Launch(id, dir, {program_.string(), "sweep", fs::relative(dir, work_, ec).string(), "--yes"}, "", "");
}

// k must be all digits and lie between 1 and the number of cases: "0", "3x" and "" are refused.
// The case's one or two sheets are run as an ordinary run, and its id is returned.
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
  // What a sweep's files say when they cannot be read (a damaged sweep, one
  // removed meanwhile) is answered with the paths relative to the work
  // directory; the whole of it goes to the log.
  const auto shielded = [this](auto handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      try {
        handler(req, res);
      } catch (const sweep::SweepError& e) {
        throw ServerFault(Shown(e.what()), e.what());
      }
    };
  };
  http.Post("/api/sweeps", [this](const httplib::Request& req, httplib::Response& res) {
    // Parsing without exceptions returns a discarded value for text that is not JSON, which
    // becomes a 400.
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
  http.Post(R"(/api/sweeps/([^/]+)/(stop|resume))", shielded([this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    if (!ValidName(id)) return Fail(res, 400, "not a sweep id");
    // DirOf runs first, so an unknown id answers 404 before stop or resume are tried. Stopping a
    // sweep this server did not start answers 409.
    if (DirOf(id).empty()) return Fail(res, 404, "no sweep " + id);
    if (req.matches[2] == "stop") {
      if (!Stop(id)) return Fail(res, 409, "the server runs no sweep " + id);
    } else {
      Resume(id);
    }
    Reply(res, Get(id));
  }));
  http.Post(R"(/api/sweeps/([^/]+)/cases/([0-9]+)/run)", shielded([this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    if (!ValidName(id)) return Fail(res, 400, "not a sweep id");
    if (DirOf(id).empty()) return Fail(res, 404, "no sweep " + id);
    Reply(res, {{"id", RunCase(id, req.matches[2])}}, 202);
  }));
  http.Get(R"(/api/sweeps/([^/]+)/(table|window))", shielded([this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    if (!ValidName(id)) return Fail(res, 400, "not a sweep id");
    const fs::path dir = DirOf(id);
    if (dir.empty()) return Fail(res, 404, "no sweep " + id);
    // The window answer adds the EL/DOF table's columns under "el_dof" beside the window table's
    // own.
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
  }));
}

}  // namespace quenzary::serve
