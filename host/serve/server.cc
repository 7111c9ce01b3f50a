/*
 * Serves a browser page and a JSON API over HTTP for listing modules, checking and converting
 * their input sheets, starting runs and fetching their results. The constructor fills State with
 * the options, a run registry and a sweep registry, indexes the page's files once and installs the
 * routes. Bind then picks the port and the Host names that requests must carry, and Serve blocks
 * in the listening loop until Stop. Every request passes a pre-routing filter for Host,
 * compression and the API token, and exceptions from handlers become JSON errors whose status
 * depends on the exception's type. Stop may race Serve, so the two share a mutex-guarded flag and
 * an atomic phase.
 */
#include "server.h"

#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "csv.h"
#include "module_api.h"
#include "quenzary/entry.h"
#include "result_json.h"
#include "runs.h"
#include "serve_security.h"
#include "sheet_form.h"
#include "sweeps.h"

namespace quenzary::serve {

namespace {

// Content type by file extension, matched exactly as written, so an upper-case .PNG or any
// extension not in the table gets application/octet-stream.
const char* MimeType(const fs::path& file) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"}, {".map", "application/json"}, {".txt", "text/plain; charset=utf-8"}};
  const auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Every error answer has the same shape, {"error": message}, with the given status.
void Error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json({{"error", message}}).dump(), "application/json");
}

// Dumps compactly and replaces invalid UTF-8 instead of throwing, so text taken from sheets in
// another encoding still gives an answer.
void Json(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, not an
// error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The module named by a request, or null after answering 400/404.
const ModuleDescriptor* ModuleOf(const std::string& name, httplib::Response& res) {
  // The name from the URL is checked before lookup, so a malformed name gets 400 and only a
  // well-formed unknown one gets 404.
  if (!ValidName(name)) {
    Error(res, 400, "not a name: letters, digits, '_', '.', '-' only");
    return nullptr;
  }
  const ModuleDescriptor* m = FindModule(name);
  if (!m) Error(res, 404, "no module " + name);
  return m;
}

json BodyJson(const httplib::Request& req) {
  // Parsing without exceptions turns malformed JSON into a BadRequest with this message, answered
  // as 400.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) throw BadRequest("the request body is no JSON");
  return body;
}

}  // namespace

// Everything the Server keeps behind its pointer: the options once their defaults are filled, the
// HTTP server, the port and Host names set by Bind, and the run and sweep registries that the
// handlers reach through this.
struct Server::State {
  ServerOptions options;
  httplib::Server http;
  // Accepted Host header values, filled by Bind from the listen address and the bound port; empty
  // before Bind.
  std::vector<std::string> hosts;
  std::map<std::string, fs::path> files;  // request path -> the page's file
  // Sweeps holds a reference to Runs, so runs is created first; members are destroyed in reverse
  // order, so sweeps goes before runs.
  std::unique_ptr<Runs> runs;
  std::unique_ptr<Sweeps> sweeps;
  std::mutex checkMutex;  // checks read sheets through the modules' tables, one at a time
  // Set by Bind: the bound port, or zero or less when binding failed.
  int port = 0;
  // A stop may come (from a signal's thread) before Serve() listens: it is
  // kept, and Serve() then returns at once.
  std::mutex serveMutex;
  bool stopping = false;
  std::atomic<int> serving{0};  // 0 before Serve(), 1 while it listens, 2 after

  void IndexWebFiles();
  void Routes();
  json Check(const ModuleDescriptor& m, const json& body);
};

