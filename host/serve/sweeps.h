// Sweeps of the work directory: those started from the page, each a child
// `quenzary sweep` (or `quenzary window`) in <work>/sweeps/<id>/, and those
// started from the command line anywhere below the work directory. Their
// progress comes from the sweep's own files (its definition and case
// records), so both kinds read alike; stopping signals the child's process
// group (the sweep stops as on Ctrl-C and keeps what it recorded), resuming
// runs the sweep command on its directory again.
#pragma once

#include <sys/types.h>

#include <condition_variable>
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

class Sweeps {
 public:
  // A case of a sweep opens as a run of `runs`.
  Sweeps(fs::path work, fs::path program, Runs& runs);
  ~Sweeps();  // stops the sweeps it started (they resume later) and waits for them

  // Declares the /api/sweeps routes.
  void Routes(httplib::Server& http);

  // Starts a sweep from a request body (see docs/web.md); returns its id.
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
  // id -> directory, found afresh: the page's sweeps and the command line's.
  std::map<std::string, fs::path> Find();
  fs::path DirOf(const std::string& id);
  json State(const std::string& id, const fs::path& dir);
  void Launch(const std::string& id, const std::vector<std::string>& args, const std::string& module);

  fs::path work_, program_, serveDir_;
  Runs& runs_;
  std::mutex mutex_;
  std::map<std::string, Child> children_;
  std::condition_variable ended_;
  int waiters_ = 0;  // detached threads that wait for a child, counted so that ~Sweeps waits for them
  std::mutex seenMutex_;
  std::map<fs::path, Seen> seen_;
};

}  // namespace quenzary::serve
