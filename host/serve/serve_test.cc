// The server against a real instance on a free port, through HTTP: what it
// refuses (token, Host, names, sizes), the forms of every module's sheets,
// and a run through the API that gives the key figures `quenzary run` prints.
#include <gtest/gtest.h>
#include <httplib.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <cstdio>
#include <set>
#include <thread>

#include "quenzary/module.h"
#include "quenzary/test_support.h"
#include "run_program.h"
#include "gnuplot_panels.h"
#include "result_json.h"
#include "runs.h"
#include "serve_security.h"
#include "server.h"
#include "sheet_form.h"

namespace quenzary::serve {
namespace {

using test::FreshDir;

// Thirty-two hexadecimal digits, the form RandomToken gives; every server in this file is given it
// and every client sends it in X-Quenzary-Token, so a case without it can only be refused for the
// token.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef";


// A motorstage run of many steps: long enough for what a test does while it runs.
const json kLongRun = {{"module", "motorstage"}, {"values", {{"N", "300000000"}, {"P", "30000000"}}}};

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  // Scans every entry of /proc and keeps the live processes whose parent PID is `parent`; the
  // tests use it to find the processes a server started.
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = ::readdir(proc)) {
    // Entries that are not PIDs ("self", "sys" and the like) give 0 from atoi and are skipped.
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    // A process that ends between readdir and this open leaves the line empty; the rfind below
    // then finds no ')' and the entry is skipped.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // A stat line reads "PID (name) state PPID ..."; the name may itself hold spaces or ')', so
    // the last ')' marks its end, and the state begins two characters after it, past ") ".
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    // Zombies have already exited, so they are not counted: a run that ended but was not yet
    // reaped would otherwise look alive.
    if (rest >> state >> ppid && ppid == parent && state != 'Z') found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// A process that is gone, or a zombie that nobody has reaped yet.
bool Ended(pid_t pid) {
  // Without a readable stat file the process is gone, which counts as ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  // Same layout as in ChildrenOf: the character two past the last ')' is the state, and 'Z' is a
  // zombie. A line that is too short to reach it counts as not ended.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A `quenzary serve` process of its own, as a user starts it: its PID and
// port, once it has printed its address (port 0: it printed none).
struct ServeProcess {
  // Stays -1 when the pipe cannot be made.
  pid_t pid = -1;
  // The tests assert it is above 0 before they use the server.
  int port = 0;
  // Whatever the process printed until the first newline (possibly a little more); the port is
  // read from it.
  std::string out;
};

// Starts the program as a separate process with stdout on a pipe, on port 0 so the kernel picks a
// free port, then reads until the first line is in. That line must therefore carry the address.
ServeProcess StartServe(const fs::path& dir) {
  ServeProcess p;
  int pipe[2];
  // On failure, pid -1 and port 0 are returned, and the caller's port check fails.
  if (::pipe(pipe) != 0) return p;
  // In the child, stdout becomes the pipe's write end; if exec fails it leaves with 127, so no
  // second copy of the test runs on.
  p.pid = ::fork();
  if (p.pid == 0) {
    ::dup2(pipe[1], 1);
    ::close(pipe[0]);
    ::execl(QUENZARY_PROGRAM, QUENZARY_PROGRAM, "serve", "--port", "0", "--token", kToken, "--dir", dir.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe[1]);
  // The parent closes its copy of the write end first, so read returns 0 once the child has closed
  // its stdout, and the loop cannot wait forever on a child that printed nothing.
  char buffer[256];
  ssize_t n;
  while (p.out.find('\n') == std::string::npos && (n = ::read(pipe[0], buffer, sizeof buffer)) > 0)
    p.out.append(buffer, n);
  ::close(pipe[0]);
  const std::size_t colon = p.out.find("127.0.0.1:");
  if (colon != std::string::npos) p.port = std::atoi(p.out.c_str() + colon + 10);
  return p;
}

// A server on `work` with the test's token, running this build's program.
ServerOptions OptionsIn(const fs::path& work) {
  // Options for tests that start their own Server in this process, each on a directory of its own,
  // so they share no runs or sweeps with the suite's server.
  ServerOptions o;
  o.work = work;
  o.token = kToken;
  o.program = QUENZARY_PROGRAM;
  return o;
}

httplib::Client ClientOf(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_default_headers({{"X-Quenzary-Token", kToken}});
  // Sixty seconds, so the long-polling requests with ?wait= below are answered by the server
  // before the client gives up.
  c.set_read_timeout(60, 0);
  return c;
}

json GetJson(httplib::Client& c, const std::string& path) {
  // Works against any server's client, where ServeTest::Get works only against the suite's shared
  // one.
  const auto r = c.Get(path.c_str());
  // The failure is recorded, but the call still returns, so one bad answer does not stop the test
  // at once.
  EXPECT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : "no answer");
  // Parsing without exceptions gives a discarded value on a body that is not JSON, and no answer
  // gives null; callers then see neither an object nor the expected fields.
  return r ? json::parse(r->body, nullptr, false) : json();
}

std::string PostId(httplib::Client& c, const std::string& path, const json& body) {
  // Run and sweep requests are accepted with 202 and go on in the background; the body names the
  // new id.
  const auto r = c.Post(path.c_str(), body.dump(), "application/json");
  EXPECT_TRUE(r && r->status == 202) << path << ": " << (r ? r->body : "no answer");
  // An empty id marks a refusal, which callers check before polling.
  return r && r->status == 202 ? json::parse(r->body)["id"].get<std::string>() : std::string();
}

// Asks until `done` holds of the answer, at most `tries` times 50 ms.
json PollUntil(httplib::Client& c, const std::string& path, const std::function<bool(const json&)>& done,
               int tries = 1200) {
  // Returns the last answer even when `done` never held, so the caller's own expectations report
  // what the state was. The default of 1200 tries is about 60 s of sleeping.
  json j;
  for (int i = 0; i < tries; ++i) {
    j = GetJson(c, path);
    // The answer is checked before the sleep, so an answer that already holds costs no wait.
    if (done(j)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return j;
}

// Anything beyond "preparing" and "running" (done, failed, stopped) counts as ended. The is_object
// check makes a failed request, which GetJson returns as null, count as not ended.
bool SweepEnded(const json& s) { return s.is_object() && s["status"] != "preparing" && s["status"] != "running"; }

// One Server for every TEST_F of this suite, started once on a thread and stopped after the last
// test. Its work directory lives through all of them, so runs and sweeps of one test are still
// listed in the next.
class ServeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static pointers, because the server and its thread must be made in the suite's setup and
    // live until its teardown, across all tests.
    work_ = new fs::path(FreshDir("serve"));
    fs::create_directories(*work_ / "web");
    // A one-line page, so that "/" has something to serve for the cases that ask for it without a
    // token.
    std::ofstream(*work_ / "web" / "index.html") << "<!doctype html><title>quenzary</title>";
    ServerOptions o;
    o.work = *work_;
    o.token = kToken;
    o.web = *work_ / "web";
    o.program = QUENZARY_PROGRAM;
    // Unlike OptionsIn, these options name a web directory, which the page cases need.
    server_ = new Server(o);
    // Bind comes before the thread starts, so port() is known as soon as setup returns.
    ASSERT_TRUE(server_->Bind());
    // Serve blocks until Stop, so it runs on a thread of its own.
    thread_ = new std::thread([] { server_->Serve(); });
  }
  static void TearDownTestSuite() {
    // Stop makes Serve return; only after the join is it safe to delete the server the thread
    // used.
    server_->Stop();
    thread_->join();
    delete server_;
    delete thread_;
  }

  // A client that sends the token and the server's own Host.
  static httplib::Client Client() {
    // The same settings as ClientOf, for the suite's own server.
    httplib::Client c("127.0.0.1", server_->port());
    c.set_default_headers({{"X-Quenzary-Token", kToken}});
    c.set_read_timeout(60, 0);
    return c;
  }

  // Expects 200, so it suits only paths that must succeed; refusals are asked for with Client()
  // directly.
  static json Get(const std::string& path) {
    const auto r = Client().Get(path.c_str());
    EXPECT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : "no answer");
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  // Posts a run and waits for its end.
  static json RunToEnd(const json& body) {
    // Posts the run and then long-polls for it with ?wait=30, up to ten times, so a run may take
    // about five minutes before the test gives up.
    const auto r = Client().Post("/api/runs", body.dump(), "application/json");
    EXPECT_TRUE(r && r->status == 202) << (r ? r->body : "no answer");
    if (!r || r->status != 202) return json();
    // The id is a string in the 202 answer; a refusal has already returned an empty json above.
    const std::string id = json::parse(r->body)["id"];
    for (int i = 0; i < 10; ++i) {
      json run = Get("/api/runs/" + id + "?wait=30");
      // The analyses' plots come after the figures.
      for (int n = 0; n < 600 && run.value("plotsPending", false); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        run = Get("/api/runs/" + id);
      }
      // Any status past queued and running ends the wait, refused and failed as well as done, so
      // callers check the status themselves.
      if (run["status"] != "queued" && run["status"] != "running") return run;
    }
    // Reached only after all ten waits found the run still queued or running.
    ADD_FAILURE() << "the run " << id << " did not end";
    return json();
  }

  // The suite's work directory, under which the shared server keeps runs/, sweeps/ and web/.
  static fs::path* work_;
  static Server* server_;
  static std::thread* thread_;
};

// Static members need one definition outside the class; they stay null until SetUpTestSuite.
fs::path* ServeTest::work_ = nullptr;
Server* ServeTest::server_ = nullptr;
std::thread* ServeTest::thread_ = nullptr;

// Each case sends one request with its own Host, token and body to the shared server and checks
// the status. Every refusal must answer JSON with "error" and nothing from a file outside the
// server's lists.
TEST_F(ServeTest, RefusesRequestsWithoutTokenFromOtherHostsWithPathsOrTooLarge) {
  // The Host an ordinary client sends to this server.
  const std::string own = "127.0.0.1:" + std::to_string(server_->port());
  struct Case {
    const char* what;
    std::string method, path, token, host;
    std::size_t bodySize;
    int status;
  } cases[] = {
      {"the token and the own address", "GET", "/api/modules", kToken, own, 0, 200},
      {"localhost is the own address too", "GET", "/api/modules", kToken,
       "localhost:" + std::to_string(server_->port()), 0, 200},
      {"no token", "GET", "/api/modules", "", own, 0, 403},
      {"a wrong token", "GET", "/api/modules", "0123456789abcdef0123456789abcdeX", own, 0, 403},
      {"a token in the query is no token", "GET", "/api/modules?token=" + std::string(kToken), "", own, 0, 403},
      {"another host name (DNS rebinding)", "GET", "/api/modules", kToken,
       "evil.example:" + std::to_string(server_->port()), 0, 403},
      {"the page from another host name", "GET", "/", "", "evil.example", 0, 403},
      {"an IP address, which no DNS server points elsewhere", "GET", "/api/modules", kToken,
       "10.1.2.3:" + std::to_string(server_->port()), 0, 200},
      {"an IP address with another port", "GET", "/api/modules", kToken, "10.1.2.3:1", 0, 403},
      {"a name that ends like an address", "GET", "/api/modules", kToken,
       "evil.10.1.2.3:" + std::to_string(server_->port()), 0, 403},
      {"no Host", "GET", "/api/modules", kToken, "", 0, 403},
      {"the page needs no token", "GET", "/", "", own, 0, 200},
      {"a name with dots", "GET", "/api/modules/..", kToken, own, 0, 400},
      {"a run id with dots", "GET", "/api/runs/..", kToken, own, 0, 400},
      {"a path as a run id", "GET", "/api/runs/..%2F..%2Fetc/files/passwd", kToken, own, 0, 404},
      {"a path as a sheet's name", "GET", "/api/runs/x/files/..%2F..%2Fetc%2Fpasswd", kToken, own, 0, 404},
      {"a path as a page", "GET", "/..%2F..%2F..%2Fetc%2Fpasswd", "", own, 0, 404},
      {"an unknown module", "GET", "/api/modules/nosuchmodule", kToken, own, 0, 404},
      {"a path as a sweep id", "GET", "/api/sweeps/a..b/table", kToken, own, 0, 400},
      {"a body over 8 MB", "POST", "/api/modules/platebend/check", kToken, own, (8u << 20) + 1, 413},
      {"a body that is no JSON", "POST", "/api/modules/platebend/check", kToken, own, 10, 400},
  };
  // A new client per case, so no header of one case is left over for the next.
  for (const Case& c : cases) {
    httplib::Client client("127.0.0.1", server_->port());
    // Setting Host explicitly replaces the one the client would send; in the "no Host" case the
    // value is empty.
    httplib::Headers headers = {{"Host", c.host}};
    // An empty token in the table means the header is left out altogether, which differs from a
    // wrong token.
    if (!c.token.empty()) headers.insert({"X-Quenzary-Token", c.token});
    // The POST body is bodySize characters 'x': 8 MB plus one byte for the size limit (8u << 20 is
    // kMaxBody), and 10 for a body that is not JSON.
    const auto r = c.method == "GET" ? client.Get(c.path.c_str(), headers)
                                     : client.Post(c.path.c_str(), headers, std::string(c.bodySize, 'x'),
                                                   "application/json");
    // ASSERT stops the loop, since r is dereferenced below.
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    if (c.status != 200) {
      // Parsing without exceptions, so a body that is not JSON fails the expectation instead of
      // throwing.
      EXPECT_TRUE(json::parse(r->body, nullptr, false).contains("error")) << c.what << ": " << r->body;
      // "root:" would appear if the contents of /etc/passwd had been served for one of the path
      // cases.
      EXPECT_EQ(r->body.find("root:"), std::string::npos) << c.what;
    }
  }
}

// Every mode's form, filled with the example values, makes the sheet that
// `template` prints, and reading that sheet back gives the form again.
TEST(SheetForm, ExampleFormsMakeTheTemplateAndReadBack) {
  // Walks every module, every mode, and both of a mode's sheets; a mode with no second sheet has a
  // null sheet2, which is skipped.
  for (const ModuleDescriptor& m : Modules())
    for (const ModeDescriptor& mode : m.modes)
      for (const SheetTable* table : {mode.sheet, mode.sheet2}) {
        if (!table) continue;
        // Names module, mode and file in every failure message, since the loops cover many tables.
        SCOPED_TRACE(m.name + " mode " + std::to_string(mode.mode) + " " + table->file());
        // An empty form must give the template unchanged, so every cell the form leaves out keeps
        // its example value.
        EXPECT_EQ(SheetFromForm(*table, json::object()), table->Template());
        // The form read back from the template must make the same sheet again.
        const json form = FormFromSheet(*table, table->Template());
        EXPECT_EQ(SheetFromForm(*table, form), table->Template());
        // Each parameter's text in the form is its example, as in the template.
        for (const ParamInfo& p : table->params()) EXPECT_EQ(form["values"].value(p.name, std::string()), std::string(p.example)) << p.name;
      }
}

TEST(SheetForm, RefusesNamesTheTableLacksAndRecordsBeyondTheSheet) {
  // The first mode of platebend; its sheet is the one the three refused forms are tried on.
  const ModeDescriptor& mode = FindModule("platebend")->modes[0];
  struct Case {
    const char* what;
    json form;
  } cases[] = {
      {"an unknown parameter", {{"values", {{"nosuch", "1"}}}}},
      {"a value that is no text", {{"values", {{"E", json::array()}}}}},
      {"an unknown group", {{"rows", {{"nosuch", json::array()}}}}},
  };
  // Each form names something the sheet has no place for and must throw BadRequest, which the
  // server answers as 400.
  for (const Case& c : cases) EXPECT_THROW(SheetFromForm(*mode.sheet, c.form), BadRequest) << c.what;
  // Then, for every group of every mode's first sheet, a form with too many records for that
  // group.
  for (const ModuleDescriptor& m : Modules())
    for (const ModeDescriptor& md : m.modes)
      if (md.sheet)
        for (const RowGroup& g : md.sheet->groups()) {
          // rows - firstRow + 1 records, one more than the count rows - firstRow; with rows 40 and
          // firstRow 10 that is 31 records, each with an empty label.
          const json records(static_cast<std::size_t>(md.sheet->geometry().rows - g.firstRow + 1),
                             json{{"label", ""}});
          // The form's rows are keyed by the group's title, as in FormFromSheet.
          EXPECT_THROW(SheetFromForm(*md.sheet, {{"rows", {{g.title, records}}}}), BadRequest) << m.name;
        }
}

// Result sheets read as blocks: tables under their titles (units split off,
// an index kept), images by their axis line, a heading naming what follows.
TEST(ResultSheet, ReadsTablesImagesAndHeadingsAsBlocks) {
  // A fresh directory for OUT.xls, which every case rewrites.
  const fs::path dir = FreshDir("serve-sheets");
  struct Case {
    const char* what;
    std::string text;
    json kinds, titles;
    std::vector<std::pair<std::string, std::string>> firstColumn;  // per block: name and unit of a table's first
    json plotKinds;
  } cases[] = {
      {"a table with units", "time(s)\tx(mm)\r\n0\t1\r\n1\t2\r\n", {"table"}, {""}, {{"time", "s"}}, {"lines"}},
      {"a figure that is no number stays in its row", "x\ty\r\n0\tnan\r\n1\t2\r\n", {"table"}, {""}, {{"x", ""}},
       {"lines"}},
      {"an image under a heading", "image I[i][j]\r\n\t-1\t0\t1\r\n-1\t1\t2\t3\r\n1\t4\t5\t6\r\n",
       {"image"}, {"image I[i][j]"}, {{"", ""}}, {"heatmap"}},
      {"an image without one", "\t0\t1\r\n0\t1\t2\r\n", {"image"}, {""}, {{"", ""}}, {"heatmap"}},
      {"headed tables, numbered points", "path\r\ni\tX(i)\tY(i)\r\n0\t1\t2\r\n\r\nspots\r\nNo\tX(i)\tY(i)\r\n1\t0\t0\r\n",
       {"table", "table"}, {"path", "spots"}, {{"i", ""}, {"No", ""}}, {"lines", "scatter"}},
  };
  // Each case writes its text as OUT.xls with CRLF line ends and tabs, reads it back as blocks,
  // then checks the plots PlotsOf makes of the same file.
  for (const Case& c : cases) {
    // Opening without std::ios::app truncates the file, so no case sees the text of the one
    // before; binary keeps the "\r\n" as written.
    std::ofstream(dir / "OUT.xls", std::ios::binary) << c.text;
    // Yields "blocks", and, for a sheet that is a single image, "image"; the loop below uses the
    // blocks.
    const json sheet = ResultSheetJson(dir / "OUT.xls");
    const json& blocks = sheet["blocks"];
    // ASSERT, because the loop indexes c.kinds and c.titles by the block index.
    ASSERT_EQ(blocks.size(), c.kinds.size()) << c.what << ": " << sheet.dump();
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_EQ(blocks[b]["kind"], c.kinds[b]) << c.what;
      EXPECT_EQ(blocks[b]["title"], c.titles[b]) << c.what;
      if (c.kinds[b] == "table") {
        EXPECT_EQ(blocks[b]["columns"][0]["name"], c.firstColumn[b].first) << c.what;
        EXPECT_EQ(blocks[b]["columns"][0]["unit"], c.firstColumn[b].second) << c.what;
      }
    }
    // One plot per block in these cases; the table whose first column is "No" comes out as a
    // scatter, the others as lines, images as heatmaps.
    const json plots = PlotsOf(dir, {"OUT.xls"});
    ASSERT_EQ(plots.size(), c.plotKinds.size()) << c.what;
    for (std::size_t p = 0; p < plots.size(); ++p) EXPECT_EQ(plots[p]["kind"], c.plotKinds[p]) << c.what;
  }
  // A lone image: the first row holds the x values after a leading tab, and each further row a y
  // value followed by its z row.
  std::ofstream(dir / "OUT.xls", std::ios::binary) << "\t-1\t0\t1\r\n-1\t1\t2\t3\r\n1\t4\t5\t6\r\n";
  // Here, x is -1, 0, 1; y is -1 and 1; and z has one row per y, 1 2 3 and 4 5 6.
  const json image = ResultSheetJson(dir / "OUT.xls")["image"];
  EXPECT_EQ(image["x"], json({-1, 0, 1}));
  EXPECT_EQ(image["y"], json({-1, 1}));
  EXPECT_EQ(image["z"], json({{1, 2, 3}, {4, 5, 6}}));
}

// The analyses' plots read from their gnuplot scripts: each case a script
// and, per panel, a summary of what the page draws. Lines the reader does
// not know (functions, "+", expressions, paths) are left out, never errors.
TEST(ScriptPanels, ReadsDatablocksSheetsPanelsAxesAndSkipsWhatItDoesNotKnow) {
  // The scripts here name sheets relative to this directory.
  const fs::path dir = FreshDir("serve-scripts");
  // The sheet the third case plots with "skip 1", which passes over its header row: column 1 is r,
  // column 2 w, column 3 M.
  std::ofstream(dir / "OUT_M.xls", std::ios::binary) << "r(mm)\tw(um)\tM\r\n0\t5\t1\r\n1\t4\t2\r\n";
  // kind name "title" xlabel/ylabel [log x, log y, equal] {series: name mode x -> y; ...}
  auto summary = [](const json& p) {
    // The summary packs one panel into a line, so each case compares all of its panels as strings.
    std::string s = p["kind"].get<std::string>() + " " + p["name"].get<std::string>() + " \"" +
                    p["title"].get<std::string>() + "\" " + p["x"]["label"].get<std::string>() + "/" +
                    p["y"]["label"].get<std::string>();
    // A heatmap summary ends after its x values, y values and z rows, with " log" for a log colour
    // scale.
    if (p["kind"] == "heatmap")
      return s + " " + p["x"]["values"].dump() + p["y"]["values"].dump() + p["z"].dump() + (p["zlog"] ? " log" : "");
    // The letters stand for log x, log y, and equal axes ("="), in that order.
    s += std::string(" [") + (p["xlog"] ? "x" : "") + (p["ylog"] ? "y" : "") + (p["equalAxes"] ? "=" : "") + "]";
    if (p.contains("y2")) s += " y2:" + p["y2"]["label"].get<std::string>();
    if (p.contains("note")) s += " " + p["note"].get<std::string>();
    for (const json& a : p.value("arrows", json::array()))
      s += " |" + a["x0"].dump() + "," + a["y0"].dump() + "->" + a["x1"].dump() + "," + a["y1"].dump() + " " +
           a["xref"].get<std::string>() + "/" + a["yref"].get<std::string>() + "|";
    for (const json& l : p.value("labels", json::array()))
      s += " '" + l["text"].get<std::string>() + "'@" + l["x"].dump() + "," + l["y"].dump() + " " +
           l["xref"].get<std::string>() + "/" + l["yref"].get<std::string>() + " " + l["align"].get<std::string>();
    // Series give "mode" or else "type"; histogram series come out as "bar".
    for (const json& series : p["series"])
      s += " {" + series["name"].get<std::string>() + " " + series.value("mode", series.value("type", "")) +
           (series.contains("yaxis") ? " y2" : "") + " " + series["x"].dump() + "->" + series["values"].dump() + "}";
    // A panel with no series stops after its flags and note, as the last case shows.
    return s;
  };
  // In the first case, the column that is nan becomes null, the title's three strings joined by
  // "." become "loop<br>margins", and the second plot of the multiplot is the panel s-2.
  const struct {
    const char* what;
    std::string script;
    std::vector<std::string> panels;
  } cases[] = {
      {"a two-panel multiplot over one datablock, \"\" its previous source, a constant line skipped",
       "$R << EOD\n1\t10\t-90\t-3\n100\t-20\t-170\tnan\nEOD\n"
       "set multiplot layout 2,1 title \"loop\".\"\\n\".\"margins\"\nset logscale x\nset ylabel \"dB\"\n"
       "plot $R using 1:2 with lines lw 2 title \"|L|\", \"\" using 1:4 with lines title \"|S|\"\n"
       "set xlabel \"frequency (Hz)\"\nset ylabel \"phase\"\n"
       "plot $R using 1:3 with lines title \"arg L\", -180 with lines dt 2 notitle\nunset multiplot\n",
       {"lines s \"loop<br>margins\" /dB [x] {|L| lines [1.0,100.0]->[10.0,-20.0]} {|S| lines [1.0,100.0]->[-3.0,null]}",
        "lines s-2 \"loop<br>margins\" frequency (Hz)/phase [x] {arg L lines [1.0,100.0]->[-90.0,-170.0]}"}},
      {"equal axes, points, a title of its own; \"+\" with expressions skipped",
       "$P << EOD\n0.5 0.5\nEOD\nset title 'poles'\nset size ratio -1\nset xlabel \"Re z\"\n"
       "plot $P using 1:2 with points pt 2 title \"poles\", \"+\" using (-1):(0) every ::0::0 with points\n",
       {"lines s \"poles\" Re z/ [=] {poles markers [0.5]->[0.5]}"}},
      {"a result sheet of the directory after its heading, one series on the second y axis",
       "set y2label \"M\"\nplot \"OUT_M.xls\" skip 1 using 1:2 with linespoints title \"w\", \\\n"
       "  \"OUT_M.xls\" skip 1 using 1:3 with steps axes x1y2 notitle\n",
       {"lines s \"\" / [] y2:M {w lines+markers [0.0,1.0]->[5.0,4.0]} { lines y2 [0.0,1.0]->[1.0,2.0]}"}},
      {"clustered histograms over labels of the x axis",
       "$S << EOD\n1\t0.5\t-1\ntotal\t0.25\t2\nEOD\nset style data histograms\nset logscale y\n"
       "plot $S using 2:xtic(1) title \"SI\", '' using 3 title \"SII\"\n",
       {"lines s \"\" / [y] {SI bar [\"1\",\"total\"]->[0.5,0.25]} {SII bar [\"1\",\"total\"]->[-1.0,2.0]}"}},
      {"a log axis unset for the next panel only",
       "$A << EOD\n1 2\nEOD\nset logscale xy\nplot $A title \"a\"\nunset logscale y\nplot $A title \"b\"\n",
       {"lines s \"\" / [xy] {a markers [1.0]->[2.0]}", "lines s-2 \"\" / [x] {b markers [1.0]->[2.0]}"}},
      {"a nonuniform matrix as an image, then on a log colour scale",
       "$I << EOD\n2\t-1\t1\n0\t1\t2\n3\t4\tnan\nEOD\nset xlabel \"x\"\nset ylabel \"y\"\n"
       "plot $I nonuniform matrix using 1:2:3 with image notitle\nset logscale cb\n"
       "plot $I nonuniform matrix using 1:2:3 with image notitle\n",
       {"heatmap s \"\" x/y [-1.0,1.0][0.0,3.0][[1.0,2.0],[4.0,null]]",
        "heatmap s-2 \"\" x/y [-1.0,1.0][0.0,3.0][[1.0,2.0],[4.0,null]] log"}},
      {"margins marked by arrows from the bottom to the top of the graph with labels beside them; unset "
       "label keeps the arrows for the next panel; positions in other systems or as expressions are left out",
       "$R << EOD\n1 2\n10 3\nEOD\nset logscale x\n"
       "set arrow 1 from 260.1, graph 0 to 260.1, graph 1 nohead dt 3 lc rgb \"dark-red\"\n"
       "set label 2 \"PM 72 at 260\" at 260.1, graph 0.95 offset 0.5,0 font \",9\"\n"
       "set label 3 \"-1\" at -1,0 center offset -2,1\nset label \"s\" at screen 0.1, 0.2\n"
       "set arrow from graph 0, graph 0 to 1, graph 1\nset arrow from (a), graph 0 to 1, graph 1\n"
       "plot $R with lines title \"L\"\nunset label\nplot $R with lines title \"M\"\n",
       {"lines s \"\" / [x] |260.1,0.0->260.1,1.0 first/graph| 'PM 72 at 260'@260.1,0.95 first/graph left "
        "'-1'@-1.0,0.0 first/first center {L lines [1.0,10.0]->[2.0,3.0]}",
        "lines s-2 \"\" / [x] |260.1,0.0->260.1,1.0 first/graph| {M lines [1.0,10.0]->[2.0,3.0]}"}},
      {"nothing it can draw: empty panels, as the pictures are, with the labels that say why",
       "plot sin(x)\nset frobnicate 3\nset label 1 \"no value\" at graph 0.5, graph 0.5\nplot $NONE using 1:2\n"
       "unset label\nplot \"../OUT_M.xls\" using 1:2, \"/etc/passwd\"\nplot\n$U << EOD\n1 2\n",
       {"lines s \"\" / []", "lines s-2 \"\" / [] no value", "lines s-3 \"\" / []"}},
  };
  // "s" is the name the panels are given: the first is s, the next s-2, then s-3. dir is where
  // sheet names are found; "../OUT_M.xls" and "/etc/passwd" in the last case yield nothing.
  for (const auto& c : cases) {
    // A script line the reader does not know leaves a panel out or empty; no case throws.
    const json panels = PanelsOfScript(c.script, "s", dir);
    std::vector<std::string> got;
    for (const json& p : panels) got.push_back(summary(p));
    // The case's description goes with the failure, since one script may give several panels.
    EXPECT_EQ(got, c.panels) << c.what;
  }
}

// The lens's spot panels of an example run, each titled by the heading of
// its own wavelength's spot table (not the path table's, nor the previous
// wavelength's), and the legend of all wavelengths by wavelength.
TEST(ScriptPanels, SpotPanelsOfTheLensExampleTitledByTheirOwnWavelength) {
  // Runs the lens example and writes its gnuplot scripts with the command-line program, then reads
  // the panels back as the server would.
  const fs::path dir = FreshDir("serve-lens-scripts");
  // RunProgram runs the program in `dir`, so "out" is dir/out.
  ASSERT_EQ(RunProgram({QUENZARY_PROGRAM, "run", "lensdesign", "-o", "out"}, dir).status, 0);
  ASSERT_EQ(RunProgram({QUENZARY_PROGRAM, "plot", "out", "--scripts"}, dir).status, 0);
  std::vector<std::string> titles, legend;
  // ScriptPanels reads every script of the run's directory; only panels whose names begin with
  // "lensdesign-spots" are kept.
  for (const json& p : ScriptPanels(dir / "out")) {
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (p["name"].get<std::string>().rfind("lensdesign-spots", 0) != 0) continue;
    titles.push_back(p["title"]);
    for (const json& series : p["series"]) legend.push_back(series["name"]);
  }
  // Each spot panel is titled by a wavelength's name joined to the heading of its spot table.
  const std::string spots = "（スポットダイアグラム）";
  EXPECT_EQ(titles, (std::vector<std::string>{"波長1" + spots, "波長2" + spots, "波長3" + spots, "all wavelengths"}));
  // The three per-wavelength panels each hold one unnamed series; the last panel has one series
  // per wavelength, named by it.
  EXPECT_EQ(legend, (std::vector<std::string>{"", "", "", "波長1", "波長2", "波長3"}));
}

// What the page shows of a run is what `quenzary run` prints: the key
// figures to the digit; a refused value names its cell, as `check` does.
TEST_F(ServeTest, RunThroughTheApiGivesTheFiguresOfTheCommandLine) {
  // Projection's example values, with no form sent.
  const json run = RunToEnd({{"module", "projection"}});
  ASSERT_EQ(run["status"], "done") << run.dump();
  const fs::path dir = FreshDir("serve-cli");
  // The same module run from the command line on its example sheet, for the figures to compare.
  const ProgramRun cli = RunProgram({QUENZARY_PROGRAM, "run", "projection", "-o", "out"}, dir);
  ASSERT_EQ(cli.status, 0) << cli.err;
  std::string shown;
  for (const json& f : run["figures"]) {
    // Each figure is printed in the command line's layout: name padded to 24, text to 12, then the
    // unit, left out when it is "-".
    char line[512];
    const std::string unit = f["unit"];
    std::snprintf(line, sizeof line, "  %-24s %-12s %s\n", f["name"].get<std::string>().c_str(),
                  f["text"].get<std::string>().c_str(), unit == "-" ? "" : unit.c_str());
    // A figure with a value must show as that value formatted "%.6g"; 0.000123456789, for example,
    // gives "0.000123457".
    if (!f["value"].is_null()) {
      char number[64];
      std::snprintf(number, sizeof number, "%.6g", f["value"].get<double>());
      EXPECT_EQ(number, f["text"].get<std::string>()) << "the value is the number shown";
    }
    shown += line;
  }
  // Everything after the command line's first line must match the figures as printed here,
  // character for character.
  EXPECT_EQ(shown, cli.out.substr(cli.out.find('\n') + 1));
  ASSERT_FALSE(run["files"].empty());
  const std::string file = run["files"][0];
  // /data/ answers the sheet as JSON blocks, while /files/ answers its bytes.
  const json data = Get("/api/runs/" + run["id"].get<std::string>() + "/data/" + file);
  EXPECT_FALSE(data["blocks"].empty());
  const auto sheet = Client().Get(("/api/runs/" + run["id"].get<std::string>() + "/files/" + file).c_str());
  ASSERT_TRUE(sheet && sheet->status == 200);
  // The sheet from the API must equal the one the command line wrote for the same run.
  EXPECT_EQ(sheet->body, test::Slurp(dir / "out" / file)) << "the result sheet byte for byte";
  // Every script `quenzary plot` writes for the run is a plot of the run's, with its data inline.
  ASSERT_EQ(RunProgram({QUENZARY_PROGRAM, "plot", "out", "--scripts"}, dir).status, 0);
  int scripts = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir / "out")) {
    if (e.path().extension() != ".gp") continue;
    ++scripts;
    const std::string name = e.path().stem().string();
    // The plot is found by the script's file name without ".gp".
    const auto panel = std::find_if(run["plots"].begin(), run["plots"].end(), [&](const json& p) { return p.value("name", "") == name; });
    ASSERT_NE(panel, run["plots"].end()) << name << " is not among " << run["plots"].dump().substr(0, 400);
    // A plot with a "file" key would point at the script's data instead of carrying it.
    EXPECT_FALSE(panel->contains("file")) << name;
  }
  EXPECT_GT(scripts, 0);