// The index is built once, at construction: files added later are not served, and only regular
// files under the page's directory are reachable, each by its relative path with forward slashes.
// An iteration error ends the walk and keeps what was found so far.
void Server::State::IndexWebFiles() {
  std::error_code ec;
  // A missing or non-directory web path leaves the index empty, so every page request answers 404.
  if (options.web.empty() || !fs::is_directory(options.web, ec)) return;
  for (auto it = fs::recursive_directory_iterator(options.web, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string rel = fs::relative(it->path(), options.web, ec).generic_string();
    files["/" + rel] = it->path();
  }
  // The bare root serves index.html when it exists, e.g. GET / returns the same bytes as GET
  // /index.html.
  if (files.count("/index.html")) files["/"] = files["/index.html"];
}

// Writes the request's sheets into a fresh scratch directory, runs the module's check on them and
// answers the problems as JSON; the directory is removed on both the normal and the throwing path.
json Server::State::Check(const ModuleDescriptor& m, const json& body) {
  const SheetTexts sheets = SheetsOfRequest(m, body);
  // mkdtemp takes a writable template ending in six X characters and replaces them in place, so
  // afterwards scratch names the directory it created.
  std::string scratch = (fs::temp_directory_path() / "quenzary-serve-XXXXXX").string();
  if (!mkdtemp(scratch.data()))
    throw ServerFault("cannot make a scratch directory for the check", scratch + ": " + std::strerror(errno));
  json problems = json::array();
  try {
    const RunRequest request = WriteSheets(sheets, scratch);
    // Only the check itself is serialized; building and writing the sheets happens before the lock
    // is taken.
    std::lock_guard lock(checkMutex);
    try {
      for (const SheetProblem& p : ProblemsOf(m, *sheets.mode, request))
        problems.push_back(ProblemJson(p, SheetFileName(*sheets.mode, false)));
    } catch (const RunError& e) {
      // The sheets' names without the scratch directory they were checked in.
      std::string message = e.what();
      // Removes every occurrence of the scratch directory and its slash, e.g. with scratch
      // /tmp/quenzary-serve-a1b2c3 the text "/tmp/quenzary-serve-a1b2c3/IN_FM.txt: bad" becomes
      // "IN_FM.txt: bad".
      for (std::size_t at; (at = message.find(scratch + "/")) != std::string::npos;) message.erase(at, scratch.size() + 1);
      // A run error becomes a single problem of severity error on the first sheet, with no
      // parameter or cell, so the answer is still 200 with a problems list.
      problems.push_back({{"file", SheetFileName(*sheets.mode, false)}, {"parameter", nullptr}, {"cell", nullptr},
                          {"message", message}, {"severity", "error"}});
    }
  } catch (...) {
    std::error_code ec;
    fs::remove_all(scratch, ec);
    throw;
  }
  std::error_code ec;
  // A failed removal is ignored; the answer does not depend on it.
  fs::remove_all(scratch, ec);
  return {{"problems", problems}};
}

void Server::State::Routes() {
  // The library refuses larger bodies with 413, and the error handler below gives that status its
  // message.
  http.set_payload_max_length(kMaxBody);
  // Every request: the Host header first (no DNS rebinding), then the token for the API.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!HostAllowed(hosts, req.get_header_value("Host"))) {
      Error(res, 403, "this server answers to its own address only (Host header)");
      // Handled ends the request here with the 403 already set, so no route runs.
      return httplib::Server::HandlerResponse::Handled;
    }
    // Brotli at the library's quality costs seconds on the plotting bundle
    // and on a large table: gzip where the browser takes it, nothing for
    // the page's files (on this machine or through a tunnel, bytes are cheap).
    auto& request = const_cast<httplib::Request&>(req);
    const auto encoding = request.headers.find("Accept-Encoding");
    if (encoding != request.headers.end()) {
      // For example "gzip, deflate, br" on /api/runs becomes "gzip", while "br" alone on an API
      // path is erased and that answer goes out uncompressed.
      if (req.path.rfind("/api/", 0) == 0 && encoding->second.find("gzip") != std::string::npos)
        encoding->second = "gzip";
      else
        request.headers.erase(encoding);
    }
    // Page files need no token; only paths starting with /api/ are checked.
    if (req.path.rfind("/api/", 0) == 0 && !TokenMatches(options.token, req.get_header_value(kTokenHeader))) {
      Error(res, 403, std::string("missing or wrong token: send the header ") + kTokenHeader);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Unhandled lets routing go on to the matching handler.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // An answer says what happened; where on the machine (paths, processes)
  // is for the server's log, standard error.
  http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    try {
      // The catch clauses are tried in order, so each specific type must stay above std::exception
      // and the catch-all.
      std::rethrow_exception(ep);
    } catch (const BadRequest& e) {
      Error(res, 400, e.what());
    } catch (const TooManyCases& e) {
      Error(res, 409, e.what());
      // This replaces the body Error just set, adding the number of cases beside the message while
      // keeping status 409.
      res.set_content(json({{"error", e.what()}, {"cases", e.cases}}).dump(), "application/json");
    } catch (const Clash& e) {
      Error(res, 409, e.what());
    } catch (const json::exception& e) {
      Error(res, 400, std::string("the request's JSON: ") + e.what());
    } catch (const ServerFault& e) {
      // Only ServerFault carries a detail; it goes to the log and is left out of the answer.
      std::cerr << "quenzary serve: " << req.method << " " << req.path << ": " << e.what() << ": " << e.detail
                << std::endl;
      Error(res, 500, e.what());
    } catch (const std::exception& e) {
      std::cerr << "quenzary serve: " << req.method << " " << req.path << ": " << e.what() << std::endl;
      // Other exceptions get a fixed message, so their own text stays in the log.
      Error(res, 500, "the server could not answer this request (its log says why)");
    } catch (...) {
      std::cerr << "quenzary serve: " << req.method << " " << req.path << ": an unknown exception" << std::endl;
      Error(res, 500, "the server could not answer this request (its log says why)");
    }
  });
  // A body already set by Error or by a handler is kept, and only an empty one gets a JSON body,
  // e.g. a router 404 for POST /nope becomes {"error":"no such page or API path: /nope"}.
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (res.body.empty()) {
      const char* what = res.status == 413 ? "the request body is larger than 8 MB"
                         : res.status == 404 ? "no such page or API path"
                                             : "the request cannot be served";
      Error(res, res.status, what + (res.status == 404 ? ": " + req.path : std::string()));
    }
  });

  http.Get("/api/modules", [](const httplib::Request&, httplib::Response& res) { Json(res, ModuleList()); });
  http.Get(R"(/api/modules/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
    if (const ModuleDescriptor* m = ModuleOf(req.matches[1], res)) Json(res, ModuleJson(*m));
  });
  // Check answers 200 with a problems list even when the sheets are refused; only malformed
  // requests and server faults give other statuses.
  http.Post(R"(/api/modules/([^/]+)/check)", [this](const httplib::Request& req, httplib::Response& res) {
    if (const ModuleDescriptor* m = ModuleOf(req.matches[1], res)) Json(res, Check(*m, BodyJson(req)));
  });
  http.Post(R"(/api/modules/([^/]+)/sheet)", [](const httplib::Request& req, httplib::Response& res) {
    const ModuleDescriptor* m = ModuleOf(req.matches[1], res);
    if (!m) return;
    const json body = BodyJson(req);
    const SheetTexts sheets = SheetsOfRequest(*m, body);
    // which=2 or sheet=2 selects the second sheet; value() throws a type error when the key holds
    // a string, and the exception handler answers that with 400.
    const bool second = body.is_object() && (body.value("which", 1) == 2 || body.value("sheet", 1) == 2);
    // sheets.second is empty for modes without a second sheet, because SheetsOfRequest builds it
    // only when the mode has an example2.
    if (second && sheets.second.empty()) throw BadRequest(m->name + " has no second sheet in this mode");
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + SheetFileName(*sheets.mode, second) + "\"");
    res.set_content(second ? sheets.second : sheets.first, "text/plain");
  });
  http.Post(R"(/api/modules/([^/]+)/parse)", [](const httplib::Request& req, httplib::Response& res) {
    const ModuleDescriptor* m = ModuleOf(req.matches[1], res);
    if (!m) return;
    // The mode comes from the query string because the body is the raw sheet text; a missing mode
    // gives -1, and atoi gives 0 for text that is not a number.
    const int modeNumber = req.has_param("mode") ? std::atoi(req.get_param_value("mode").c_str()) : -1;
    const ModeDescriptor* mode = FindMode(*m, modeNumber);
    if (!mode) throw BadRequest(m->name + " has no such mode");
    // which or sheet equal to "2" selects the second sheet's table; any other value selects the
    // first.
    const bool second = req.get_param_value("which") == "2" || req.get_param_value("sheet") == "2";
    const SheetTable* table = second ? mode->sheet2 : mode->sheet;
    if (!table) throw BadRequest(m->name + ": this sheet has no form");
    Json(res, FormFromSheet(*table, req.body));
  });

  // Starts a run and answers 202 with its id at once; the run's state is fetched later through GET
  // /api/runs/{id}.
  http.Post("/api/runs", [this](const httplib::Request& req, httplib::Response& res) {
    const json body = BodyJson(req);
    if (!body.is_object() || !body.contains("module") || !body["module"].is_string())
      throw BadRequest("module: the name of a module");
    const ModuleDescriptor* m = ModuleOf(body["module"].get<std::string>(), res);
    if (!m) return;
    const SheetTexts sheets = SheetsOfRequest(*m, body);
    // A missing settings member is passed on as null.
    const auto settings = SettingsOfRequest(*m, body.value("settings", json()));
    Json(res, {{"id", runs->Start(*m, sheets, settings)}}, 202);
  });
  http.Get("/api/runs", [this](const httplib::Request&, httplib::Response& res) { Json(res, runs->List()); });
  http.Get(R"(/api/runs/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    if (!ValidName(id)) return Error(res, 400, "not a run id");
    // ?wait=S: answer when the run has ended, or after S seconds (at most 60).
    const double wait = req.has_param("wait") ? std::atof(req.get_param_value("wait").c_str()) : 0;
    // atof gives 0 for text that is not a number, and infinite or NaN values are turned into 0
    // here, so Get always receives a finite wait.
    const json run = runs->Get(id, std::isfinite(wait) ? wait : 0);
    if (run.is_null()) return Error(res, 404, "no run " + id);
    Json(res, run);
  });
  // files returns the sheet's bytes, or CSV with csv=1, and data returns it as JSON; id and name
  // pass ValidName before they reach Runs.
  http.Get(R"(/api/runs/([^/]+)/(files|data)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1], kind = req.matches[2], name = req.matches[3];
    if (!ValidName(id) || !ValidName(name)) return Error(res, 400, "not a run id or a result sheet's name");
    const fs::path sheet = runs->ResultSheet(id, name);
    if (sheet.empty()) return Error(res, 404, "no result sheet " + name + " of run " + id);
    if (kind == "data") return Json(res, ResultSheetJson(sheet));
    if (req.get_param_value("csv") == "1") {
      std::ostringstream csv;
      if (!WriteCsv(sheet, csv)) throw ServerFault("cannot read " + name, sheet.string() + ": cannot read it as CSV");
      // The download is named after the sheet's stem with .csv, e.g. a sheet OUT.dat is offered as
      // OUT.csv.
      res.set_header("Content-Disposition", "attachment; filename=\"" + sheet.stem().string() + ".csv\"");
      return res.set_content(csv.str(), "text/csv; charset=utf-8");
    }
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_content(ReadFile(sheet), "application/octet-stream");
  });

  // The library tries handlers in the order they were registered, so the sweep routes must come
  // before the catch-all GET for the page below.
  sweeps->Routes(http);

  // The page: only the files found in the page's directory at start, looked up by name.
  http.Get(R"(/[^?]*)", [this](const httplib::Request& req, httplib::Response& res) {
    const auto it = files.find(req.path);
    // The catch-all also matches GET paths under /api/ that have no route, and these get the same
    // 404 as unknown pages.
    if (req.path.rfind("/api/", 0) == 0 || it == files.end()) {
      Error(res, 404, "no such page or API path: " + req.path);
      return;
    }
    // The file is read on each request, so edits to an indexed file show up, but a file deleted
    // since start answers with an empty body.
    res.set_content(ReadFile(it->second), MimeType(it->second));
  });
}

