// Sweeps of the work directory: those started from the page, each a child
// `quenzary sweep` (or `quenzary window`) in <work>/sweeps/<id>/, and those
// started from the command line anywhere below the work directory. Their
// progress comes from the sweep's own files (its definition and case
// records), so both kinds read alike; stopping signals the child's process
// group (the sweep stops as on Ctrl-C and keeps what it recorded), resuming
// runs the sweep command on its directory again.
//
// A sweep's id: the page's sweeps (<work>/sweeps/<id>) keep the id the
// server gave them; any other sweep directory is its path below the work
// directory with '.' for '/' (out/focus: out.focus). Where that names two
// directories (a.b and a/b, or a/<id> beside sweeps/<id>), the page's
// sweep keeps the id and the others have none: they are listed with their
// directory, and a request for an id that names several answers 409.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <stdexcept>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace quenzary::serve {

namespace fs = std::filesystem;
using nlohmann::json;

// A CSV table (sweep.csv, window.csv) as {"columns":[{"name","unit","values"}]}:
// "width_x [L]" is name width_x, unit L; a field that reads wholly as a
// number is one, others stay text; an empty field is null.
json CsvTableJson(const fs::path& csv);

class Runs;

// A sweep asked for without "yes" that has more cases than `quenzary sweep`
// runs without --yes: the server answers 409 with the count.
struct TooManyCases : std::runtime_error {
  TooManyCases(const std::string& what, std::int64_t cases) : std::runtime_error(what), cases(cases) {}
  std::int64_t cases;
};
// An id that names several sweep directories: 409, naming them.
struct Clash : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Sweeps {
 public:
  // A case of a sweep opens as a run of `runs`.
  Sweeps(fs::path work, fs::path program, Runs& runs);
  ~Sweeps();  // Stop(), and waits for the threads that wait for the children

  // Ends the sweeps the server runs, as SIGTERM ends them (what is recorded
  // stays; they resume later): SIGTERM to each one's process group, SIGKILL
  // after `grace` seconds if it has not ended by then. Later ones are refused.
  void StopAll(double grace = 2);

  // Declares the /api/sweeps routes.
  void Routes(httplib::Server& http);

  // Starts a sweep from a request body (see docs/web.md); returns its id.
  // A sweep of more than 10^4 cases needs "yes": true (as --yes); without
  // it, throws TooManyCases.
  std::string Start(const json& body);
  // Every sweep of the work directory, the newest first.
  json List();
  // The sweep's state, null for no such sweep.
  json Get(const std::string& id);
  // SIGINT to the sweep the server runs; false when it runs none of that id.
  bool Stop(const std::string& id);
  // Runs the sweep's command on its directory again. Throws BadRequest
  // when it is running.
  void Resume(const std::string& id);
  // Starts a run of case `k`'s sheets, as the sweep writes them; returns
  // the run's id. Throws BadRequest for no such case.
  std::string RunCase(const std::string& id, const std::string& k);

 private:
  struct Child {
    pid_t pid = -1;
    bool running = false;
    fs::path dir;          // the sweep's directory
    std::string started;   // when the page asked for the sweep
    int status = 0;
    bool stopped = false;  // by Stop()
    std::string module;
    fs::path log;          // its standard error
  };
  // The counts of a sweep's records, and when the table was last collected,
  // kept as long as its results directory has not changed: a sweep of 10^4
  // cases is not read afresh at every look.
  struct Seen {
    fs::file_time_type results{};
    json counts;
    fs::file_time_type collected{};
  };
  json Counts(const fs::path& dir);
  void CollectIfChanged(const fs::path& dir);
  // The sweep directories, found afresh: the page's and the command line's.
  struct Found {
    std::map<std::string, fs::path> ids;                  // id -> its one directory
    std::map<std::string, std::vector<fs::path>> clashes;  // an id that names several, none the page's
    std::vector<fs::path> hidden;                          // directories without an id (those)
  };
  Found Find();
  // The directory of `id`; empty for none. Throws Clash when it names several.
  fs::path DirOf(const std::string& id);
  json State(const std::string& id, const fs::path& dir);
  void Launch(const std::string& id, const fs::path& dir, const std::vector<std::string>& args,
              const std::string& module, const std::string& started);
  // A line of a child or of the sweep's files as an answer shows it: paths
  // relative to the work directory, nothing of the processes or the machine.
  std::string Shown(std::string line) const;

  fs::path work_, program_, serveDir_;
  Runs& runs_;
  std::mutex mutex_;
  std::map<std::string, Child> children_;
  std::condition_variable ended_;
  int waiters_ = 0;  // detached threads that wait for a child, counted so that ~Sweeps waits for them
  bool stopping_ = false;
  std::mutex seenMutex_;
  std::map<fs::path, Seen> seen_;
};

}  // namespace quenzary::serve