  // s = 7 is refused at cell C3; the run ends "refused" and names the cell.
  const json refused = RunToEnd({{"module", "platebend"}, {"values", {{"s", "7"}}}});
  EXPECT_EQ(refused["status"], "refused") << refused.dump();
  EXPECT_EQ(refused["refusal"]["cell"], "C3") << refused.dump();
  // check answers 200 even for a sheet that would be refused, and lists the problems with their
  // cells and severities.
  const auto check = Client().Post("/api/modules/platebend/check", json({{"values", {{"s", "7"}}}}).dump(),
                                   "application/json");
  ASSERT_TRUE(check && check->status == 200);
  const json problems = json::parse(check->body)["problems"];
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems[0]["cell"], "C3");
  EXPECT_EQ(problems[0]["severity"], "error");
}

// A long run's page shows how far the module has got while it runs, and
// all of it once it is done.
TEST_F(ServeTest, RunShowsItsProgressWhileItRuns) {
  // Far fewer steps than kLongRun, so it ends within the loop's limit, yet is long enough to be
  // seen running.
  const json body = {{"module", "motorstage"}, {"values", {{"N", "12000000"}, {"P", "1200000"}}}};
  const auto r = Client().Post("/api/runs", body.dump(), "application/json");
  ASSERT_TRUE(r && r->status == 202) << (r ? r->body : "no answer");
  const std::string id = json::parse(r->body)["id"];
  std::vector<double> seen;
  json run;
  // Asks every 20 ms, at most 6000 times (about 2 minutes), recording each numeric progress while
  // the run is queued or running.
  for (int n = 0; n < 6000; ++n) {
    run = Get("/api/runs/" + id);
    if (run["status"] != "queued" && run["status"] != "running") break;
    // A run whose progress is not yet known sends a non-number, which is skipped.
    if (run["progress"].is_number()) seen.push_back(run["progress"].get<double>());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(run["status"], "done") << run.dump().substr(0, 400);
  // A done run reports progress 1.0 even if no step was seen at the end.
  EXPECT_EQ(run["progress"], 1.0);
  ASSERT_FALSE(seen.empty()) << "no progress while the run ran";
  // The progress seen never goes back; equal steps are allowed.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // At least one value lies strictly between 0 and 1, so progress came during the run and not only
  // at its ends.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double d) { return d > 0 && d < 1; }));
}

// A sweep from the page runs to its end and its table lists every case; a
// sweep started from the command line in the work directory shows too.
TEST_F(ServeTest, SweepsOfThePageAndOfTheCommandLineShowWithTheirTables) {
  // lin(4,12,3) gives t = 4, 8, 12, three cases run one at a time.
  const auto r = Client().Post(
      "/api/sweeps",
      json({{"module", "platebend"}, {"axes", {{{"parameter", "t"}, {"values", "lin(4,12,3)"}}}}, {"jobs", 1}}).dump(),
      "application/json");
  ASSERT_TRUE(r && r->status == 202) << (r ? r->body : "no answer");
  const std::string id = json::parse(r->body)["id"];
  json sweep;
  for (int i = 0; i < 600; ++i) {
    sweep = Get("/api/sweeps/" + id);
    if (sweep["status"] != "preparing" && sweep["status"] != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(sweep["status"], "done") << sweep.dump();
  EXPECT_EQ(sweep["total"], 3);
  // started is a time of exactly 20 characters, for the page's sweep and for the command line's
  // below.
  EXPECT_EQ(sweep.value("started", "").size(), 20u) << "when it started: " << sweep.dump();
  const json table = Get("/api/sweeps/" + id + "/table");
  std::map<std::string, json> columns;
  // Maps each column's name to its values, one per case in case order.
  for (const json& c : table["columns"]) columns[c["name"]] = c["values"];
  EXPECT_EQ(columns["t"], json({4, 8, 12})) << table.dump();
  EXPECT_EQ(columns["status"], json({"ok", "ok", "ok"}));
  // A case opens as a run of its own sheets, with the figures of its row.
  const auto posted = Client().Post(("/api/sweeps/" + id + "/cases/2/run").c_str(), "", "application/json");
  // Cases are numbered from 1, so case 2 is t = 8, the row at index 1 of the columns.
  ASSERT_TRUE(posted && posted->status == 202) << (posted ? posted->body : "no answer");
  const json run = Get("/api/runs/" + json::parse(posted->body)["id"].get<std::string>() + "?wait=30");
  ASSERT_EQ(run["status"], "done") << run.dump();
  ASSERT_FALSE(run["figures"].empty());
  const json& figure = run["figures"][0];
  char text[64];
  // The run's first figure, formatted "%.6g" from that row of the table, must equal the text the
  // run shows.
  std::snprintf(text, sizeof text, "%.6g", columns[figure["name"].get<std::string>()][1].get<double>());
  EXPECT_EQ(figure["text"], text) << figure.dump();
  // 0 and 4 lie outside cases 1 to 3 and are refused with 400.
  for (const char* k : {"0", "4"}) {
    const auto r = Client().Post(("/api/sweeps/" + id + "/cases/" + k + "/run").c_str(), "", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << "case " << k;
  }

  // A sweep written by the command line under the shared work directory, not through the server.
  fs::create_directories(*work_ / "mine");
  const ProgramRun cli =
      RunProgram({QUENZARY_PROGRAM, "sweep", "platebend", "-o", "mine/a", "--set", "t=4,5", "--jobs", "1"}, *work_);
  ASSERT_EQ(cli.status, 0) << cli.err;
  // The server finds it by its directory: mine/a is listed with the id "mine.a".
  const json listed = Get("/api/sweeps");
  // find_if over a json array, since /api/sweeps answers a list.
  const auto it = std::find_if(listed.begin(), listed.end(), [](const json& s) { return s["id"] == "mine.a"; });
  ASSERT_NE(it, listed.end()) << listed.dump();
  EXPECT_EQ((*it)["status"], "done");
  EXPECT_EQ((*it)["total"], 2);
  EXPECT_EQ((*it).value("started", "").size(), 20u) << "when it started: " << it->dump();
}


// Sweeps asked for at the same moment each get an id and sheets of their own.
TEST_F(ServeTest, SweepsAskedForTogetherGetTheirOwnIdsAndSheets) {
  // Four sweeps posted from four threads at once, each with its own nu, so each base sheet shows
  // whose it is.
  const std::vector<std::string> nus = {"0.2", "0.25", "0.3", "0.35"};
  std::vector<std::string> ids(nus.size());
  std::vector<std::thread> posts;
  for (std::size_t i = 0; i < nus.size(); ++i)
    posts.emplace_back([&, i] {
      // Each thread makes its own client; one client is not shared between threads.
      httplib::Client c = Client();
      // Each thread writes only its own slot of ids, so no lock is needed.
      ids[i] = PostId(c, "/api/sweeps",
                      {{"module", "platebend"}, {"values", {{"nu", nus[i]}}},
                       {"axes", {{{"parameter", "t"}, {"values", "4,8"}}}}, {"jobs", 1}});
    });
  for (std::thread& t : posts) t.join();
  // Four distinct ids: none of the simultaneous posts got another's id.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), nus.size()) << json(ids).dump();
  const ModeDescriptor& mode = FindModule("platebend")->modes[0];
  httplib::Client c = Client();
  for (std::size_t i = 0; i < nus.size(); ++i) {
    // A post that failed was already reported by PostId, and has no sweep to check.
    if (ids[i].empty()) continue;
    const json sweep = PollUntil(c, "/api/sweeps/" + ids[i], SweepEnded);
    EXPECT_EQ(sweep["status"], "done") << sweep.dump();
    EXPECT_EQ(sweep["total"], 2) << sweep.dump();
    // /sheet builds the sheet a form with this nu makes, without running it.
    const auto sheet = c.Post("/api/modules/platebend/sheet", json({{"values", {{"nu", nus[i]}}}}).dump(),
                              "application/json");
    ASSERT_TRUE(sheet && sheet->status == 200);
    // The sweep's base sheet under sweeps/ID/base must be exactly that sheet, so no sweep wrote
    // into another's directory.
    EXPECT_EQ(test::Slurp(*work_ / "sweeps" / ids[i] / "base" / SheetFileName(mode, false)), sheet->body)
        << "the base sheet of the sweep with nu " << nus[i];
  }
}

// `quenzary sweep` runs more than 10^4 cases only with --yes; the API only
// with "yes": true, and refuses at once without it, saying how many.
TEST_F(ServeTest, SweepsOfMoreThanTenThousandCasesNeedYes) {
  // lin(1,12,20001) gives 20001 cases, more than the 10000 allowed without "yes".
  const json axis = {{"parameter", "t"}, {"values", "lin(1,12,20001)"}};
  const struct {
    const char* what;
    json body;
    int status;
  } cases[] = {
      {"one axis of 20001 values", {{"axes", {axis}}}, 409},
      {"two axes of 101 × 100",
       {{"axes", {{{"parameter", "t"}, {"values", "lin(1,12,101)"}}, {{"parameter", "nu"}, {"values", "lin(0.1,0.3,100)"}}}}},
       409},
      {"10001 random draws",
       {{"random", {{"count", 10001}, {"seed", 1}, {"vary", {{{"parameter", "nu"}, {"distribution", "±0.01"}}}}}}}, 409},
      {"a product beyond any count",
       {{"axes", {{{"parameter", "t"}, {"values", "lin(1,12,1000000)"}}, {{"parameter", "nu"}, {"values", "lin(0.1,0.3,1000000)"}},
                  {{"parameter", "E"}, {"values", "lin(1,2,1000000)"}}}}},
       409},
      {"yes that is no boolean", {{"axes", {axis}}, {"yes", "sure"}}, 400},
  };
  // The shared server already lists the sweeps of earlier tests, so the count is compared before
  // and after.
  const std::size_t before = Get("/api/sweeps").size();
  // Each case adds the module to its body: 20001 values; 101 × 100 = 10100 cases; 10001 draws; a
  // product of 10^18, which must still count as too many; and a "yes" that is text, refused as
  // 400.
  for (const auto& c : cases) {
    json body = c.body;
    body["module"] = "platebend";
    // The answer must come at once, before anything is prepared.
    const auto r = Client().Post("/api/sweeps", body.dump(), "application/json");
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    // A 409 names the limit, "more than 10000".
    if (c.status == 409) {
      EXPECT_NE(r->body.find("more than 10000"), std::string::npos) << c.what << ": " << r->body;
    }
  }
  // None of the refused bodies left a sweep behind.
  EXPECT_EQ(Get("/api/sweeps").size(), before) << "no sweep was started";
  // Said so, it starts (and is stopped here at once).
  httplib::Client c = Client();
  // The same axis with "yes": true is accepted.
  const std::string id = PostId(c, "/api/sweeps", {{"module", "platebend"}, {"axes", {axis}}, {"yes", true}, {"jobs", 1}});
  ASSERT_FALSE(id.empty());
  // Waits only until the sweep is past "preparing", when its total is known.
  const json running = PollUntil(c, "/api/sweeps/" + id, [](const json& s) { return s["status"] != "preparing"; });
  EXPECT_EQ(running["total"], 20001) << running.dump();
  // Stopped at once; the answer is not checked.
  c.Post(("/api/sweeps/" + id + "/stop").c_str(), "", "application/json");
  // Waits for its end, so the shared server is not still running it in later tests.
  PollUntil(c, "/api/sweeps/" + id, SweepEnded);
}

// A sweep the command refuses before it has a case says why, as the command
// said it, with the paths it names relative to the work directory; it has
// nothing to resume. A run or sweep the server cannot start says so without
// the paths of the server's machine.
TEST_F(ServeTest, RefusedSweepsSayWhyWithoutTheMachinesPaths) {
  // Both cases are accepted with 202 and then fail while being prepared; the message must carry
  // the cause and not the work directory's path.
  const struct {
    const char* what;
    json body;
    std::string says;
  } cases[] = {
      {"a parameter the sheet lacks", {{"axes", {{{"parameter", "nosuch"}, {"values", "1,2"}}}}}, "nosuch"},
      {"a base sheet that is refused", {{"values", {{"s", "7"}}}, {"axes", {{{"parameter", "t"}, {"values", "4,8"}}}}}, "C3"},
  };
  httplib::Client c = Client();
  for (const auto& k : cases) {
    json body = k.body;
    body["module"] = "platebend";
    // Accepted at once; the refusal comes only when the command prepares the sweep.
    const std::string id = PostId(c, "/api/sweeps", body);
    const json sweep = PollUntil(c, "/api/sweeps/" + id, SweepEnded);
    EXPECT_EQ(sweep["status"], "failed") << k.what << ": " << sweep.dump();
    // prepared is false, not missing: the sweep has no case, so there is nothing to resume.
    EXPECT_EQ(sweep.value("prepared", json()), false) << k.what;
    const std::string message = sweep.value("message", "");
    EXPECT_NE(message.find(k.says), std::string::npos) << k.what << ": " << message;
    // The work directory's absolute path must not appear, only paths relative to it.
    EXPECT_EQ(message.find(work_->string()), std::string::npos) << k.what << ": " << message;
  }

  // A sweep whose definition is damaged: what is wrong with it, without the work directory's path.
  fs::create_directories(*work_ / "damaged");
  // A sweep.def that no sweep wrote; the directory's name becomes the id "damaged".
  std::ofstream(*work_ / "damaged" / "sweep.def") << "nothing a sweep wrote\n";
  // Get expects 200: the sweep is still listed and answered, with the reason in it.
  const json damaged = Get("/api/sweeps/damaged");
  const auto table = Client().Get("/api/sweeps/damaged/table");
  ASSERT_TRUE(table);
  // Its table cannot be read, and the answer is 500.
  EXPECT_EQ(table->status, 500);
  for (const std::string& answer : {damaged.dump(), table->body}) {
    EXPECT_NE(answer.find("not a sweep definition"), std::string::npos) << answer;
    EXPECT_EQ(answer.find(work_->string()), std::string::npos) << answer;
  }
  // Removed, so later tests on the shared server do not list a damaged sweep.
  fs::remove_all(*work_ / "damaged");

  // A second server whose program does not exist, so every run and sweep fails to start.
  const fs::path work = FreshDir("serve-no-program");
  ServerOptions o;
  o.work = work;
  o.token = kToken;
  // A path that cannot be executed; its own text must not reach the answers.
  o.program = "/nonexistent/bin/quenzary";
  Server server(o);
  ASSERT_TRUE(server.Bind());
  std::thread serving([&] { server.Serve(); });
  httplib::Client other = ClientOf(server.port());
  // The run is still accepted with 202; starting it fails afterwards.
  const std::string run = PostId(other, "/api/runs", {{"module", "platebend"}});
  // Long-polls until the failed run is recorded.
  const json failed = GetJson(other, "/api/runs/" + run + "?wait=30");
  EXPECT_EQ(failed["status"], "failed") << failed.dump();
  const std::string sweep = PostId(other, "/api/sweeps", {{"module", "platebend"}, {"axes", {{{"parameter", "t"}, {"values", "4,8"}}}}});
  const json sweepFailed = PollUntil(other, "/api/sweeps/" + sweep, SweepEnded);
  // Both failures carry a message, without the program's path or the work directory.
  for (const json& answer : {failed, sweepFailed}) {
    EXPECT_FALSE(answer.value("message", "").empty()) << answer.dump();
    EXPECT_EQ(answer.dump().find("/nonexistent"), std::string::npos) << answer.dump();
    EXPECT_EQ(answer.dump().find(work.string()), std::string::npos) << answer.dump();
  }
  // Stopped and joined before `server`, which the thread uses, goes out of scope.
  server.Stop();
  serving.join();
}

// Every sweep has an id of its own: a command-line sweep whose id is a
// page's sweep's (sweeps/ID beside ID) or another's (x.y beside x/y) does
// not take it; it is listed by its directory, and an id that names
// several directories is refused, naming them.
TEST_F(ServeTest, SweepIdsNameOneDirectoryEach) {
  // The page's sweep lives in sweeps/ID. Then three command-line sweeps of 3 cases are made in the
  // directories ID, x.y and x/y.
  httplib::Client c = Client();
  const std::string id = PostId(c, "/api/sweeps", {{"module", "platebend"}, {"axes", {{{"parameter", "t"}, {"values", "4,8"}}}}});
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(PollUntil(c, "/api/sweeps/" + id, SweepEnded)["status"], "done");
  // x must exist for the command line to write x/y.
  fs::create_directories(*work_ / "x");
  // A directory named like the page's id lies beside sweeps/ID, and x.y and x/y would both be
  // listed as "x.y".
  for (const std::string& dir : {id, std::string("x.y"), std::string("x/y")}) {
    const ProgramRun cli = RunProgram({QUENZARY_PROGRAM, "sweep", "platebend", "-o", dir, "--set", "t=5,6,7", "--jobs", "1"}, *work_);
    ASSERT_EQ(cli.status, 0) << dir << ": " << cli.err;
  }
  // Every sweep is listed by its directory; a sweep whose id is already taken, or that several
  // directories share, has a null id.
  const json list = Get("/api/sweeps");
  std::set<std::string> ids;
  std::map<std::string, json> byDir;
  for (const json& s : list) {
    byDir[s["dir"]] = s;
    // No string id is listed twice.
    if (s["id"].is_string()) {
      EXPECT_TRUE(ids.insert(s["id"].get<std::string>()).second) << "twice: " << s["id"];
    }
  }
  // The page's sweep keeps its id.
  EXPECT_EQ(byDir["sweeps/" + id]["id"], id);
  // The three command-line sweeps are all listed, each with a null id.
  for (const std::string& dir : {id, std::string("x.y"), std::string("x/y")})
    EXPECT_TRUE(byDir.count(dir) && byDir[dir]["id"].is_null()) << dir << " in " << list.dump().substr(0, 600);
  // The id still leads to the page's sweep of 2 cases.
  EXPECT_EQ(Get("/api/sweeps/" + id)["total"], 2) << "the page's sweep, not the command line's of 3 cases";
  // Asked for by "x.y", which two directories share, the answer is 409 and names x/y.
  const auto clash = Client().Get("/api/sweeps/x.y");
  ASSERT_TRUE(clash);
  EXPECT_EQ(clash->status, 409) << clash->body;
  EXPECT_NE(clash->body.find("x/y"), std::string::npos) << clash->body;
  // A resume by that id is refused the same way and starts nothing.
  const auto resume = Client().Post("/api/sweeps/x.y/resume", "", "application/json");
  ASSERT_TRUE(resume);
  EXPECT_EQ(resume->status, 409) << resume->body;
}

// A stop that comes before the server listens (a SIGTERM at once after
// the address is printed) is kept: Serve() returns instead of listening on.
TEST(ServeStop, AStopBeforeServingIsKept) {
  // Stop is called between Bind and Serve, as a SIGTERM would be right after the address is
  // printed.
  Server server(OptionsIn(FreshDir("serve-stop-early")));
  ASSERT_TRUE(server.Bind());
  // Serve must see this stop when it begins and return.
  server.Stop();
  std::atomic<bool> returned{false};
  std::thread serving([&] {
    server.Serve();
    returned = true;
  });
  // Up to 200 × 50 ms, about 10 s, for Serve to return.
  for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(returned) << "the stop was lost and the server listens on";
  // If the stop was lost, a second one lets the join below return instead of hanging.
  if (!returned) server.Stop();
  serving.join();
}

// The runs newest first, also when a second holds ten or more of them
// (…-10 after …-9, not before …-2).
TEST(ServeHistory, RunsNewestFirstByTimeThenNumber) {
  // Runs written straight into runs/ with no server: two time stamps a second apart, each with
  // numbers 1 to 12, 24 runs in all.
  const fs::path work = FreshDir("serve-history");
  std::vector<std::string> made;
  for (const char* stamp : {"20261213-101010", "20261213-101011"})
    for (int n = 1; n <= 12; ++n) {
      // An id is a time stamp, then a dash and a number.
      const std::string id = std::string(stamp) + "-" + std::to_string(n);
      fs::create_directories(work / "runs" / id);
      // Only the fields the listing reads; started is left empty.
      std::ofstream(work / "runs" / id / "run.json")
          << json({{"id", id}, {"module", "platebend"}, {"mode", 1}, {"status", "done"}, {"started", ""}}).dump();
      made.push_back(id);
    }
  // The server reads the existing runs from its directory.
  Server server(OptionsIn(work));
  ASSERT_TRUE(server.Bind());
  std::thread serving([&] { server.Serve(); });
  httplib::Client c = ClientOf(server.port());
  std::vector<std::string> listed;
  // The ids in the order the server lists them.
  for (const json& r : GetJson(c, "/api/runs")) listed.push_back(r["id"]);
  // made is oldest first, so reversed it is the order expected.
  std::reverse(made.begin(), made.end());
  EXPECT_EQ(listed, made);
  server.Stop();
  serving.join();
  // The number after the stamp compares as a number: 9 comes before 10, where as text "10" would
  // sort before "9".
  EXPECT_TRUE(IdBefore("20261213-101010-9", "20261213-101010-10"));
  // The time stamp decides first: number 12 of the earlier second comes before number 1 of the
  // next.
  EXPECT_TRUE(IdBefore("20261213-101010-12", "20261213-101011-1"));
}

// Requests that wait for a run hold none of the threads the others need,
// and a stop wakes them and ends the run's process at once.
TEST(ServeWaits, WaitingRequestsLeaveTheServerFreeAndAStopEndsThem) {
  // A server in this process, so the run's process is a child of the test process.
  const fs::path work = FreshDir("serve-waits");
  Server server(OptionsIn(work));
  ASSERT_TRUE(server.Bind());
  std::thread serving([&] { server.Serve(); });
  httplib::Client c = ClientOf(server.port());
  // kLongRun runs long enough that it has not ended before the checks below are done.
  const std::string id = PostId(c, "/api/runs", kLongRun);
  ASSERT_FALSE(id.empty());
  // The waits below must find the run running, not queued.
  PollUntil(c, "/api/runs/" + id, [](const json& r) { return r["status"] == "running"; });
  // Counts the waiting requests that have been answered; the threads increment it.
  std::atomic<int> answered{0};
  std::vector<json> waited(10);
  std::vector<std::thread> waits;
  for (std::size_t i = 0; i < waited.size(); ++i)
    waits.emplace_back([&, i] {
      // Each waiter has its own client and connection.
      httplib::Client w = ClientOf(server.port());
      // A long poll that the server holds for up to 60 s while the run goes on.
      const auto r = w.Get(("/api/runs/" + id + "?wait=60").c_str());
      waited[i] = r ? json::parse(r->body, nullptr, false) : json();
      ++answered;
    });
  // The two waits beyond kMaxWaits answer at once, once the others wait:
  // then all ten have reached the server (a stop before that would find
  // some of them not yet connected).
  for (int i = 0; i < 1200 && answered < 10 - kMaxWaits; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Only the waits beyond kMaxWaits have been answered; the others are still held by the server.
  ASSERT_EQ(answered, 10 - kMaxWaits) << "the waits beyond the limit were not answered at once";
  // With kMaxWaits requests held, another request must still be served.
  const auto modules = c.Get("/api/modules");
  ASSERT_TRUE(modules);
  EXPECT_EQ(modules->status, 200);
  // The run must still be running, so the answers so far did not come from its end.
  const json run = GetJson(c, "/api/runs/" + id);
  EXPECT_EQ(answered, 10 - kMaxWaits);
  // The count is checked again after the other requests: the held waits were not answered
  // meanwhile.
  EXPECT_EQ(run["status"], "running") << "a request for the modules waited for the run's waiters (or the run is too short)";

  // The server in this process started the run, so the run's process is a child of this process.
  const pid_t self = ::getpid();
  ASSERT_FALSE(ChildrenOf(self).empty()) << "the run's process";
  // Stop must wake the held waits and end the run's process.
  server.Stop();
  serving.join();
  for (std::thread& t : waits) t.join();
  // All ten waits have been answered.
  EXPECT_EQ(answered, 10);
  // Every wait got an answer about this run, including those woken by the stop.
  for (const json& w : waited) EXPECT_TRUE(w.is_object() && w["id"] == id) << w.dump().substr(0, 200);
  // No child is left alive once Stop has returned.
  EXPECT_TRUE(ChildrenOf(self).empty()) << "the run's process outlived the stop";
  // The run's record on disk says how it ended.
  const json stopped = json::parse(test::Slurp(work / "runs" / id / "run.json"), nullptr, false);
  // A run ended by the stop is recorded as failed, with the message below.
  EXPECT_EQ(stopped["status"], "failed") << "the run was ended by the stop, not run to its end";
  EXPECT_EQ(stopped["message"], "the server stopped before the run ended");
}

// A server that is killed takes its runs and sweeps with it (their
// processes, the sweep's workers too); a server started again on the
// directory sees them ended and can resume the sweep.
TEST(ServeProcesses, ChildrenDieWithAKilledServer) {
  // The server here is a process of its own, so it can be killed with SIGKILL and give its runs no
  // chance to stop.
  const fs::path work = FreshDir("serve-killed");
  // StartServe has the server print its address, from which the port is read.
  ServeProcess server = StartServe(work);
  ASSERT_GT(server.port, 0) << server.out;
  httplib::Client c = ClientOf(server.port);
  const std::string run = PostId(c, "/api/runs", kLongRun);
  // A sweep of 20001 cases run two at a time, which lasts long enough to be killed in its middle.
  const std::string sweep = PostId(c, "/api/sweeps", {{"module", "platebend"}, {"jobs", 2}, {"yes", true},
                                                      {"axes", {{{"parameter", "t"}, {"values", "lin(1,12,20001)"}}}}});
  ASSERT_FALSE(run.empty() || sweep.empty());
  // The run has left the queue, so its process exists.
  PollUntil(c, "/api/runs/" + run, [](const json& r) { return r["status"] != "queued"; });
  // The sweep has finished at least one case, so its workers are running.
  PollUntil(c, "/api/sweeps/" + sweep, [](const json& s) { return s["status"] != "preparing" && s["done"] > 0; });
  std::vector<pid_t> descendants;
  // The server's children and their children: the sweep's workers are children of the sweep's
  // process.
  for (pid_t child : ChildrenOf(server.pid)) {
    descendants.push_back(child);
    for (pid_t grandchild : ChildrenOf(child)) descendants.push_back(grandchild);
  }
  // At least four: the run, the sweep and its two workers.
  ASSERT_GE(descendants.size(), 4u) << "a run, a sweep and its 2 workers";
  ::kill(server.pid, SIGKILL);
  ::waitpid(server.pid, nullptr, 0);
  // Any process not yet ended or a zombie is waited for, up to 200 × 50 ms.
  std::vector<pid_t> alive = descendants;
  for (int i = 0; i < 200 && !alive.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Ended drops processes that are gone or zombies.
    alive.erase(std::remove_if(alive.begin(), alive.end(), Ended), alive.end());
  }
  EXPECT_TRUE(alive.empty()) << alive.size() << " of the server's " << descendants.size() << " processes outlived it";
  // Processes that outlived the server are killed here, so they do not run on after the test.
  for (pid_t pid : alive) ::kill(pid, SIGKILL);

  // A new server on the same directory sees the runs and sweeps the killed one left.
  ServeProcess again = StartServe(work);
  ASSERT_GT(again.port, 0) << again.out;
  httplib::Client d = ClientOf(again.port);
  // The run that was killed is recorded as failed.
  EXPECT_EQ(GetJson(d, "/api/runs/" + run)["status"], "failed");
  // The sweep is stopped, which leaves it resumable.
  EXPECT_EQ(GetJson(d, "/api/sweeps/" + sweep)["status"], "stopped");
  ::kill(again.pid, SIGTERM);
  ::waitpid(again.pid, nullptr, 0);
}

// How `quenzary serve` starts: a work directory that is not there is made;
// an address it cannot listen on is refused first, with no warning before;
// only addresses other than this machine's own are warned of.
TEST(ServeProcesses, MakesItsDirectoryAndRefusesAnAddressItCannotListenOn) {
  // Two levels below a fresh directory, neither of which exists yet.
  const fs::path work = FreshDir("serve-start") / "new" / "work";
  // The server must create the work directory and still start.
  ServeProcess server = StartServe(work);
  EXPECT_GT(server.port, 0) << server.out;
  EXPECT_TRUE(fs::is_directory(work));
  // Ended only if the process was started.
  if (server.pid > 0) {
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
  }
  // An address that does not resolve must be refused before the server starts.
  const ProgramRun bad = RunProgram({QUENZARY_PROGRAM, "serve", "--listen", "nonsense.invalid", "--dir", work.string()}, {}, 60);
  // Exit status 1 and a single line of stderr that names the address, with no warning printed
  // before it.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.find("warning"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("nonsense.invalid"), std::string::npos) << bad.err;
  // Exactly one newline on stderr, so nothing was written before the refusal.
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {{"127.0.0.1", true}, {"127.1.2.3", true}, {"localhost", true}, {"::1", true}, {"[::1]", true},
               {"::ffff:127.0.0.1", true}, {"0.0.0.0", false}, {"::", false}, {"192.168.1.5", false},
               {"128.0.0.1", false}, {"fe80::1", false}, {"nonsense.invalid", false}};
  for (const auto& k : cases) EXPECT_EQ(IsLoopback(k.address), k.loopback) << k.address;
}

}  // namespace
}  // namespace quenzary::serve