// The order matters: options get their defaults before Runs and Sweeps read them, Runs exists
// before Sweeps takes it, and routes are installed last because their handlers use these members.
Server::Server(ServerOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  // The pool: its usual threads, and as many again for requests that wait
  // for a run (at most kMaxWaits at once), so that those never hold up the others.
  s.http.new_task_queue = [] { return new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT + kMaxWaits); };
  s.options = std::move(options);
  // A random token is made when none is given, so the API always requires one.
  if (s.options.token.empty()) s.options.token = RandomToken();
  if (s.options.program.empty()) s.options.program = OwnExecutable();
  // The work directory is made absolute once, so later changes to the process's working directory
  // do not move runs and sweeps.
  s.options.work = fs::absolute(s.options.work);
  s.runs = std::make_unique<Runs>(s.options.work, s.options.program);
  s.sweeps = std::make_unique<Sweeps>(s.options.work, s.options.program, *s.runs);
  s.IndexWebFiles();
  s.Routes();
}

Server::~Server() { Stop(); }

bool Server::Bind() {
  State& s = *state_;
  if (s.options.port > 0) {
    // bind_to_port reports only success, so it is turned into the port or -1 to match what
    // bind_to_any_port returns.
    s.port = s.http.bind_to_port(s.options.listen, s.options.port) ? s.options.port : -1;
  } else {
    s.port = s.http.bind_to_any_port(s.options.listen);
  }
  if (s.port <= 0) return false;
  s.hosts = AllowedHosts(s.options.listen, s.port);
  return true;
}

void Server::Serve() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.serveMutex);
    // Stop takes this same mutex, so it either sets stopping before this check, and Serve returns,
    // or it sees serving at 1 and waits for the loop to run.
    if (s.stopping) return;
    s.serving = 1;
  }
  s.http.listen_after_bind();
  s.serving = 2;
}
// The listening socket closes; waiting requests answer at once; the runs
// and sweeps get SIGTERM, and SIGKILL after a short grace: then the pool's
// threads are free and Serve() returns.
void Server::Stop() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.serveMutex);
    s.stopping = true;
  }
  // Serve() may have passed its check without yet running the listening
  // loop, and the library's stop is lost on a loop that does not run yet.
  while (s.serving == 1 && !s.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.http.stop();
  s.runs->Stop();
  s.sweeps->StopAll();
}
int Server::port() const { return state_->port; }
const std::string& Server::token() const { return state_->options.token; }

std::string Server::Url() const {
  const std::string& listen = state_->options.listen;
  // A wildcard listen address cannot serve as a URL's host, so the loopback address takes its
  // place; the token goes in the query string.
  const std::string host = listen == "0.0.0.0" || listen == "::" ? "127.0.0.1" : HostName(listen);
  return "http://" + host + ":" + std::to_string(state_->port) + "/?token=" + state_->options.token;
}

// QUENZARY_WEB_FROM_BIN is joined onto the executable's directory, and lexically_normal folds .
// and .. parts without touching the file system.
fs::path DefaultWebDir() {
  const fs::path bin = OwnExecutable().parent_path();
  return (bin / QUENZARY_WEB_FROM_BIN).lexically_normal();
}

}  // namespace quenzary::serve
